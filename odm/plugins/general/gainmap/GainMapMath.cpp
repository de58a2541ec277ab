#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapMath.h"

namespace vualgo2 {
namespace gainmap {
namespace math {

namespace {

// Where the samples of a plane live. An image without its own chroma address has the chroma plane
// directly behind the luma plane; strides of 0 fall back to the width (luma) and the luma stride
// (chroma), so tightly packed buffers need no stride at all.
template <typename T>
struct PlaneAddress {
    const T* luma;
    const T* chroma;
    // Both strides count samples of T, not bytes, because they are added to typed pointers.
    size_t lumaStride;
    size_t chromaStride;
};

template <typename T>
PlaneAddress<T> addressOf(const jpegr_uncompressed_struct* image) {
    PlaneAddress<T> a;
    a.luma = static_cast<const T*>(image->data);
    a.lumaStride = image->luma_stride != 0 ? image->luma_stride : image->width;
    a.chroma = image->chroma_data != nullptr ? static_cast<const T*>(image->chroma_data)
                                             : a.luma + a.lumaStride * image->height;
    // Uses the luma stride already resolved above, so the order of these assignments matters.
    a.chromaStride = image->chroma_stride != 0 ? image->chroma_stride : a.lumaStride;
    return a;
}

template <typename T>
ColorYuv<T> rawPixel(const jpegr_uncompressed_struct* image, size_t x, size_t y, unsigned shift) {
    const PlaneAddress<T> a = addressOf<T>(image);
    // Two columns and two rows share one pair: x = 5, y = 3 reads chroma row 1, samples 4 (U) and
    // 5 (V).
    const T* pair = a.chroma + (y >> 1) * a.chromaStride + (x & ~static_cast<size_t>(1));
    return {static_cast<T>(a.luma[y * a.lumaStride + x] >> shift), static_cast<T>(pair[0] >> shift),
            static_cast<T>(pair[1] >> shift)};
}

template <Color (*Pixel)(jpegr_uncompressed_struct*, size_t, size_t)>
Color boxMean(jpegr_uncompressed_struct* image, size_t n, size_t x, size_t y) {
    Color sum = {{{0.0f, 0.0f, 0.0f}}};
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            Color p = Pixel(image, n * x + j, n * y + i);
            // Chroma is added once per luma pixel it serves, so a pair weighs as much as the
            // pixels it covers in the block.
            sum.y += p.y;
            sum.u += p.u;
            sum.v += p.v;
        }
    }
    // n must be at least 1; with 0 the means would be 0 / 0.
    const float count = static_cast<float>(n * n);
    return {{{sum.y / count, sum.u / count, sum.v / count}}};
}

}  // namespace

ColorYuv<uint8_t> getYuv420PixelRaw(jpegr_uncompressed_struct* image, size_t x, size_t y) {
    return rawPixel<uint8_t>(image, x, y, 0);
}

ColorYuv<uint16_t> getP010PixelRaw(jpegr_uncompressed_struct* image, size_t x, size_t y) {
    // P010 keeps its 10 bits at the top of each 16-bit word, so 0xFFC0 >> 6 gives 1023.
    return rawPixel<uint16_t>(image, x, y, 6);
}

Color getYuv420Pixel(jpegr_uncompressed_struct* image, size_t x, size_t y) {
    ColorYuv<uint8_t> raw = getYuv420PixelRaw(image, x, y);
    return {{{static_cast<float>(raw.y) / 255.0f, (static_cast<float>(raw.u) - 128.0f) / 255.0f,
              (static_cast<float>(raw.v) - 128.0f) / 255.0f}}};
}

Color getP010Pixel(jpegr_uncompressed_struct* image, size_t x, size_t y) {
    ColorYuv<uint16_t> raw = getP010PixelRaw(image, x, y);
    return {{{static_cast<float>(raw.y) / 1023.0f, static_cast<float>(raw.u) / 1023.0f - 0.5f,
              static_cast<float>(raw.v) / 1023.0f - 0.5f}}};
}

Color sampleYuv420(jpegr_uncompressed_struct* image, size_t n, size_t x, size_t y) {
    return boxMean<getYuv420Pixel>(image, n, x, y);
}

Color LocalSampleP010(jpegr_uncompressed_struct* image, size_t n, size_t x, size_t y) {
    return boxMean<getP010Pixel>(image, n, x, y);
}

}  // namespace math
}  // namespace gainmap
}  // namespace vualgo2
