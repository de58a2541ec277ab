// P010 pixel reads and box sampling.
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include <cstdint>

#include "ultrahdr/gainmapmath.h"

namespace ultrahdr {

Color getP010Pixel(jr_uncompressed_ptr image, size_t x, size_t y) {
    const size_t lumaStride = image->luma_stride == 0 ? image->width : image->luma_stride;
    const uint16_t* luma = static_cast<const uint16_t*>(image->data);
    const uint16_t* chroma = static_cast<const uint16_t*>(image->chroma_data);
    const size_t pixelCount = y * lumaStride + x;
    // One interleaved U, V pair serves a 2 x 2 block of pixels: x = 5, y = 3 reads samples 4 and 5
    // of chroma row 1. Unlike the luma stride, a chroma stride of 0 has no fallback to the width.
    const size_t pairOffset = (y >> 1) * image->chroma_stride + (x & ~static_cast<size_t>(1));

    // The ten-bit code sits in the upper bits of each 16-bit word.
    const int32_t yUint = luma[pixelCount] >> 6;
    const int32_t uUint = chroma[pairOffset] >> 6;
    const int32_t vUint = chroma[pairOffset + 1] >> 6;

    if (image->colorRange == ULTRAHDR_COLORRANGE_FULL) {
        return {{{static_cast<float>(yUint) / 1023.0f, static_cast<float>(uUint) / 1023.0f - 0.5f,
                  static_cast<float>(vUint) / 1023.0f - 0.5f}}};
    }
    // Limited (video) range: luma codes 64..940, chroma 64..960.
    constexpr float kLumaScale = 1.0f / 876.0f;
    constexpr float kChromaScale = 1.0f / 896.0f;
    // Codes outside the nominal range are not clamped: luma 0 gives -64 / 876, about -0.073.
    // Multiplying by the rounded reciprocal can differ in the last bit from a division.
    return {{{static_cast<float>(yUint - 64) * kLumaScale, static_cast<float>(uUint - 64) * kChromaScale - 0.5f,
              static_cast<float>(vUint - 64) * kChromaScale - 0.5f}}};
}

// With a factor of 4, x = 2 and y = 1 average columns 8..11 of rows 4..7. The caller keeps the
// block inside the image and the factor above 0.
Color sampleP010(jr_uncompressed_ptr image, size_t map_scale_factor, size_t x, size_t y) {
    Color sum = {{{0.0f, 0.0f, 0.0f}}};
    for (size_t dy = 0; dy < map_scale_factor; ++dy) {
        for (size_t dx = 0; dx < map_scale_factor; ++dx) {
            sum += getP010Pixel(image, x * map_scale_factor + dx, y * map_scale_factor + dy);
        }
    }
    return sum / static_cast<float>(map_scale_factor * map_scale_factor);
}

}  // namespace ultrahdr
