// The sharpness measure the RAW HDR library stand-in used before its current one: mean absolute
// same-colour difference over a grid of Bayer quads subsampled to about 2^17 quads. Kept only so
// that the benchmark can put the current measure's cost beside it in the same run.
#pragma once

#include <cstdint>
#include <vector>

namespace anchor_bench {

struct PreviousTile {
    double gradient = 0.0;
    double level = 0.0;
    uint32_t quads = 0;
};

// Tiles of at most 32 x 32, as the library kept them.
std::vector<PreviousTile> previousSharpness(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitchBytes,
                                            uint32_t maxCode, const int32_t black[4], int32_t white);

}  // namespace anchor_bench
