/*
 * Builds the whole page as one string for the caller to write out. reportPage lays down the head,
 * a line that counts the captures by exit code, the table from overview and then one
 * captureSection for each capture. cellText turns an entry's member into text for the table and
 * the exit counts alike, so an exit code reads the same in both. Text taken from the JSON or the
 * folder name passes through escapeHtml on its way into the markup made here.
 */
#include "report/ReportPage.h"

#include <filesystem>
#include <map>

#include "report/CaptureSection.h"
#include "report/CompareTable.h"
#include "report/HtmlText.h"

namespace pelta::host::report {

using nlohmann::json;

namespace {

// Goes into the page's style element as it stands. The policy set in reportPage lets inline styles
// through but blocks fonts and style sheets from a URL, so the rules must do without them.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #202124; background: #fafafa; }
h1 { font-size: 1.5em; } h2 { font-size: 1.25em; margin: 0 0 .3em; } h3 { font-size: 1em; margin: 1.2em 0 .4em; }
table { border-collapse: collapse; margin: .5em 0; font-size: .9em; }
th, td { border: 1px solid #dadce0; padding: .25em .5em; text-align: left; vertical-align: top; }
th { background: #f1f3f4; }
td.num { text-align: right; font-variant-numeric: tabular-nums; } td.none { color: #9aa0a6; }
tr.bad td, td.bad { background: #fce8e6; }
section.capture { background: #fff; border: 1px solid #dadce0; border-radius: 6px; padding: 1em; margin: 1.5em 0; }
p.facts { color: #5f6368; margin: 0 0 .5em; } p.error { color: #c5221f; } p.note { color: #5f6368; font-style: italic; }
p.line code { white-space: pre-wrap; word-break: break-word; }
.row { display: flex; flex-wrap: wrap; gap: 12px; align-items: flex-start; }
.pair { display: flex; gap: 6px; border: 1px solid #e8eaed; padding: 4px; }
figure { margin: 0; } figure img { max-width: 320px; max-height: 260px; display: block; border: 1px solid #dadce0; }
.strip figure img { max-width: 180px; }
figure.chosen img { border: 3px solid #188038; }
figure.uhdr img { max-width: 640px; max-height: 480px; }
figcaption { font-size: .8em; color: #5f6368; max-width: 320px; }
svg.chart { max-width: 100%; height: auto; background: #fff; display: block; }
svg .axis { stroke: #5f6368; stroke-width: 1; } svg .grid { stroke: #e8eaed; stroke-width: 1; }
svg .label, svg .marklabel, svg .na { font-size: 11px; fill: #3c4043; } svg .marklabel { fill: #188038; font-weight: bold; }
svg .na { fill: #9aa0a6; }
svg .panel { fill: #f8f9fa; stroke: #dadce0; }
svg .mark { fill: #e6f4ea; }
svg .before rect, svg rect.before { fill: #9aa0a6; } svg .after rect, svg rect.after { fill: #1a73e8; }
svg .score rect, svg rect.score { fill: #5f6368; } svg .score rect[data-chosen] { fill: #188038; }
svg .bins rect { fill: #3b528b; }
svg polyline { fill: none; stroke-width: 1.2; } svg polyline.before, svg line.before { stroke: #9aa0a6; stroke-dasharray: 3 2; }
svg polyline.after, svg line.after { stroke: #1a73e8; }
pre { background: #f8f9fa; border: 1px solid #e8eaed; padding: .5em; max-height: 24em; overflow: auto; font-size: .8em; }
)";

// Missing and null both read "-", so a row keeps its cell. Floating-point values are taken out
// first for shortNumber; the rest, integers included, goes to jsonCellText. The text is not
// escaped here, so the caller has to do it.
std::string cellText(const json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return "-";
    if (it->is_number_float()) return shortNumber(it->get<double>());
    return jsonCellText(*it);
}

std::string overview(const ReportInputs& inputs) {
    bool compared = false;
    // One capture with a compare object is enough to give the whole table its golden column, so
    // this has to be known before the header is written. contains guards the const operator[],
    // which must not be given a missing key.
    for (const ReportCapture& c : inputs.captures) compared |= c.entry.contains("compare") && c.entry["compare"].is_object();
    std::string out = "<table class=\"overview\">\n<tr><th>capture</th><th>plugin</th><th>kind</th><th>status</th>"
                      "<th>exit</th><th>ms</th><th>decision</th>" +
                      std::string(compared ? "<th>golden</th>" : "") + "</tr>\n";
    for (size_t i = 0; i < inputs.captures.size(); ++i) {
        const json& e = inputs.captures[i].entry;
        // A null or missing exit is not marked as failed: only a number other than 0 is.
        const bool failed = e.contains("exit") && e["exit"].is_number() && e["exit"] != 0;
        // The link target is made from the index, the same one reportPage hands to captureSection,
        // so both loops must go through the captures with the same numbering.
        out += "<tr><td><a href=\"#" + captureAnchor(i) + "\">" + escapeHtml(e["name"].get<std::string>()) +
               "</a></td><td>" + escapeHtml(cellText(e, "plugin")) + "</td><td>" + escapeHtml(cellText(e, "kind")) +
               "</td><td class=\"num\">" + escapeHtml(cellText(e, "status")) + "</td><td class=\"num" +
               (failed ? " bad" : "") + "\">" + escapeHtml(cellText(e, "exit")) + "</td><td class=\"num\">" +
               escapeHtml(cellText(e, "request_ms")) + "</td><td>" +
               escapeHtml(e.contains("error") && e["error"].is_string() ? e["error"].get<std::string>() : cellText(e, "line")) +
               "</td>";
        // Without a compare member a null goes in, so the cell is still written and the row stays
        // as long as the header.
        if (compared) out += "<td>" + escapeHtml(compareVerdict(e.contains("compare") ? e["compare"] : json())) + "</td>";
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

}  // namespace

std::string reportPage(const ReportInputs& inputs) {
    // Taken from canonicalDir, because a report made of "." would otherwise be titled ".".
    std::string folderName = std::filesystem::path(inputs.canonicalDir).filename().string();
    const std::string title = "pelta-host report: " + folderName;
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n";
    // The mark must stay within the first 1024 bytes, where holdsGeneratorMark looks. Behind the
    // title, whose length varies, or the long style text it could fall outside, and the next
    // report would refuse to replace this page.
    page += std::string(kGeneratorMeta) + "\n<meta charset=\"utf-8\">\n";
    // Nothing may come from elsewhere: not even a picture from a URL a file might sneak in.
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self'; "
            "style-src 'unsafe-inline'\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + escapeHtml(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>" + escapeHtml(title) + "</h1>\n<p class=\"facts\">";
    const json& summary = inputs.summary;
    if (summary.contains("command") && summary["command"].is_string())
        page += "made by <code>" + escapeHtml(summary["command"].get<std::string>()) + "</code>; ";
    // How the captures ended, by exit code: "8 captures: 7 exit 0, 1 exit 1".
    std::map<std::string, size_t> exits;
    // Captures with no exit code are counted under "-". The map sorts its keys as text, so "-"
    // comes before "0", and "10" before "2".
    for (const ReportCapture& c : inputs.captures) ++exits[cellText(c.entry, "exit")];
    page += std::to_string(inputs.captures.size()) + " capture" + (inputs.captures.size() == 1 ? "" : "s");
    std::string separator = ": ";
    for (const auto& [code, count] : exits) {
        page += separator + std::to_string(count) + " exit " + escapeHtml(code);
        separator = ", ";
    }
    page += "; every figure from summary.json and each result.json</p>\n";
    page += overview(inputs);
    for (size_t i = 0; i < inputs.captures.size(); ++i) page += captureSection(inputs, inputs.captures[i], i);
    return page + "</body>\n</html>\n";
}

}  // namespace pelta::host::report
