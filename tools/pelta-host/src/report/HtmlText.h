// Text that goes into the report page. Everything taken from a result folder (names, tag values,
// log lines, file names) is written through these, so that a capture called "<script>" shows as
// text and a file name cannot become a link to somewhere else.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pelta::host::report {

// Safe in element content and in a quoted attribute value.
std::string escapeHtml(const std::string& text);

// A relative URL for a file below the report's folder: each byte outside a plain set is
// percent-encoded (so a name holding ':' or '?' stays a file name) and the URL starts with "./"
// (so no scheme and no "//" host can ever begin it). Returned already HTML-escaped.
std::string relativeUrl(const std::string& relativePath);

// A JSON number as the JSON text itself (shortest text that reads back to the same double), or
// "null": what the charts' data attributes carry, so that a reader gets exactly summary.json's
// figure.
std::string jsonNumberText(const nlohmann::json& value);

// A number for people to read: up to `digits` significant digits.
std::string shortNumber(double value, int digits = 4);

// An SVG coordinate: two decimals are far finer than a pixel.
std::string coordinate(double value);

// A JSON value as compact text for a table cell (strings without their quotes).
std::string jsonCellText(const nlohmann::json& value);

}  // namespace pelta::host::report
