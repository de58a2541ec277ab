// Synthetic SDR / P010 pairs of one scene for the generator's tests and benchmark: smooth
// gradients with fine noise, deep shadows (the low-light branch) and clipped highlights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ultrahdr/jpegr.h"

namespace gainmap_test {

struct ImagePair {
    size_t width = 0;
    size_t height = 0;
    size_t sdrStride = 0;   // bytes
    size_t hdrStride = 0;   // 16-bit words
    std::vector<uint8_t> sdr;    // luma rows, then interleaved chroma rows (same stride)
    std::vector<uint16_t> hdr;   // likewise, P010 words

    ultrahdr::jpegr_uncompressed_struct sdrImage();
    ultrahdr::jpegr_uncompressed_struct hdrImage();
};

// stridePad adds that many samples to every row, so that strides differ from widths.
ImagePair makeScene(size_t width, size_t height, uint32_t seed, size_t stridePad = 0);

}  // namespace gainmap_test
