// Gain encoding of one map pixel.
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include <cmath>
#include <cstdint>

#include "ultrahdr/gainmapmath.h"

namespace ultrahdr {

uint8_t encodeGain(float y_sdr, float y_hdr, ultrahdr_metadata_struct* metadata, float log2MinContentBoost,
                   float log2MaxContentBoost) {
    float gain = 1.0f;
    if (y_sdr > 0.0f) gain = y_hdr / y_sdr;
    if (gain < metadata->minContentBoost) gain = metadata->minContentBoost;
    if (gain > metadata->maxContentBoost) gain = metadata->maxContentBoost;

    const float range = log2MaxContentBoost - log2MinContentBoost;
    // A content boost of 1 leaves no range to place the gain on: the map then means "no boost".
    if (range == 0.0f) return 0;
    const double value = (std::log2(static_cast<double>(gain)) - static_cast<double>(log2MinContentBoost)) /
                         static_cast<double>(range) * 255.0;
    // Bytes outside 0..255 wrap as an integer store would; NaN gives 0.
    if (!(value > -2147483648.0 && value < 2147483648.0)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(value));
}

}  // namespace ultrahdr
