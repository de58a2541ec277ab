/*
 * Turns summary entries back into what a corpus run shows: one exit code, and a text table with
 * one row per entry. Small readers fetch a field, check its kind and fall back to a default, and
 * the cell makers and bufferFromJson are built on them. comparisonLine refills a ResultComparison
 * from JSON and lets its summary() word the line, so the wording is not repeated here.
 * printCorpusTable looks through the entries once to settle the columns, then again to fill the
 * rows.
 */
#include "merge/CorpusTable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "capture/ImageLayout.h"
#include "common/TextTable.h"
#include "results/ResultComparison.h"

namespace pelta::host {

namespace {

using json = nlohmann::ordered_json;

// The entries come from files on disk: a field of an unexpected kind prints as "-" or its
// default, never throws. (`merge` has checked name, folder and exit already.)
const json* member(const json& object, const char* key) {
    // A non-object gives nullptr just as a missing key does, so callers test one thing. The
    // pointer returned below points into `object` and lasts no longer than it does.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string textOr(const json& object, const char* key, const std::string& fallback) {
    const json* v = member(object, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : fallback;
}

uint64_t unsignedOr(const json& object, const char* key, uint64_t fallback) {
    const json* v = member(object, key);
    // A float such as 3.0 is not an integer here and gives the fallback. Going through int64_t
    // turns away negative numbers, and also those above its range, which convert to negative ones.
    if (v == nullptr || !v->is_number_integer() || v->get<int64_t>() < 0) return fallback;
    return v->get<uint64_t>();
}

std::optional<double> numberOf(const json& object, const char* key) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

bool flagOf(const json& object, const char* key) {
    const json* v = member(object, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

// An absent key and an explicit null both come back as JSON null. The copy goes from ordered_json
// to plain json, which keeps object keys sorted rather than in file order.
nlohmann::json valueOf(const json& object, const char* key) {
    const json* v = member(object, key);
    return v == nullptr ? nlohmann::json(nullptr) : nlohmann::json(*v);
}

const json& arrayOf(const json& object, const char* key) {
    // Static because a reference to it is returned: callers loop over the result directly, and an
    // absent or wrong field must give them an array that outlives this call.
    static const json empty = json::array();
    const json* v = member(object, key);
    return v != nullptr && v->is_array() ? *v : empty;
}

// What a terminal shows of a name from a file: control characters would break the table.
std::string printable(std::string text) {
    // The cast to unsigned char below matters where char is signed: UTF-8 bytes from 0x80 up would
    // be negative there, pass as less than 0x20 and become '?'. A tab between a and b gives "a?b".
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

BufferComparison bufferFromJson(const json& b) {
    BufferComparison out;
    out.file = textOr(b, "file", "");
    out.format = textOr(b, "format", "");
    out.formatCode = formatFromName(out.format);
    out.difference.identical = flagOf(b, "identical");
    out.difference.units = textOr(b, "units", "");
    out.difference.maxDifference = unsignedOr(b, "max", 0);
    out.difference.meanDifference = numberOf(b, "mean").value_or(0);
    out.difference.psnrDb = numberOf(b, "psnr_db");
    const json& box = arrayOf(b, "bbox");
    // The size is tested first, so the four indexes below exist. An array of another length, or
    // one holding a negative or fractional number, leaves the box as it was constructed.
    if (box.size() == 4 && std::all_of(box.begin(), box.end(), [](const json& v) { return v.is_number_unsigned(); }))
        out.difference.box = PixelBox{box[0].get<uint32_t>(), box[1].get<uint32_t>(), box[2].get<uint32_t>(),
                                      box[3].get<uint32_t>()};
    if (const json* diff = member(b, "diff"); diff != nullptr && diff->is_string()) out.diffMap = diff->get<std::string>();
    out.beyondTolerance = flagOf(b, "beyond_tolerance");
    return out;
}

std::string msCell(const json& entry) {
    const std::optional<double> ms = numberOf(entry, "request_ms");
    if (!ms) return "-";
    char text[32];
    // One decimal: 1234.56 prints as "1234.6". snprintf cuts the text at the buffer's end, however
    // large the number in the file is.
    std::snprintf(text, sizeof text, "%.1f", *ms);
    return text;
}

std::string statusCell(const json& entry, uint64_t exit) {
    // A capture that did not run or crashed has its reason where the status would be.
    if (exit == 2 || exit == 4) return textOr(entry, "error", "-");
    const json* status = member(entry, "status");
    // dump() writes the integer as digits. With exit 3, a status of -38 gives "threw, -38", and a
    // missing status gives "threw, -".
    const std::string value = status != nullptr && status->is_number_integer() ? status->dump() : "-";
    return exit == 3 ? "threw, " + value : value;
}

}  // namespace

std::string comparisonLine(const json& compare) {
    ResultComparison c;
    c.goldenDir = textOr(compare, "golden", "");
    if (const json* problem = member(compare, "problem"); problem != nullptr && problem->is_string())
        c.problem = problem->get<std::string>();
    // Only an object counts as a status change; without one, statusChange stays unset. An absent
    // "old" or "new" inside it becomes null.
    if (const json* status = member(compare, "status"); status != nullptr && status->is_object())
        c.statusChange = StatusChange{valueOf(*status, "old"), valueOf(*status, "new")};
    for (const json& b : arrayOf(compare, "buffers")) c.buffers.push_back(bufferFromJson(b));
    for (const json& t : arrayOf(compare, "tags"))
        c.tags.push_back({textOr(t, "file", ""), textOr(t, "tag", ""), valueOf(t, "old"), valueOf(t, "new")});
    for (const json& r : arrayOf(compare, "results"))
        c.results.push_back({static_cast<size_t>(unsignedOr(r, "index", 0)), textOr(r, "field", ""), valueOf(r, "old"),
                             valueOf(r, "new")});
    return c.summary();
}

// Collects a flag per outcome before choosing, because the order of seriousness (4, 2, 3, 1, 0) is
// not numeric: entries with exits 0, 3 and 2 give 2, where a maximum would give 3. An empty list
// gives 0.
int corpusExitCode(const std::vector<json>& entries) {
    bool crashed = false, failed = false, threw = false, differs = false;
    for (const json& entry : entries) {
        const uint64_t exit = unsignedOr(entry, "exit", 0);
        crashed |= exit == 4;
        failed |= exit == 2;
        threw |= exit == 3;
        differs |= exit == 1;
    }
    if (crashed) return 4;
    if (failed) return 2;
    if (threw) return 3;
    return differs ? 1 : 0;
}

void printCorpusTable(const std::vector<json>& entries, const std::string& outDir) {
    // The run that compared shows the column; a merge knows of it from the entries that hold one.
    bool comparing = false;
    for (const json& entry : entries) comparing |= member(entry, "compare") != nullptr;
    std::vector<std::string> headers = {"capture", "status", "request ms", "decision"};
    if (comparing) headers.push_back("comparison");
    std::vector<std::vector<std::string>> table;
    for (const json& entry : entries) {
        const uint64_t exit = unsignedOr(entry, "exit", 0);
        // Exits 2 and 4 have no decision to show; statusCell has already put their error text in
        // the status column.
        const bool ran = exit != 2 && exit != 4;
        std::vector<std::string> cells = {printable(textOr(entry, "name", "")), printable(statusCell(entry, exit)),
                                          msCell(entry), ran ? printable(textOr(entry, "line", "-")) : "-"};
        // Each row gets as many cells as there are headers, so an entry without a comparison
        // object still adds a "-".
        if (comparing) {
            const json* compare = member(entry, "compare");
            cells.push_back(compare != nullptr && compare->is_object() ? comparisonLine(*compare) : "-");
        }
        table.push_back(std::move(cells));
    }
    printTextTable(headers, table);
    // The path is normalised as text, without following links: from /work, "a/../merged" prints as
    // /work/merged.
    std::printf("\nresults in %s\n", std::filesystem::absolute(outDir).lexically_normal().string().c_str());
}

}  // namespace pelta::host
