// What a report is made of, read as untrusted input: DIR/summary.json and each capture's
// result.json, both bounded in size and checked field by field before anything is written, so a
// malformed file is one line naming it and the field. The page then only formats what is here:
// no figure is computed again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelta::host::report {

// summary.json lists every capture of a corpus; its entries are small, but histograms and a few
// thousand captures add up, so it may be larger than a result.json.
constexpr uint64_t kMaxSummaryBytes = uint64_t{64} << 20;

struct ReportCapture {
    std::string field;                    // "captures[2]", for messages
    nlohmann::json entry;                 // its summary.json entry, checked
    std::string folder;                   // relative to the report's folder; "." for that folder
    std::string resultFile;               // the result.json path, for messages
    std::optional<nlohmann::json> result; // result.json, checked; nothing when the folder has none
};

struct ReportInputs {
    std::string dir;          // as the user gave it
    std::string summaryFile;  // DIR/summary.json, as messages name it
    nlohmann::json summary;
    std::vector<ReportCapture> captures;

    // The path (relative to report.html) of the file `name` in the capture's folder, when it is a
    // plain name of a regular file that lies inside the report's folder once links are followed;
    // nothing otherwise, so that the page never links to a file that is not there or not ours
    // to show.
    std::optional<std::string> filePath(const ReportCapture& capture, const std::string& name) const;

    // The names in the capture's folder (at most a few thousand), sorted.
    std::vector<std::string> folderNames(const ReportCapture& capture) const;

    std::string canonicalDir;  // the folder with links resolved, for the checks above
};

// Reads and checks everything; throws HostError naming the file and field of the first problem.
ReportInputs readReportInputs(const std::string& dir);

}  // namespace pelta::host::report
