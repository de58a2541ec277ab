// Box means of map pixels read sample by sample through the samplers' code tables, for any scale:
// the vector kernel's form for scales it has no lane loads for, and for the last pixels of a row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GainMapLaneParams.h"

namespace vualgo2 {
namespace gainmap {

// Means of `count` map pixels from (x0, y) into out[0..5] (SDR Y, U, V, HDR Y, U, V), summed in
// the samplers' order: rows outer, columns inner, each channel from 0.
inline void sampleBoxes(const LaneRowParams& p, size_t y, size_t x0, size_t count, float* const out[6]) {
    const size_t n = p.scale;
    const float area = static_cast<float>(n * n);
    for (size_t k = 0; k < count; ++k) {
        const size_t x = x0 + k;
        float sy = 0.0f, su = 0.0f, sv = 0.0f, hy = 0.0f, hu = 0.0f, hv = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const size_t row = n * y + i;
            const uint8_t* sdrLuma = p.sdrLuma + row * p.sdrLumaStride + n * x;
            const uint8_t* sdrChroma = p.sdrChroma + (row >> 1) * p.sdrChromaStride;
            const uint16_t* hdrLuma = p.hdrLuma + row * p.hdrLumaStride + n * x;
            const uint16_t* hdrChroma = p.hdrChroma + (row >> 1) * p.hdrChromaStride;
            for (size_t j = 0; j < n; ++j) {
                const size_t pair = (n * x + j) & ~static_cast<size_t>(1);
                sy += p.sdrLuma8[sdrLuma[j]];
                su += p.sdrU8[sdrChroma[pair]];
                sv += p.sdrV8[sdrChroma[pair + 1]];
                hy += p.hdrLuma10[hdrLuma[j] >> 6];
                hu += p.hdrU10[hdrChroma[pair] >> 6];
                hv += p.hdrV10[hdrChroma[pair + 1] >> 6];
            }
        }
        out[0][k] = sy / area;
        out[1][k] = su / area;
        out[2][k] = sv / area;
        out[3][k] = hy / area;
        out[4][k] = hu / area;
        out[5][k] = hv / area;
    }
}

}  // namespace gainmap
}  // namespace vualgo2
