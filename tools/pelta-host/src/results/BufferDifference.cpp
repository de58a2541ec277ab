#include "results/BufferDifference.h"

#include <algorithm>
#include <cmath>

#include "VuaPluginTypes.h"
#include "pluginutils_testing.h"

namespace pelta::host {

namespace {

// One plane's samples as the comparison walks them.
struct SamplePlane {
    size_t offset = 0;            // first byte in the buffer
    uint32_t stride = 0;          // bytes per row
    uint32_t rows = 0;            // rows holding samples (the image's, not the scanline's)
    uint32_t samplesPerRow = 0;
    uint32_t bytesPerSample = 1;
    uint32_t shift = 0;           // P010 keeps its 10 bits at the top of the word
    bool chroma420 = false;       // interleaved 4:2:0 chroma: a sample covers 2 x 2 pixels
};

std::vector<SamplePlane> samplePlanes(const ImageGeometry& g) {
    const uint32_t bps = bytesPerSample(g.format);
    const uint32_t shift = g.format == vualgo2::kFormatP010 ? 6 : 0;
    std::vector<SamplePlane> planes;
    planes.push_back({0, g.stride, g.height, g.width, bps, shift, false});
    if (pelta::pluginutils::planeCount(g.format) == 2) {
        SamplePlane chroma;
        chroma.offset = size_t{g.stride} * pelta::pluginutils::planeRows(g.format, g.scanline, 0);
        chroma.stride = g.stride;
        chroma.rows = (g.height + 1) / 2;
        // Two samples (Cb and Cr, or Cr and Cb) per pair of pixels; an odd width's last pair
        // counts only as far as the row has room for it.
        chroma.samplesPerRow = std::min<uint32_t>((g.width + 1) / 2 * 2, g.stride / bps);
        chroma.bytesPerSample = bps;
        chroma.shift = shift;
        chroma.chroma420 = true;
        planes.push_back(chroma);
    }
    return planes;
}

// visit(golden, fresh, x0, y0, x1, y1) for every sample, with the pixels [x0, x1) x [y0, y1)
// it belongs to.
template <typename Visit>
void forEachSample(const ImageGeometry& g, std::string_view golden, std::string_view fresh, Visit&& visit) {
    const auto* a = reinterpret_cast<const uint8_t*>(golden.data());
    const auto* b = reinterpret_cast<const uint8_t*>(fresh.data());
    for (const SamplePlane& p : samplePlanes(g)) {
        for (uint32_t row = 0; row < p.rows; ++row) {
            const size_t start = p.offset + size_t{row} * p.stride;
            const uint8_t* ra = a + start;
            const uint8_t* rb = b + start;
            const uint32_t y0 = p.chroma420 ? row * 2 : row;
            const uint32_t y1 = p.chroma420 ? std::min(g.height, y0 + 2) : y0 + 1;
            for (uint32_t s = 0; s < p.samplesPerRow; ++s) {
                uint32_t va, vb;
                if (p.bytesPerSample == 2) {
                    va = uint32_t(ra[2 * s] | (ra[2 * s + 1] << 8)) >> p.shift;
                    vb = uint32_t(rb[2 * s] | (rb[2 * s + 1] << 8)) >> p.shift;
                } else {
                    va = ra[s];
                    vb = rb[s];
                }
                const uint32_t x0 = p.chroma420 ? s / 2 * 2 : s;
                const uint32_t x1 = p.chroma420 ? std::min(g.width, x0 + 2) : x0 + 1;
                visit(va, vb, x0, y0, x1, y1);
            }
        }
    }
}

// The smallest 2^n - 1 (n = 10, 12, 14, 16) that holds `largest`: a 10-bit sensor's frame is
// judged against 1023, not against the 16-bit word it travels in.
uint32_t rawPeak(uint32_t largest) {
    for (uint32_t bits : {10u, 12u, 14u, 16u})
        if (largest <= (1u << bits) - 1) return (1u << bits) - 1;
    return 65535;
}

}  // namespace

std::string differenceUnits(uint32_t format) {
    switch (format) {
        case vualgo2::kFormatRaw16: return "RAW16 codes";
        case vualgo2::kFormatP010: return "10-bit codes";
        case vualgo2::kFormatBlob: return "bytes";
        default: return "8-bit codes";
    }
}

std::string shortDifferenceUnits(uint32_t format) {
    switch (format) {
        case vualgo2::kFormatRaw16: return "RAW16";
        case vualgo2::kFormatP010: return "10-bit";
        case vualgo2::kFormatBlob: return "bytes";
        default: return "8-bit";
    }
}

BufferDifference measureDifference(const ImageGeometry& g, std::string_view golden, std::string_view fresh) {
    BufferDifference d;
    d.units = differenceUnits(g.format);
    uint64_t samples = 0, sumAbs = 0, sumSquares = 0;  // at most 2^30 samples of at most 2^32 squared
    uint32_t goldenLargest = 0;
    uint32_t minX = g.width, minY = g.height, endX = 0, endY = 0;
    forEachSample(g, golden, fresh, [&](uint32_t a, uint32_t b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        ++samples;
        goldenLargest = std::max(goldenLargest, a);
        const uint64_t diff = a > b ? a - b : b - a;
        if (diff == 0) return;
        sumAbs += diff;
        sumSquares += diff * diff;
        d.maxDifference = std::max(d.maxDifference, diff);
        minX = std::min(minX, x0);
        minY = std::min(minY, y0);
        endX = std::max(endX, x1);
        endY = std::max(endY, y1);
    });
    switch (g.format) {
        case vualgo2::kFormatBlob: d.peak = 0; break;
        case vualgo2::kFormatRaw16: d.peak = rawPeak(goldenLargest); break;
        case vualgo2::kFormatP010: d.peak = 1023; break;
        default: d.peak = 255; break;
    }
    d.identical = d.maxDifference == 0;
    if (d.identical || samples == 0) return d;
    d.meanDifference = static_cast<double>(sumAbs) / static_cast<double>(samples);
    d.box = PixelBox{minX, minY, endX - minX, endY - minY};
    if (d.peak > 0) {
        const double mse = static_cast<double>(sumSquares) / static_cast<double>(samples);
        d.psnrDb = 10.0 * std::log10(double(d.peak) * double(d.peak) / mse);
    }
    return d;
}

DifferenceGrid differenceGrid(const ImageGeometry& g, std::string_view golden, std::string_view fresh,
                              uint32_t factor) {
    const uint32_t k = std::max(1u, factor);
    DifferenceGrid grid;
    grid.width = (g.width + k - 1) / k;
    grid.height = (g.height + k - 1) / k;
    grid.values.assign(size_t{grid.width} * grid.height, 0);
    forEachSample(g, golden, fresh, [&](uint32_t a, uint32_t b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const uint32_t diff = a > b ? a - b : b - a;
        if (diff == 0) return;
        const auto value = static_cast<uint16_t>(std::min<uint32_t>(diff, 65535));
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                uint16_t& cell = grid.values[size_t{y / k} * grid.width + x / k];
                cell = std::max(cell, value);
            }
    });
    return grid;
}

}  // namespace pelta::host
