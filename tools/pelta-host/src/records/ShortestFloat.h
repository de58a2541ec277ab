// Floats in JSON: the shortest decimal that reads back as the same float, held as a double, so
// 0.1f is written 0.1, not 0.10000000149011612, and parsing it and narrowing gives the float back.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace pelta::host {

inline double shortestDouble(float value) {
    if (!std::isfinite(value)) return value;  // JSON has no such numbers; nlohmann writes null
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text) - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

}  // namespace pelta::host
