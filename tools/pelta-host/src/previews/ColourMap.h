// A perceptual colour map for false-colour previews: viridis, dark violet through blue and green
// to yellow. Its lightness rises steadily, so order reads correctly even in grey, and it stays
// readable for the common colour-vision deficiencies.
#pragma once

#include <array>
#include <cstdint>

namespace pelta::host {

using Rgb8 = std::array<uint8_t, 3>;

// `t` in [0, 1] (clamped; NaN counts as 0).
Rgb8 viridis(double t);

}  // namespace pelta::host
