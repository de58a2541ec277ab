// What a corpus run prints and exits with, made again from its summary.json entries: `merge`
// ends as the unsharded run of the same captures would have.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelta::host {

// 4 when a plugin crashed, else 2 when a capture could not run, else 3 when a plugin threw, else 1
// when a result differs from its golden one, else 0: the most serious of the entries' "exit".
int corpusExitCode(const std::vector<nlohmann::ordered_json>& entries);

// The table `run` prints for a corpus (capture, status, request ms, decision and, when any entry
// holds a comparison, the comparison's short line), then where the results are.
void printCorpusTable(const std::vector<nlohmann::ordered_json>& entries, const std::string& outDir);

// The comparison's short line of the table from a summary entry's `compare` object, the way the
// run that compared printed it.
std::string comparisonLine(const nlohmann::ordered_json& compare);

}  // namespace pelta::host
