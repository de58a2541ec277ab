#include "previews/ColourMap.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pelta::host {

namespace {

// The map at nine even steps (sRGB); between them it is interpolated linearly, which stays within
// a code or two of the full table.
constexpr Rgb8 kViridisStops[] = {
    {0x44, 0x01, 0x54}, {0x47, 0x2D, 0x7B}, {0x3B, 0x52, 0x8B}, {0x2C, 0x72, 0x8E}, {0x21, 0x90, 0x8C},
    {0x27, 0xAD, 0x81}, {0x5D, 0xC8, 0x63}, {0xAA, 0xDC, 0x32}, {0xFD, 0xE7, 0x25},
};
constexpr int kSteps = static_cast<int>(std::size(kViridisStops)) - 1;

}  // namespace

Rgb8 viridis(double t) {
    const double position = (t > 0.0 ? std::min(t, 1.0) : 0.0) * kSteps;
    const int below = std::min(static_cast<int>(position), kSteps - 1);
    const double along = position - below;
    Rgb8 out{};
    for (int c = 0; c < 3; ++c) {
        const double a = kViridisStops[below][c], b = kViridisStops[below + 1][c];
        out[c] = static_cast<uint8_t>(std::lround(a + (b - a) * along));
    }
    return out;
}

}  // namespace pelta::host
