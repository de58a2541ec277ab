/*
 * Turns the `compare` object of a capture's summary entry into a one-phrase verdict and an HTML
 * section. compareVerdict reduces the buffers, tags, results and status to that phrase;
 * compareSection prints it, then the differences in tables and the diff pictures. Both read arrays
 * through arrayOrEmpty and booleans through flag, so absent members count as empty or false.
 */
#include "report/CompareTable.h"

#include "report/HtmlText.h"
#include "report/Previews.h"

namespace pelta::host::report {

using nlohmann::json;

namespace {

// Values as the file holds them: an old and a new tag value that differ in the last digit must
// not look the same.
std::string cell(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return "<td class=\"none\">-</td>";
    return "<td>" + escapeHtml(jsonCellText(*it)) + "</td>";
}

// A measured difference, to a readable number of digits.
std::string measureCell(const json& object, const char* key) {
    // Only real numbers are shortened. Null or absent values become "-" through cell, and a string
    // is shown as it is.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return cell(object, key);
    return "<td class=\"num\">" + escapeHtml(shortNumber(it->get<double>(), 6)) + "</td>";
}

// Formats x, y, width and height: [12, 40, 64, 32] becomes "12,40 64x32". The four elements are
// read without a size test, so the array must hold at least four.
std::string bboxCell(const json& buffer) {
    const auto it = buffer.find("bbox");
    if (it == buffer.end() || !it->is_array()) return "<td class=\"none\">-</td>";
    const json& b = *it;
    return "<td>" + escapeHtml(b[0].dump() + "," + b[1].dump() + " " + b[2].dump() + "x" + b[3].dump()) + "</td>";
}

// Absent, null or non-boolean values are false, so a buffer without "identical" is listed as
// differing.
bool flag(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

const json& arrayOrEmpty(const json& object, const char* key) {
    // Static so that the returned reference outlives the call; callers keep it while they loop.
    static const json empty = json::array();
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

}  // namespace

// The result is plain text that can hold a message from the file, so it must be escaped before it
// goes into HTML.
std::string compareVerdict(const json& compare) {
    if (!compare.is_object()) return "";
    // A recorded problem comes before everything else, as the other fields are then not consulted.
    if (const auto problem = compare.find("problem"); problem != compare.end() && problem->is_string())
        return problem->get<std::string>();
    // Starts true and is only ever cleared, so one differing buffer, tag, result or status is
    // enough. A comparison with none of these counts as identical.
    bool identical = true;
    for (const json& b : arrayOrEmpty(compare, "buffers")) identical &= flag(b, "identical");
    const auto status = compare.find("status");
    identical &= arrayOrEmpty(compare, "tags").empty() && arrayOrEmpty(compare, "results").empty() &&
                 (status == compare.end() || status->is_null());
    if (identical) return "identical";
    // The tolerance matters only once something differs; without the flag the verdict is
    // "differs".
    return flag(compare, "within_tolerance") ? "within tolerance" : "differs";
}

std::string compareSection(const ReportInputs& inputs, const ReportCapture& capture) {
    const auto it = capture.entry.find("compare");
    if (it == capture.entry.end() || !it->is_object()) return "";
    const json& compare = *it;
    std::string out = "<h3>Against the golden result</h3>\n<p>";
    if (const auto golden = compare.find("golden"); golden != compare.end() && golden->is_string())
        out += "golden: <code>" + escapeHtml(golden->get<std::string>()) + "</code>; ";
    out += escapeHtml(compareVerdict(compare)) + "</p>\n";

    // The status is an object only when it changed from "old" to "new"; otherwise the line is left
    // out.
    if (const auto status = compare.find("status"); status != compare.end() && status->is_object())
        out += "<p>status: <code>" + escapeHtml(jsonCellText((*status)["old"])) + "</code> -&gt; <code>" +
               escapeHtml(jsonCellText((*status)["new"])) + "</code></p>\n";

    // Identical buffers are counted, not listed: a corpus has many.
    const json& buffers = arrayOrEmpty(compare, "buffers");
    // Each true flag adds 1. With 3 of 5 buffers identical the line reads "3 of 5 buffers
    // identical" and the table below gets two rows.
    size_t identical = 0;
    for (const json& b : buffers) identical += flag(b, "identical");
    if (!buffers.empty())
        out += "<p>" + std::to_string(identical) + " of " + std::to_string(buffers.size()) + " buffers identical</p>\n";
    if (identical < buffers.size()) {
        out += "<table class=\"compare\"><tr><th>buffer</th><th>format</th><th>units</th><th>max</th><th>mean</th>"
               "<th>PSNR dB</th><th>bbox (x,y wxh)</th><th>beyond tolerance</th></tr>\n";
        for (const json& b : buffers) {
            if (flag(b, "identical")) continue;
            // The row is marked "bad" only for a buffer beyond tolerance; one that differs within
            // it is listed unmarked.
            out += std::string("<tr") + (flag(b, "beyond_tolerance") ? " class=\"bad\"" : "") + ">" + cell(b, "file") +
                   cell(b, "format") + cell(b, "units") + measureCell(b, "max") + measureCell(b, "mean") +
                   measureCell(b, "psnr_db") + bboxCell(b) + cell(b, "beyond_tolerance") + "</tr>\n";
        }
        out += "</table>\n";
        std::string maps;
        // The pictures are collected apart from the table so that the row is written only if at
        // least one figure came back.
        for (const json& b : buffers) {
            const auto diff = b.find("diff");
            if (diff != b.end() && diff->is_string())
                maps += figure(inputs, capture, diff->get<std::string>(),
                               "where " + b["file"].get<std::string>() + " differs (golden -> new)", "diff");
        }
        if (!maps.empty()) out += "<div class=\"row\">\n" + maps + "</div>\n";
    }

    // Tags and results each get their own table, and neither depends on the buffers: a capture
    // whose buffers are all identical can still show both.
    const json& tags = arrayOrEmpty(compare, "tags");
    if (!tags.empty()) {
        out += "<table class=\"compare\"><tr><th>buffer</th><th>tag</th><th>old</th><th>new</th></tr>\n";
        for (const json& t : tags) out += "<tr>" + cell(t, "file") + cell(t, "tag") + cell(t, "old") + cell(t, "new") + "</tr>\n";
        out += "</table>\n";
    }
    const json& results = arrayOrEmpty(compare, "results");
    if (!results.empty()) {
        out += "<table class=\"compare\"><tr><th>result</th><th>field</th><th>old</th><th>new</th></tr>\n";
        for (const json& r : results)
            out += "<tr>" + cell(r, "index") + cell(r, "field") + cell(r, "old") + cell(r, "new") + "</tr>\n";
        out += "</table>\n";
    }
    return out;
}

}  // namespace pelta::host::report
