// The generator's per-row work in vector lanes (Highway, the best target of the machine chosen
// at run time): the same map bytes as the scalar kernel, one map pixel per lane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GainEncoder.h"
#include "GainMapLaneParams.h"

namespace vualgo2 {
namespace gainmap {

// Map rows [rowStart, rowEnd), including their columns beyond the computed ones.
void computeRowsLanes(const LaneRowParams& params, size_t rowStart, size_t rowEnd);

// Pieces of the lanes run through the same dispatch, so that tests can hold each target to the
// library on inputs the generator rarely meets.
void srgbInvOetfArray(const float* in, float* out, size_t count);
void encodeGainArray(const GainEncoder& encoder, const float* ySdr, const float* yHdr, uint8_t* out, size_t count);
// The Highway target (HWY_AVX2, HWY_NEON, ...) the dispatch runs now.
int64_t dispatchedLaneTarget();

}  // namespace gainmap
}  // namespace vualgo2
