/*
 * Turns figures into short text through one printf-based helper, and into rounded JSON numbers
 * separately.
 */
#include "decisions/DecisionFormat.h"

#include <cmath>
#include <cstdio>

namespace pelta::host {

std::string fixed(double value, int digits) {
    // Holds 47 characters and the terminator; snprintf cuts longer output.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string boostText(double boost) { return fixed(boost, 2) + "x"; }

std::string bytesText(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    // The unit is chosen before rounding, so 1048575 bytes gives "1024.0 KB".
    if (bytes < 1024 * 1024) return fixed(static_cast<double>(bytes) / 1024, 1) + " KB";
    return fixed(static_cast<double>(bytes) / (1024 * 1024), 1) + " MB";
}

nlohmann::ordered_json rounded(double value, int digits) {
    if (!std::isfinite(value)) return nullptr;
    const double scale = std::pow(10.0, digits);
    // Halves go away from zero: -2.5 at 0 digits gives -3.
    return std::round(value * scale) / scale;
}

}  // namespace pelta::host
