/*
 * Turns strings, paths and JSON values into text for the report page. escapeHtml and relativeUrl
 * return text ready for HTML, while jsonCellText returns raw text that callers must still escape.
 */
#include "report/HtmlText.h"

#include <cmath>
#include <cstdio>

namespace pelta::host::report {

std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // Every character is replaced once from the input, so the "&" of an entity just
            // written is not escaped again.
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string relativeUrl(const std::string& relativePath) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out = "./";
    for (const char c : relativePath) {
        // Unsigned, so bytes above 127 give valid indexes into the digits below. A space (0x20)
        // becomes "%20"; a two-byte UTF-8 character becomes two such groups.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;  // nothing in it needs HTML escaping any more
}

std::string jsonNumberText(const nlohmann::json& value) {
    return value.is_number() ? value.dump() : "null";
}

std::string shortNumber(double value, int digits) {
    // Named here so that the text does not depend on how the C library prints them; NaN is the one
    // value unequal to itself.
    if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string coordinate(double value) {
    char text[64];
    // A non-finite value becomes 0.00, since "nan" or "inf" would make the SVG attribute invalid.
    std::snprintf(text, sizeof text, "%.2f", std::isfinite(value) ? value : 0.0);
    return text;
}

std::string jsonCellText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // Invalid UTF-8 cannot come from a parsed file, but the replacement keeps dump() from throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pelta::host::report
