// The hottest MaxRGB and RAW loops in vector lanes (Highway, the best target of the machine chosen
// at run time), step for step the integer rules of GainMapPathKernels.h. Each returns how many
// pairs or quads it did (whole vectors); the plain loops there finish the row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vualgo2 {
namespace gainmap {

// Same-size MaxRGB: both luma rows under one chroma row, every sample moved by its pair's offset.
size_t maxRgbTwoRowsLanes(bool uFirst, const uint8_t* pairs, const uint8_t* src0, const uint8_t* src1, uint8_t* dst0,
                          uint8_t* dst1, size_t pairCount);

// RAW: luminances of consecutive quads whose top-left samples are top[2q] (rows top and bottom).
size_t rawQuadLuminanceLanes(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out);
// The same quads straight to their log values (the map bytes at scale 2).
size_t rawQuadLogValueLanes(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out);

// The Highway target (HWY_AVX2, HWY_NEON, ...) these loops run on now.
int64_t dispatchedPathTarget();

}  // namespace gainmap
}  // namespace vualgo2
