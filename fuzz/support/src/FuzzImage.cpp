/*
 * Turns fuzz input into an image in three steps: draw a geometry, allocate the bytes it describes,
 * fill them with a pattern. planeBytes is the single source of sizes: the allocation, the plane
 * offsets and the descriptor's planeBytes field come from it, so they agree. Draws are arranged so
 * that an exhausted input, which reads as zeros, still yields an ordinary image.
 */
#include "FuzzImage.h"

#include <algorithm>
#include <cstring>

#include "pluginutils_testing.h"

namespace pelta::fuzz {

namespace {

// An exhausted input reads as 0; the sizes are offset so that 0 still gives a burst worth running.
uint32_t sizeFrom(FuzzedDataProvider& in, uint32_t maxValue, uint32_t usual) {
    const uint32_t v = in.ConsumeIntegralInRange<uint32_t>(0, maxValue);
    // Rotates the range instead of shifting it, so every size stays reachable: with maxValue 256
    // and usual 64, a draw of 0 gives 64 and a draw of 193 gives 0.
    return (v + usual) % (maxValue + 1);
}

// The state must not be 0, since 0 maps to itself and the noise would be constant.
uint32_t xorshift(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A triangle wave of period `period` rows between 0 and 256.
uint32_t triangle(size_t row, uint32_t period) {
    // With period 4, rows 0 to 3 have phases 0, 128, 256 and 384, giving 0, 128, 256 and 128. The
    // period must not be 0.
    const uint32_t phase = static_cast<uint32_t>(row % period) * 512u / period;
    return phase < 256 ? phase : 512 - phase;
}

}  // namespace

uint32_t bytesPerSample(uint32_t format) {
    return format == vualgo2::kFormatRaw16 || format == vualgo2::kFormatP010 ? 2 : 1;
}

size_t planeBytes(const Geometry& g, uint32_t plane) {
    // Hosts read a scanline of 0 as "as many rows as the height"; the memory follows that reading.
    const uint32_t scanline = g.scanline != 0 ? g.scanline : g.height;
    size_t rows = pelta::pluginutils::planeRows(g.format, scanline, static_cast<int>(plane));
    // Planes past the format's own count (a descriptor that claims more) are full-height.
    if (rows == 0 && static_cast<int>(plane) >= pelta::pluginutils::planeCount(g.format)) rows = scanline;
    return static_cast<size_t>(g.stride) * rows;
}

size_t layoutBytes(const Geometry& g) {
    size_t total = 0;
    // The limit of 3 must match the constructor's loop over the planes, or its offsets would run
    // past the block.
    for (uint32_t i = 0; i < g.planes && i < 3; ++i) total += planeBytes(g, i);
    return total;
}

Geometry fuzzGeometry(FuzzedDataProvider& in, const GeometryLimits& limits) {
    Geometry g;
    // The empty check comes first because size() - 1 would wrap; in that case no input is consumed
    // for the format.
    g.format = limits.formats.empty() ? vualgo2::kFormatRaw16
                                      : limits.formats[in.ConsumeIntegralInRange<size_t>(0, limits.formats.size() - 1)];
    const uint32_t bps = bytesPerSample(g.format);
    const bool loose = limits.allowLoose && in.ConsumeIntegralInRange<uint8_t>(0, 7) == 7;
    g.setPlaneBytes = in.ConsumeBool();
    if (!loose) {
        // What a host hands over: the image fits its pitch and its rows, one plane per format plane.
        g.width = sizeFrom(in, limits.maxWidth, 64);
        g.height = sizeFrom(in, limits.maxHeight, 32);
        // The pad is drawn in whole samples, so rows of 16-bit formats start on even offsets:
        // RAW16 at width 64 with maxStridePad 64 gives a stride of 128 to 192 in steps of 2.
        g.stride = g.width * bps + bps * in.ConsumeIntegralInRange<uint32_t>(0, limits.maxStridePad / bps);
        g.scanline = g.height + in.ConsumeIntegralInRange<uint32_t>(0, limits.maxScanlinePad);
        const int planes = pelta::pluginutils::planeCount(g.format);
        g.planes = planes > 0 ? static_cast<uint32_t>(planes) : 1;
    } else {
        g.width = in.ConsumeIntegralInRange<uint32_t>(0, limits.maxWidth);
        g.height = in.ConsumeIntegralInRange<uint32_t>(0, limits.maxHeight);
        g.stride = in.ConsumeIntegralInRange<uint32_t>(0, limits.maxWidth * bps + limits.maxStridePad);
        g.scanline = in.ConsumeIntegralInRange<uint32_t>(0, limits.maxHeight + limits.maxScanlinePad);
        g.planes = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    }
    return g;
}

Geometry fuzzSibling(FuzzedDataProvider& in, const Geometry& first, const GeometryLimits& limits) {
    if (in.ConsumeIntegralInRange<uint8_t>(0, 7) != 7) return first;
    // The redraw covers the whole geometry, so the format and plane count may change along with
    // size and pitch.
    return fuzzGeometry(in, limits);
}

FuzzImage::FuzzImage(const Geometry& g) : mGeometry(g) {
    mBytes = layoutBytes(g);
    // Exactly the described bytes, not one more: new[] of 0 still gives a distinct address that
    // may not be read.
    mMemory.reset(new uint8_t[mBytes]);
    std::memset(mMemory.get(), 0, mBytes);

    params.format = g.format;
    params.width = g.width;
    params.height = g.height;
    params.stride = g.stride;
    params.scanline = g.scanline;
    params.numberOfPlanes = g.planes;
    params.bufferSize = static_cast<uint32_t>(mBytes);
    size_t offset = 0;
    // Plane pointers lead into mMemory, so copies of params are valid only while this image lives.
    for (uint32_t i = 0; i < g.planes && i < 3; ++i) {
        params.plane[i] = mMemory.get() + offset;
        params.fd[i] = static_cast<int32_t>(100 + i);
        offset += planeBytes(g, i);
    }
    params.planeBytes = g.setPlaneBytes && g.planes > 0 ? planeBytes(g, 0) : 0;
}

void FuzzImage::fill(FuzzedDataProvider& in) {
    uint8_t* p = mMemory.get();
    if (mBytes == 0) return;
    const uint8_t kind = in.ConsumeIntegralInRange<uint8_t>(0, 6);
    const uint32_t bits = 10u + 2u * in.ConsumeIntegralInRange<uint32_t>(0, 3);  // 10, 12, 14 or 16
    const uint32_t mask = bits >= 16 ? 0xFFFFu : (1u << bits) - 1u;
    const bool wide = bytesPerSample(mGeometry.format) == 2;
    const size_t step = wide ? 2 : 1;
    // A stride of 0 makes every plane empty and has already returned above; the fallback just
    // keeps the divisions below defined.
    const size_t stride = mGeometry.stride != 0 ? mGeometry.stride : mBytes;
    // Setting the low bit keeps the xorshift state nonzero.
    uint32_t seed = in.ConsumeIntegral<uint32_t>() | 1u;
    const uint32_t level = in.ConsumeIntegral<uint16_t>() & mask;
    const uint32_t period = 2u + in.ConsumeIntegralInRange<uint32_t>(0, 62);
    std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 64));
    // An exhausted input returns no bytes, and the modulo in the raw pattern needs at least one.
    if (raw.empty()) raw.push_back(0);

    auto store = [&](size_t offset, uint32_t sample) {
        // An odd last byte has no room for a 16-bit sample and takes the low 8 bits instead, as
        // samples of 8-bit formats do.
        if (wide && offset + 1 < mBytes) {
            const uint16_t v = static_cast<uint16_t>(sample & mask);
            std::memcpy(p + offset, &v, 2);
        } else {
            p[offset] = static_cast<uint8_t>(sample);
        }
    };
    switch (kind) {
        case 0:
            break;  // zero from the constructor
        case 6:
            for (size_t i = 0; i < mBytes; ++i) p[i] = raw[i % raw.size()];
            break;
        default:
            for (size_t offset = 0; offset < mBytes; offset += step) {
                // Rows are counted from the start of the block, so they run on across planes,
                // which share one stride.
                const size_t row = offset / stride;
                const size_t column = (offset % stride) / step;
                uint32_t sample = 0;
                switch (kind) {
                    case 1: sample = level; break;
                    case 2: sample = static_cast<uint32_t>(column * 7 + row * 3 + level); break;
                    case 3: sample = xorshift(seed); break;
                    case 4: {
                        // Light banding: a row gain between 1/2 and 3/2 over the noisy level.
                        const uint32_t noisy = level + (xorshift(seed) & 15u);
                        // The result may exceed the mask, and store then wraps it: at 10 bits,
                        // 1023 with a gain of 384/256 becomes 1534, stored as 510.
                        sample = noisy * (128u + triangle(row, period)) / 256u;
                        break;
                    }
                    // Roughly one sample in 32 gets `level`; the rest sit at the maximum, 1023 for
                    // 10 bits or 255 in an 8-bit format.
                    case 5: sample = (xorshift(seed) & 31u) == 0 ? level : mask; break;
                }
                store(offset, sample);
            }
            break;
    }
}

}  // namespace pelta::fuzz
