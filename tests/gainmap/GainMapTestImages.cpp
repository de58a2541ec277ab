/*
 * Builds a reproducible SDR and P010 pair from one computed light field and wraps either buffer in
 * the image struct the generator takes. Luma is written first, then interleaved chroma for both
 * images from the same U and V values, all drawing noise from a single seeded generator. The
 * wrappers point into the pair's vectors and copy nothing, so the pair must outlive them and its
 * vectors must not be resized meanwhile.
 */
#include "GainMapTestImages.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace gainmap_test {

ultrahdr::jpegr_uncompressed_struct ImagePair::sdrImage() {
    ultrahdr::jpegr_uncompressed_struct img{};
    img.data = sdr.data();
    img.chroma_data = sdr.data() + sdrStride * height;
    img.width = width;
    img.height = height;
    img.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
    img.luma_stride = sdrStride;
    img.chroma_stride = sdrStride;
    return img;
}

// hdr.data() is a 16-bit pointer, so hdrStride, counted in words, needs no conversion to bytes
// here.
ultrahdr::jpegr_uncompressed_struct ImagePair::hdrImage() {
    ultrahdr::jpegr_uncompressed_struct img{};
    img.data = hdr.data();
    img.chroma_data = hdr.data() + hdrStride * height;
    img.width = width;
    img.height = height;
    img.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
    img.luma_stride = hdrStride;
    img.chroma_stride = hdrStride;
    return img;
}

ImagePair makeScene(size_t width, size_t height, uint32_t seed, size_t stridePad) {
    ImagePair p;
    p.width = width;
    p.height = height;
    p.sdrStride = width + stridePad;
    p.hdrStride = width + stridePad;
    // Rounded up so an odd last luma row has chroma: 37 rows need 19.
    const size_t chromaRows = (height + 1) / 2;
    p.sdr.assign(p.sdrStride * (height + chromaRows), 0);
    p.hdr.assign(p.hdrStride * (height + chromaRows), 0);
    // Adding, removing or reordering a noise draw changes every sample after it for the same seed.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);

    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            // Scene light: a diagonal ramp from deep shadow to far beyond SDR white, with a few
            // bright spots; SDR clips it, HDR keeps more of it.
            double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            double light = 0.02 + 3.0 * fx * fy + 0.6 * std::sin(9.0 * fx) * std::sin(7.0 * fy);
            if (((x / 37) + (y / 29)) % 11 == 0) light += 4.0;
            light = std::max(light, 0.0);
            // SDR clips at light 1 and HDR at 5: a light of 2 gives 255 here but about 698 of 1023
            // below, before noise.
            int sdrLuma = static_cast<int>(255.0 * std::pow(std::min(light, 1.0), 1.0 / 2.2)) + noise(rng);
            int hdrLuma = static_cast<int>(1023.0 * std::pow(std::min(light / 5.0, 1.0), 1.0 / 2.4)) + 4 * noise(rng);
            p.sdr[y * p.sdrStride + x] = static_cast<uint8_t>(std::clamp(sdrLuma, 0, 255));
            // P010 keeps its ten bits at the top of the word, so 1023 is stored as 65472.
            p.hdr[y * p.hdrStride + x] = static_cast<uint16_t>(std::clamp(hdrLuma, 0, 1023) << 6);
        }
    }
    for (size_t cy = 0; cy < chromaRows; ++cy) {
        for (size_t x = 0; x + 1 < width + 1; x += 2) {
            // An odd width's last column gets a pair only if the stride has room for its second
            // sample; width 5 with stride 5 stops before x = 4.
            if (x + 1 >= p.sdrStride) break;
            int u = 128 + static_cast<int>(40.0 * std::sin(0.01 * x + 0.02 * cy)) + noise(rng);
            int v = 128 + static_cast<int>(40.0 * std::cos(0.015 * x - 0.01 * cy)) + noise(rng);
            uint8_t* s = &p.sdr[(height + cy) * p.sdrStride + x];
            s[0] = static_cast<uint8_t>(std::clamp(u, 0, 255));
            s[1] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            uint16_t* h = &p.hdr[(height + cy) * p.hdrStride + x];
            // Scaling the 8-bit value by 4 keeps neutral chroma neutral: 128 becomes 512 of 1023.
            h[0] = static_cast<uint16_t>(std::clamp(4 * u + noise(rng), 0, 1023) << 6);
            h[1] = static_cast<uint16_t>(std::clamp(4 * v + noise(rng), 0, 1023) << 6);
        }
    }
    return p;
}

}  // namespace gainmap_test
