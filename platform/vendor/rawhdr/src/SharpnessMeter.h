// Measures how sharp a RAW frame is, tile by tile, so that faces can be weighted later without
// touching the pixels again.
//
// Detail is read from a luminance proxy at full resolution: the sum of the 2 x 2 samples at every
// pixel position. Any 2 x 2 window of a Bayer mosaic holds one sample of each colour position, so
// the proxy means the same at every phase, and the step between neighbouring windows is the sum of
// two same-colour differences two pixels apart. Steps are taken to the right and downwards at every
// position of a contiguous window in each tile, so structure of any phase and direction is seen.
//
// Noise adds its own energy to those steps. The frame's noise law is read from the frame itself
// (NoiseFloor.h), and the noise energy it predicts for each tile is kept beside the tile's detail
// energy, so that a noisier frame does not look sharper.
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
    int32_t black[4] = {0, 0, 0, 0};   // per position in the 2 x 2 quad: even row left, right, odd row left, right;
                                       // any value, below 0 taken as 0
    int32_t white = 0;                 // saturation level; samples at or above it carry no detail
    bool greensOnMainDiagonal = false; // greens at the quad's top left and bottom right (GRBG, GBRG)
};

struct TileStats {
    double detail = 0.0;     // sum of the squared luminance steps, two per position, noise included
    double noise = 0.0;      // the part of `detail` the frame's noise accounts for
    double level = 0.0;      // sum of the positions' luminance (four samples above black each)
    uint32_t positions = 0;  // positions measured
};

struct SharpnessMap {
    int32_t tilesX = 0;
    int32_t tilesY = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<TileStats> tiles;  // row-major
    float noiseSigma = 0.0f;       // estimated noise of one sample at the frame's mean level, in codes
    uint32_t positions() const;
};

// Grid of at most kMaxTiles x kMaxTiles tiles. Each tile is measured in one contiguous window
// centred in it, sized so that a frame measures about kTargetPositions positions in all; frames
// smaller than that are measured everywhere.
constexpr int32_t kMaxTiles = 32;
constexpr uint32_t kTargetPositions = 1u << 19;

SharpnessMap measureSharpness(const RawPlane& plane);

}  // namespace pelta::rawhdr
