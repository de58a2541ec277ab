// Floating-point values from capture metadata, or computed from it, converted to int.
//
// A plain cast is undefined for NaN and for values whose truncation does not fit the int range,
// and metadata can carry any float. Readers convert through this instead, and log when the value
// had to be replaced.
#pragma once

#include <cmath>
#include <limits>

namespace vualgo2 {

struct SaturatedInt {
    int value;
    bool replaced;  // NaN, or beyond the int range: value is the NaN default or the nearest end
};

// Truncates toward zero as a cast does whenever the result fits the int range. Values beyond it
// give the nearest end of the range (+inf and 8e9 give INT_MAX, -inf and -8e9 INT_MIN), and NaN
// gives `nanValue`, the caller's documented default.
inline SaturatedInt saturatingIntFrom(double value, int nanValue) {
    // Both bounds are exact in double: truncation fits exactly when value lies strictly between
    // INT_MIN - 1 and INT_MAX + 1.
    constexpr double kAboveMax = -static_cast<double>(std::numeric_limits<int>::min());
    constexpr double kBelowMin = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
    if (std::isnan(value)) return {nanValue, true};
    if (value >= kAboveMax) return {std::numeric_limits<int>::max(), true};
    if (value <= kBelowMin) return {std::numeric_limits<int>::min(), true};
    return {static_cast<int>(value), false};
}

}  // namespace vualgo2
