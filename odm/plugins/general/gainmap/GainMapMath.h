// Pixel reads and box samplers of 8-bit YUV 4:2:0 and P010 images, as the gain-map generator
// uses them. All functions are pure readers; callers keep (x, y) and every block inside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "GainMapExport.h"
#include "ultrahdr/gainmapmath.h"
#include "ultrahdr/jpegr.h"

namespace vualgo2 {
namespace gainmap {
namespace math {

// Raw samples of one pixel: a luma value and the chroma pair that serves it.
template <typename T>
struct ColorYuv {
    T y;
    T u;
    T v;

    std::string to_string() const {
        return std::to_string(static_cast<unsigned>(y)) + "," + std::to_string(static_cast<unsigned>(u)) + "," +
               std::to_string(static_cast<unsigned>(v));
    }
};

using ultrahdr::Color;
using ultrahdr::jpegr_uncompressed_struct;

GAINMAP_EXPORT ColorYuv<uint8_t> getYuv420PixelRaw(jpegr_uncompressed_struct* image, size_t x, size_t y);
GAINMAP_EXPORT ColorYuv<uint16_t> getP010PixelRaw(jpegr_uncompressed_struct* image, size_t x, size_t y);
// Y / 255, (U - 128) / 255, (V - 128) / 255.
GAINMAP_EXPORT Color getYuv420Pixel(jpegr_uncompressed_struct* image, size_t x, size_t y);
// Full range: Y' / 1023, U' / 1023 - 0.5, V' / 1023 - 0.5 of the 10-bit values.
GAINMAP_EXPORT Color getP010Pixel(jpegr_uncompressed_struct* image, size_t x, size_t y);
// Means over the n x n source block whose top-left pixel is (n x, n y), rows outer, columns inner.
GAINMAP_EXPORT Color sampleYuv420(jpegr_uncompressed_struct* image, size_t n, size_t x, size_t y);
GAINMAP_EXPORT Color LocalSampleP010(jpegr_uncompressed_struct* image, size_t n, size_t x, size_t y);

}  // namespace math
}  // namespace gainmap
}  // namespace vualgo2
