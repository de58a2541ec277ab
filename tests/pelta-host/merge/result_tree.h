// Two corpus folders compared file by file, for the tests that check a merged folder against one
// run of the whole corpus. Everything must be byte for byte the same except what differs between
// any two runs of the same captures: the times measured (summary.json's request_ms, result.json's
// calls[].ms, the plugins' cost times in their EXIF text and log lines), the addresses of objects
// the plugins log (the address space is laid out anew in every process), and the order in which
// the deflicker plugin's threads log. Those are masked; nothing else is.
#pragma once

#include <string>
#include <vector>

namespace pelta::test {

// One line per difference ("only in expected: idle/out_0_0.png", "idle/result.json differs:
// ..."); empty when the folders hold the same files with the same contents.
std::vector<std::string> resultTreeDifferences(const std::string& expected, const std::string& actual);

// summary.json's text with every request_ms value replaced by "*": what is left must be equal
// byte for byte.
std::string withoutRequestTimes(const std::string& summaryText);

// result.json's text parsed, its measured times, logged addresses and log order masked, dumped.
std::string comparableResult(const std::string& resultText);

// Every regular file below `dir` (hidden ones too), relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& dir);

}  // namespace pelta::test
