// Measures how sharp a RAW frame is, tile by tile, so that faces can be weighted later without
// touching the pixels again.
#pragma once

#include <cstdint>
#include <vector>

namespace pelta::rawhdr {

struct RawPlane {
    const uint16_t* pixels = nullptr;  // first sample of the plane
    int32_t width = 0;                 // samples per row
    int32_t height = 0;
    int32_t pitchBytes = 0;
    uint32_t maxCode = 0;              // largest code of the sample depth
    int32_t black[4] = {0, 0, 0, 0};   // per position in the 2 x 2 quad: even row left, right, odd row left, right
    int32_t white = 0;                 // saturation level; samples at or above it carry no detail
};

struct TileStats {
    double gradient = 0.0;  // sum of |same-colour difference| over the quads, 8 per quad
    double level = 0.0;     // sum of the levels above black, 4 per quad
    uint32_t quads = 0;
};

struct SharpnessMap {
    int32_t tilesX = 0;
    int32_t tilesY = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<TileStats> tiles;  // row-major
    uint32_t quads() const;
};

// Grid of at most kMaxTiles x kMaxTiles tiles; quads are sampled on a regular subgrid so that a
// frame of any size costs about the same.
constexpr int32_t kMaxTiles = 32;
constexpr uint32_t kTargetQuads = 1u << 17;

SharpnessMap measureSharpness(const RawPlane& plane);

}  // namespace pelta::rawhdr
