#include "previews/DisplayCurve.h"

#include <algorithm>
#include <cmath>

namespace pelta::host {

namespace {

constexpr double kGamma = 2.2;
// The power is good to a few parts in 1e16; a point this much nearer than 1e-9 (relative) to where
// a code begins may round either way and is computed.
constexpr double kNear = 1e-9;

}  // namespace

uint8_t displayCode(double normalised) {
    return static_cast<uint8_t>(std::lround(std::pow(std::clamp(normalised, 0.0, 1.0), 1.0 / kGamma) * 255.0));
}

DisplayCurve::DisplayCurve() {
    mStart[0] = -INFINITY;
    for (int c = 1; c < 256; ++c) mStart[static_cast<size_t>(c)] = std::pow((c - 0.5) / 255.0, kGamma);
    mStart[256] = INFINITY;
    uint8_t code = 0;
    for (size_t cell = 0; cell < kCells; ++cell) {
        const double at = double(cell) / kCells;
        while (mStart[code + 1u] <= at) ++code;
        mFirstCode[cell] = code;
    }
}

uint8_t DisplayCurve::operator()(double normalised) const {
    if (normalised == 0.0) return 0;
    if (!(normalised > 0.0)) return displayCode(normalised);  // below 0, NaN
    if (normalised >= 1.0) return 255;
    // The cell's first code, then on to the last code that begins at or below the light (near black,
    // where the curve is steep, a cell holds a few codes; elsewhere at most one more).
    size_t code = mFirstCode[static_cast<size_t>(normalised * kCells)];
    while (mStart[code + 1] <= normalised) ++code;
    if (normalised - mStart[code] <= kNear * normalised || mStart[code + 1] - normalised <= kNear * normalised)
        return displayCode(normalised);
    return static_cast<uint8_t>(code);
}

const DisplayCurve& displayCurve() {
    static const DisplayCurve curve;
    return curve;
}

}  // namespace pelta::host
