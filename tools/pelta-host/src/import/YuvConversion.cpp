#include "import/YuvConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include <stdexcept>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "common/ParallelJobs.h"

namespace pelta::host::import {

namespace {

struct Matrix {
    double kr, kb;
};
constexpr Matrix kBt601{0.299, 0.114};

struct Yuv {
    double y, cb, cr;  // y in [0, 1], chroma in [-0.5, 0.5]
};

// The divisors bring chroma to at most 0.5 either way: pure blue in BT.601 has y 0.114 and cb
// 0.886 / 1.772 = 0.5. Equal r, g and b give zero chroma.
Yuv toYuv(const uint16_t* rgb, double scale, Matrix m) {
    const double r = rgb[0] * scale, g = rgb[1] * scale, b = rgb[2] * scale;
    const double y = m.kr * r + (1.0 - m.kr - m.kb) * g + m.kb * b;
    return {y, (b - y) / (2.0 * (1.0 - m.kb)), (r - y) / (2.0 * (1.0 - m.kr))};
}

// Quantises a value of [lo, hi] nominal range to the codes [0, maxCode].
uint16_t quantise(double value, double offset, double range, uint32_t maxCode) {
    const double code = std::nearbyint(offset + range * value);
    // The clamp is needed at the top of full-range chroma: 128 + 255 * 0.5 is 255.5, which can
    // round to 256 and would become 0 in a byte.
    return static_cast<uint16_t>(std::clamp(code, 0.0, double(maxCode)));
}

uint32_t evenWidth(uint32_t width) { return width + (width & 1); }

struct Coding {
    Matrix matrix;
    uint32_t maxCode;                  // of the output samples
    double lumaOffset, lumaRange;      // code = offset + range * value
    double chromaOffset, chromaRange;
};

// Fills the two planes through `put(plane, sampleIndex, code)`, bands of rows side by side (each
// sample is computed on its own and written once).
template <class Put>
void convert(const RgbImage& image, const Coding& c, uint32_t strideSamples, uint32_t scanline, Put put) {
    const double scale = 1.0 / image.maxCode;
    const size_t chromaBase = size_t{strideSamples} * scanline;
    const uint32_t chromaRows = (image.height + 1) / 2;
    constexpr uint32_t kBandRows = 32;  // chroma rows, twice as many luma rows
    std::vector<std::function<void()>> jobs;
    for (uint32_t firstBy = 0; firstBy < chromaRows; firstBy += kBandRows)
        jobs.push_back([&, firstBy] {
            const uint32_t endBy = std::min(chromaRows, firstBy + kBandRows);
            for (uint32_t y = firstBy * 2; y < std::min(endBy * 2, image.height); ++y)
                for (uint32_t x = 0; x < strideSamples; ++x) {
                    const uint32_t sx = std::min(x, image.width - 1);  // the padding column repeats the last
                    const Yuv v = toYuv(image.pixel(sx, y), scale, c.matrix);
                    put(0, size_t{y} * strideSamples + x, quantise(v.y, c.lumaOffset, c.lumaRange, c.maxCode));
                }
            for (uint32_t by = firstBy; by < endBy; ++by)
                for (uint32_t bx = 0; bx < (image.width + 1) / 2; ++bx) {
                    double cb = 0, cr = 0;
                    int n = 0;
                    for (uint32_t y = by * 2; y < std::min(by * 2 + 2, image.height); ++y)
                        for (uint32_t x = bx * 2; x < std::min(bx * 2 + 2, image.width); ++x) {
                            const Yuv v = toYuv(image.pixel(x, y), scale, c.matrix);
                            cb += v.cb;
                            cr += v.cr;
                            ++n;
                        }
                    const size_t at = chromaBase + size_t{by} * strideSamples + size_t{bx} * 2;
                    put(1, at, quantise(cb / n, c.chromaOffset, c.chromaRange, c.maxCode));
                    put(2, at + 1, quantise(cr / n, c.chromaOffset, c.chromaRange, c.maxCode));
                }
        });
    runParallelJobs(jobs);
}

}  // namespace

CaptureImage sdrToYuv420(const RgbImage& image, uint32_t format) {
    if (image.maxCode != 255) throw std::invalid_argument("an SDR picture has 8-bit samples");
    if (format != vualgo2::kFormatYuv420 && format != vualgo2::kFormatNv21)
        throw std::invalid_argument("SDR pictures become YUV420 or NV21");
    const uint32_t stride = evenWidth(image.width);
    CaptureImage out = makeImage(format, image.width, image.height, stride);
    const Coding coding{kBt601, 255, 0.0, 255.0, 128.0, 255.0};
    uint8_t* bytes = out.memory.data();
    // YUV420 puts U (Cb) first in each pair, NV21 V (Cr).
    const bool vFirst = format == vualgo2::kFormatNv21;
    convert(image, coding, stride, image.height, [&](int component, size_t at, uint16_t code) {
        // convert places Cb first and Cr right after it; for NV21 the two trade places within the
        // pair.
        if (component == 1 && vFirst) ++at;
        if (component == 2 && vFirst) --at;
        bytes[at] = static_cast<uint8_t>(code);
    });
    return out;
}

CaptureImage hdrToP010(const RgbImage& image) {
    const uint32_t strideSamples = evenWidth(image.width);
    CaptureImage out = makeImage(vualgo2::kFormatP010, image.width, image.height, strideSamples * 2);
    // BT.601, not BT.2020: the gain-map plugin takes its P010 as Display P3 and decodes Display P3
    // Y'CbCr with BT.601 coefficients; any other matrix shifts saturated colours on the way in.
    const Coding coding{kBt601, 1023, 64.0, 876.0, 512.0, 896.0};
    uint8_t* bytes = out.memory.data();
    convert(image, coding, strideSamples, image.height, [&](int, size_t at, uint16_t code) {
        // Ten significant bits at the top of each little-endian word.
        const uint16_t word = static_cast<uint16_t>(code << 6);
        bytes[at * 2] = static_cast<uint8_t>(word & 0xFF);
        bytes[at * 2 + 1] = static_cast<uint8_t>(word >> 8);
    });
    return out;
}

}  // namespace pelta::host::import
