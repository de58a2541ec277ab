#include "result_tree.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "host_process.h"

namespace pelta::test {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// Times a plugin measured and printed: the deflicker's "costTime:44.456", the anchor's
// "cost 12.3ms", the gain map's "spend 1ms".
std::string withoutLoggedTimes(const std::string& text) {
    // Most lines hold none: the regular expressions (slow in a sanitized build) only where one may be.
    if (text.find("cost") == std::string::npos && text.find("spend ") == std::string::npos) return text;
    static const std::regex kCostTime("costTime:[0-9.]+");
    static const std::regex kCost("cost [0-9.]+ms");
    static const std::regex kSpend("spend [0-9]+ms");
    std::string out = std::regex_replace(text, kCostTime, "costTime:*");
    out = std::regex_replace(out, kCost, "cost *ms");
    return std::regex_replace(out, kSpend, "spend *ms");
}

// The plugins log pointers (%p) in a few places: right after a function's name
// ("initialize() 0x55d8c4ef1320"), as a handle ("handle 0x6060000198e0", "handle: 0x7f59...") and in
// the list of an invalid input ("input: 0x1/0x2/0x3"). Their values depend on the allocator (native,
// sanitizers and the aarch64 emulator each put the heap elsewhere), so they are masked where they
// stand; other hex numbers in the log (motionFactors:0x1800181800) are data and stay.
std::string withoutAddresses(const std::string& text) {
    if (text.find("0x") == std::string::npos) return text;
    static const std::regex kAddress("(\\(\\) ?|handle:? |input: |/)0x[0-9a-f]+\\b");
    return std::regex_replace(text, kAddress, "$10x*");
}

void maskLog(ojson& result, const char* key) {
    if (!result.contains(key) || !result[key].is_array()) return;
    std::vector<std::string> lines;
    for (const ojson& line : result[key])
        lines.push_back(line.is_string() ? withoutAddresses(withoutLoggedTimes(line.get<std::string>())) : line.dump());
    // The deflicker plugin logs from several threads: the same lines, not always in one order.
    std::sort(lines.begin(), lines.end());
    result[key] = lines;
}

}  // namespace

std::string withoutRequestTimes(const std::string& summaryText) {
    static const std::regex kRequestMs("\"request_ms\": -?[0-9][0-9.e+-]*");
    return std::regex_replace(summaryText, kRequestMs, "\"request_ms\": *");
}

std::string comparableResult(const std::string& resultText) {
    ojson result = ojson::parse(resultText, nullptr, false);
    if (result.is_discarded() || !result.is_object()) return "not a JSON object: " + resultText;
    if (result.contains("calls") && result["calls"].is_array())
        for (ojson& call : result["calls"])
            if (call.is_object() && call.contains("ms")) call["ms"] = "*";
    if (result.contains("results") && result["results"].is_array())
        for (ojson& node : result["results"])
            if (node.is_object() && node.contains("exifInfo") && node["exifInfo"].is_string())
                node["exifInfo"] = withoutLoggedTimes(node["exifInfo"].get<std::string>());
    maskLog(result, "log");
    maskLog(result, "hostLog");
    return result.dump(2);
}

std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink()) files.push_back(fs::relative(it->path(), dir).string() + " (link)");
        else if (it->is_regular_file()) files.push_back(fs::relative(it->path(), dir).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> resultTreeDifferences(const std::string& expected, const std::string& actual) {
    std::vector<std::string> differences;
    const std::vector<std::string> a = filesBelow(expected), b = filesBelow(actual);
    const std::set<std::string> inA(a.begin(), a.end()), inB(b.begin(), b.end());
    for (const std::string& f : a)
        if (!inB.count(f)) differences.push_back("only in " + expected + ": " + f);
    for (const std::string& f : b)
        if (!inA.count(f)) differences.push_back("only in " + actual + ": " + f);
    for (const std::string& f : a) {
        if (!inB.count(f)) continue;
        std::string x = readFile(expected + "/" + f), y = readFile(actual + "/" + f);
        const std::string name = fs::path(f).filename().string();
        if (name == "summary.json") {
            x = withoutRequestTimes(x);
            y = withoutRequestTimes(y);
        } else if (name == "result.json") {
            x = comparableResult(x);
            y = comparableResult(y);
        }
        if (x == y) continue;
        size_t at = 0;
        while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
        const size_t from = at < 40 ? 0 : at - 40;
        differences.push_back(f + " differs at byte " + std::to_string(at) + ": ..." + x.substr(from, 100) +
                              "... vs ..." + y.substr(from, 100) + "...");
    }
    return differences;
}

}  // namespace pelta::test
