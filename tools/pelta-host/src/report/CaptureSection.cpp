/*
 * Builds the HTML section of one capture as a string. captureSection writes the heading and facts,
 * picks the charts and previews by the capture's kind, then adds the decision table, the
 * comparison and the log. The part builders return an empty string when they have nothing to show,
 * which is how headings without content are avoided. Chart structures hold pointers into the
 * capture's JSON, so the capture must stay alive and unchanged while the section is built.
 */
#include "report/CaptureSection.h"

#include <algorithm>

#include "report/CompareTable.h"
#include "report/HtmlText.h"
#include "report/Previews.h"
#include "report/SvgCharts.h"

namespace pelta::host::report {

using nlohmann::json;

namespace {

// The last lines of the plugin's log are what a person looks at first; the rest is in result.json.
constexpr size_t kShownLogLines = 200;

// Treats an absent key, a null value and a non-object alike: all give nullptr, so callers need one
// test. The pointer refers into `object` and is valid only as long as that is.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The text is not escaped here; callers pass it through escapeHtml.
std::string textOf(const json& object, const char* key) {
    const json* v = member(object, key);
    return v == nullptr ? "-" : jsonCellText(*v);
}

// For stem "in_0_1", side "inputs", port "0", index 1 and `what` "boost" this gives "in_0_1 boost
// (inputs port 0 [1])".
std::string bufferCaption(const ResultBuffer& b, const std::string& what) {
    return b.stem + (what.empty() ? "" : " " + what) + " (" + b.side + " port " + b.port + " [" +
           std::to_string(b.index) + "])";
}

// Every preview of the buffers in `buffers`, companions beside their buffer.
std::string bufferFigures(const ReportInputs& inputs, const ReportCapture& capture,
                          const std::vector<ResultBuffer>& buffers) {
    // The companion names are tried for each buffer whatever its format; a figure that comes back
    // empty adds nothing, and the row is left out when all are empty.
    std::string out;
    for (const ResultBuffer& b : buffers) {
        out += figure(inputs, capture, b.preview, bufferCaption(b, ""));
        out += figure(inputs, capture, b.stem + "_tonemapped.png", bufferCaption(b, "tone-mapped"));
        out += figure(inputs, capture, b.stem + "_boost.png", bufferCaption(b, "boost"));
    }
    return out.empty() ? "" : "<div class=\"row\">\n" + out + "</div>\n";
}

// The heading goes in as it stands, so it must be literal HTML text; an empty body drops the
// heading as well.
std::string titled(const std::string& heading, const std::string& body) {
    return body.empty() ? "" : "<h3>" + heading + "</h3>\n" + body;
}

std::vector<ResultBuffer> onSide(const std::vector<ResultBuffer>& buffers, const std::string& side) {
    std::vector<ResultBuffer> chosen;
    std::copy_if(buffers.begin(), buffers.end(), std::back_inserter(chosen),
                 [&](const ResultBuffer& b) { return b.side == side; });
    return chosen;
}

// Builds up to three blocks, each shown on its own data: the banding chart from the decision, the
// row profiles from result.json's analysis, and the frame pairs from the input buffers' previews.
std::string deflickerPart(const ReportInputs& inputs, const ReportCapture& capture, const json* decision) {
    std::string out;
    // One of the two series is enough for the chart; the other is then handed over as a null
    // pointer.
    if (decision != nullptr && (member(*decision, "banding_before") || member(*decision, "banding_after"))) {
        BarChart chart;
        chart.chart = "banding";
        chart.title = "Banding per frame, before and after (relative row-gain amplitude)";
        chart.categoryName = "frame";
        chart.series = {{"before", "before", member(*decision, "banding_before")},
                        {"after", "after", member(*decision, "banding_after")}};
        out += "<h3>Banding per frame</h3>\n" + barChartSvg(chart);
    }
    // Each step passes nullptr on, so a capture without a result, an analysis or row profiles
    // skips the chart.
    const json* profiles = capture.result ? member(*capture.result, "analysis") : nullptr;
    profiles = profiles ? member(*profiles, "row_profiles") : nullptr;
    if (profiles != nullptr) {
        // "rows" is optional and becomes 0 when absent or not an integer. "bin_rows" is read
        // without a test, so it must be known to be an integer by the time this runs.
        const json* rows = member(*profiles, "rows");
        const RowProfileChart chart{member(*profiles, "before"), member(*profiles, "after"),
                                    (*profiles)["bin_rows"].get<int64_t>(),
                                    rows && rows->is_number_integer() ? rows->get<int64_t>() : 0};
        out += "<h3>Row profiles</h3>\n" + rowProfileSvg(chart);
    }
    // Each frame as it was handed to the plugin beside what the plugin made of it.
    std::string pairs;
    for (const ResultBuffer& b : onSide(resultBuffers(capture), "inputs")) {
        const std::string before = figure(inputs, capture, b.stem + "_before.png", bufferCaption(b, "before"));
        // The preview is called "after" only when a "before" picture stands beside it; alone it
        // keeps the plain caption.
        const std::string after = figure(inputs, capture, b.preview, bufferCaption(b, before.empty() ? "" : "after"));
        if (!before.empty() || !after.empty()) pairs += "<div class=\"pair\">\n" + before + after + "</div>\n";
    }
    if (!pairs.empty()) out += "<h3>Frames before and after</h3>\n<div class=\"row\">\n" + pairs + "</div>\n";
    return out;
}

// Draws the score chart with the chosen frame marked, then a strip of frames. The two are
// independent: the strip appears even when there are no scores.
std::string anchorPart(const ReportInputs& inputs, const ReportCapture& capture, const json* decision) {
    std::string out;
    if (decision != nullptr && member(*decision, "scores")) {
        BarChart chart;
        chart.chart = "anchor-scores";
        chart.title = "Anchor score per frame";
        chart.categoryName = "frame";
        chart.series = {{"score", "score", member(*decision, "scores")}};
        // A null or negative anchor leaves the chart without a mark. Zero is a valid choice and
        // marks the first frame.
        if (const json* anchor = member(*decision, "anchor"); anchor && anchor->get<int64_t>() >= 0)
            chart.marked = static_cast<size_t>(anchor->get<int64_t>());
        chart.markLabel = "anchor";
        out += "<h3>Scores</h3>\n" + barChartSvg(chart);
    }
    std::string strip;
    const std::vector<FramePreview> frames = anchorFramePreviews(inputs, capture);
    for (const FramePreview& f : frames)
        strip += figure(inputs, capture, f.name, "frame " + std::to_string(f.frame) + (f.chosen ? " (chosen)" : ""),
                        f.chosen ? "frame chosen" : "frame");
    // The input buffers' own previews stand in only when there are no anchor frame previews at
    // all; the two sources are not mixed. The fallback marks no frame as chosen.
    if (frames.empty())
        for (const ResultBuffer& b : onSide(resultBuffers(capture), "inputs"))
            strip += figure(inputs, capture, b.preview, "frame " + std::to_string(b.index), "frame");
    if (!strip.empty()) out += "<h3>Frames</h3>\n<div class=\"row strip\">\n" + strip + "</div>\n";
    return out;
}

// Shows the boost histogram, the pictures and the ultrahdr.jpg link. The note about a missing
// record needs a decision, so a capture without one gets neither histogram nor note.
std::string gainMapPart(const ReportInputs& inputs, const ReportCapture& capture, const json* decision) {
    std::string out;
    const json* histogram = decision ? member(*decision, "boost_histogram") : nullptr;
    if (histogram != nullptr) {
        out += "<h3>Boosts</h3>\n" + boostHistogramSvg({&(*histogram)["log2_edges"], &(*histogram)["counts"]});
    } else if (decision != nullptr) {
        out += "<p class=\"note\">No gain-map record was published: no boost histogram.</p>\n";
    }
    // The SDR input, the HDR one tone-mapped and the map of boosts side by side, as a screen shows
    // them; the buffers' own previews (the P010 signal, the map's codes as grey) below.
    std::string shown, stored;
    // Each buffer puts one picture in the upper row: its companion if there is one, otherwise its
    // own preview. The own preview moves to the lower row only when a companion took its place, so
    // no picture appears twice.
    for (const ResultBuffer& b : resultBuffers(capture)) {
        const bool input = b.side == "inputs";
        const std::string companion = input ? figure(inputs, capture, b.stem + "_tonemapped.png", bufferCaption(b, "HDR, tone-mapped"))
                                            : figure(inputs, capture, b.stem + "_boost.png", bufferCaption(b, "boost"));
        const std::string own = figure(inputs, capture, b.preview, bufferCaption(b, ""));
        shown += companion.empty() ? own : companion;
        if (!companion.empty()) stored += own;
    }
    if (!shown.empty()) out += "<h3>SDR, HDR and boost</h3>\n<div class=\"row\">\n" + shown + "</div>\n";
    if (!stored.empty()) out += "<h3>Buffers as stored</h3>\n<div class=\"row\">\n" + stored + "</div>\n";
    // The URL goes into both attributes without escapeHtml because relativeUrl leaves no character
    // that HTML would need escaped.
    if (const std::optional<std::string> jpeg = inputs.filePath(capture, "ultrahdr.jpg")) {
        const std::string url = relativeUrl(*jpeg);
        out += "<h3>ultrahdr.jpg</h3>\n<figure class=\"uhdr\"><a href=\"" + url + "\"><img src=\"" + url +
               "\" alt=\"ultrahdr.jpg\"></a><figcaption>ultrahdr.jpg (shown in HDR by a browser on an HDR display)"
               "</figcaption></figure>\n";
    }
    return out;
}

// Lists the decision's fields as they are, folded away, so values that no chart uses can still be
// read. Keys and values both come from the capture and are escaped.
std::string decisionTable(const json* decision) {
    if (decision == nullptr || !decision->is_object() || decision->empty()) return "";
    std::string out = "<details><summary>decision fields</summary>\n<table class=\"fields\">\n";
    for (const auto& [key, value] : decision->items())
        out += "<tr><th>" + escapeHtml(key) + "</th><td><code>" + escapeHtml(jsonCellText(value)) + "</code></td></tr>\n";
    return out + "</table>\n</details>\n";
}

std::string logPart(const ReportCapture& capture) {
    const json* log = capture.result ? member(*capture.result, "log") : nullptr;
    if (log == nullptr || log->empty()) return "";
    const size_t first = log->size() > kShownLogLines ? log->size() - kShownLogLines : 0;
    std::string out = "<details><summary>plugin log (" + std::to_string(log->size()) + " lines" +
                      (first > 0 ? ", the last " + std::to_string(kShownLogLines) + " shown" : "") +
                      ")</summary>\n<pre>";
    // Each line must be a JSON string, as get<std::string>() throws on other types.
    for (size_t i = first; i < log->size(); ++i) out += escapeHtml((*log)[i].get<std::string>()) + "\n";
    return out + "</pre>\n</details>\n";
}

}  // namespace

// Built from the index and not the name, so captures with equal names get different ids and no
// name needs encoding. Links must use the same index as the section.
std::string captureAnchor(size_t index) { return "capture-" + std::to_string(index); }

std::string captureSection(const ReportInputs& inputs, const ReportCapture& capture, size_t index) {
    const json& entry = capture.entry;
    // A kind that is not a string becomes empty and so takes the general branch below, which shows
    // all buffers.
    const std::string kind = entry["kind"].is_string() ? entry["kind"].get<std::string>() : "";
    const json* decision = member(entry, "decision");
    std::string out = "<section class=\"capture\" id=\"" + captureAnchor(index) + "\" data-capture=\"" +
                      escapeHtml(entry["name"].get<std::string>()) + "\" data-kind=\"" + escapeHtml(kind) + "\">\n";
    out += "<h2>" + escapeHtml(entry["name"].get<std::string>()) + "</h2>\n";
    out += "<p class=\"facts\">" + escapeHtml(textOf(entry, "plugin")) + " &middot; " + escapeHtml(kind) +
           " &middot; status " + escapeHtml(textOf(entry, "status")) + " &middot; exit " +
           escapeHtml(textOf(entry, "exit"));
    // The time is left out when it is not a number, whereas the facts above show "-" for a missing
    // value.
    if (const json* ms = member(entry, "request_ms"); ms && ms->is_number())
        out += " &middot; processRequest " + escapeHtml(shortNumber(ms->get<double>())) + " ms";
    out += "</p>\n";
    if (const json* error = member(entry, "error")) out += "<p class=\"error\">" + escapeHtml(jsonCellText(*error)) + "</p>\n";
    if (const json* line = member(entry, "line")) out += "<p class=\"line\"><code>" + escapeHtml(jsonCellText(*line)) + "</code></p>\n";
    // Only a note: the section goes on with what the summary entry holds, and the parts that need
    // the result leave themselves out.
    if (!capture.result) out += "<p class=\"note\">No result.json in this capture's folder.</p>\n";

    const std::vector<ResultBuffer> buffers = resultBuffers(capture);
    // Each kind shows its inputs its own way; outputs, and every buffer of the others, as they are.
    if (kind == "deflicker") {
        out += deflickerPart(inputs, capture, decision);
        out += titled("Outputs", bufferFigures(inputs, capture, onSide(buffers, "outputs")));
    } else if (kind == "rawhdr-anchor") {
        out += anchorPart(inputs, capture, decision);
        out += titled("Outputs", bufferFigures(inputs, capture, onSide(buffers, "outputs")));
    } else if (kind == "gainmap") {
        // No "Outputs" block follows here, because gainMapPart already goes through the buffers of
        // both sides.
        out += gainMapPart(inputs, capture, decision);
    } else {
        out += titled("Buffers", bufferFigures(inputs, capture, buffers));
    }
    out += decisionTable(decision);
    out += compareSection(inputs, capture);
    out += logPart(capture);
    return out + "</section>\n";
}

}  // namespace pelta::host::report
