// The comparison's cell in the terminal table: short enough to read in a row beside the others.
// Everything in full is in toJson().
#include <cstdio>
#include <string>
#include <vector>

#include "results/ResultComparison.h"

namespace pelta::host {

namespace {

using nlohmann::json;

constexpr size_t kMaxValueChars = 24;
constexpr size_t kMaxItems = 3;

std::string cut(const std::string& text) {
    if (text.size() <= kMaxValueChars) return text;
    return text.substr(0, kMaxValueChars - 3) + "...";
}

// A name from the golden result.json as the terminal may show it: control characters (a line
// break in a hostile file) would otherwise break the table or reach the terminal.
std::string printable(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// JSON text in ASCII (escaped), so that cutting it never splits a character.
std::string asciiJson(const json& value) { return value.dump(-1, ' ', true); }

// A u8 tag holding text ends in its NUL and is otherwise printable: shown as the text.
bool isText(const json& values) {
    if (!values.is_array() || values.size() < 1 || values.back() != 0) return false;
    for (size_t i = 0; i + 1 < values.size(); ++i)
        if (!values[i].is_number_unsigned() || values[i] < 0x20 || values[i] > 0x7E) return false;
    return true;
}

// {"u8": [73, 77, 71, 0]} as "IMG", {"i32": [5]} as 5, {"f32": [1, 2]} as [1,2].
std::string tagValueText(const json& value) {
    if (value.is_null()) return "absent";
    if (value.is_object() && value.size() == 1) {
        const std::string& type = value.begin().key();
        const json& values = value.begin().value();
        if (type == "u8" && isText(values)) {
            std::string text;
            for (size_t i = 0; i + 1 < values.size(); ++i) text += static_cast<char>(values[i].get<int>());
            return cut(asciiJson(text));
        }
        if (values.is_array() && values.size() == 1) return cut(asciiJson(values[0]));
        return cut(asciiJson(values));
    }
    return cut(asciiJson(value));
}

std::string meanText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

std::string psnrText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string bufferText(const BufferComparison& b) {
    const BufferDifference& d = b.difference;
    std::string line = printable(b.file) + " max " + std::to_string(d.maxDifference) + " (" +
                       shortDifferenceUnits(b.formatCode) + "), mean " + meanText(d.meanDifference);
    if (d.psnrDb) line += ", PSNR " + psnrText(*d.psnrDb) + " dB";
    if (d.box)
        line += ", box " + std::to_string(d.box->x) + "," + std::to_string(d.box->y) + " " +
                std::to_string(d.box->width) + "x" + std::to_string(d.box->height);
    // Otherwise a difference the tolerance lets pass reads exactly like one that fails.
    if (!b.beyondTolerance) line += " (within tolerance)";
    return line;
}

}  // namespace

std::string ResultComparison::summary() const {
    std::vector<std::string> items;
    if (problem) items.push_back(printable(*problem));
    if (statusChange)
        items.push_back("status " + cut(asciiJson(statusChange->oldValue)) + " -> " + cut(asciiJson(statusChange->newValue)));
    for (const BufferComparison& b : buffers)
        if (!b.difference.identical) items.push_back(bufferText(b));
    for (const TagChange& t : tags)
        items.push_back(printable(t.file) + " tag " + printable(t.tag) + " " + tagValueText(t.oldValue) + " -> " + tagValueText(t.newValue));
    for (const ResultFieldChange& r : results)
        items.push_back("results[" + std::to_string(r.index) + "]." + printable(r.field) + " " + cut(asciiJson(r.oldValue)) +
                        " -> " + cut(asciiJson(r.newValue)));
    if (items.empty()) return "identical";
    std::string line;
    for (size_t i = 0; i < items.size() && i < kMaxItems; ++i) line += (i == 0 ? "" : "; ") + items[i];
    if (items.size() > kMaxItems) line += "; +" + std::to_string(items.size() - kMaxItems) + " more";
    return line;
}

}  // namespace pelta::host
