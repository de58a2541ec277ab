/*
 * Turns fuzzer bytes into image buffers and metadata containers. An image is built in steps that
 * depend on each other: size, stride and scanline give the plane sizes, these give the heap
 * blocks, and only then are the contents and the stated capacity chosen. Every choice is drawn
 * from the same provider, so adding, removing or reordering a draw changes what all later draws of
 * an existing input mean.
 */
#include "FuzzBuffers.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "VuDebug.h"

namespace gainmap_fuzz {

// The input spent does not grow with size: the longest case takes its choices and at most 64 tile
// bytes, which leaves data for later draws even when the image is large.
void fillPattern(FuzzedDataProvider& fdp, uint8_t* data, size_t size) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: std::memset(data, 0, size); break;
        case 1: std::memset(data, 0xFF, size); break;
        case 2: {
            const uint8_t step = fdp.ConsumeIntegral<uint8_t>();
            const uint8_t start = fdp.ConsumeIntegral<uint8_t>();
            // The cast wraps modulo 256: start 250 and step 3 give 250, 253, 0, 3. A step of 0
            // gives a flat plane.
            for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(start + step * i);
            break;
        }
        case 3: {
            // The shifts and xors below map zero to zero, so a zero seed would fill the block with
            // zeros. Setting the low bit rules that out.
            uint32_t state = fdp.ConsumeIntegral<uint32_t>() | 1u;
            for (size_t i = 0; i < size; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                data[i] = static_cast<uint8_t>(state >> 24);
            }
            break;
        }
        default: {
            // A short run of the input's own bytes, repeated: the fuzzer steers sample values.
            const std::vector<uint8_t> tile = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(1, 64));
            // ConsumeBytes returns fewer bytes than asked once the input runs out, possibly none,
            // and the modulo below would then divide by zero.
            if (tile.empty()) {
                std::memset(data, 0x80, size);
                break;
            }
            for (size_t i = 0; i < size; ++i) data[i] = tile[i % tile.size()];
            break;
        }
    }
}

uint32_t bytesPerSample(uint32_t format) {
    return (format == vualgo2::kFormatP010 || format == vualgo2::kFormatRaw16) ? 2 : 1;
}

namespace {

// The two-plane formats hold luma and then interleaved chroma. Any other code, unknown ones
// included, counts as one plane.
uint32_t planesOf(uint32_t format) {
    switch (format) {
        case vualgo2::kFormatNv21:
        case vualgo2::kFormatYuv420:
        case vualgo2::kFormatP010: return 2;
        default: return 1;
    }
}

// The result is in bytes. For width 5 and 2 bytes per sample, natural is 10, the aligned case
// gives 64 and the even-width case 12.
uint32_t pickStride(FuzzedDataProvider& fdp, uint32_t width, uint32_t bps, const GeometryLimits& limits) {
    const uint32_t natural = width * bps;
    switch (fdp.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: return natural;
        case 1: return natural + fdp.ConsumeIntegralInRange<uint32_t>(0, limits.maxStridePadding) * bps;
        // Rounds up to a multiple of 64, so 100 becomes 128. The lower bound matters for width 0,
        // which would otherwise get stride 0.
        case 2: return std::max<uint32_t>((natural + 63) / 64 * 64, 64);
        case 3: return (width + (width & 1)) * bps;  // room for the last chroma pair of an odd width
        // May be narrower than a row, even 0, and need not be a whole number of 16-bit samples.
        default: return fdp.ConsumeIntegralInRange<uint32_t>(0, natural + limits.maxStridePadding);
    }
}

}  // namespace

// Expects a fresh image: blocks are appended, and plane entries beyond the chosen count are not
// written.
void buildImageOfSize(FuzzedDataProvider& fdp, uint32_t format, uint32_t width, uint32_t height,
                      const GeometryLimits& limits, FuzzImage& image) {
    vualgo2::ImageParams& p = image.params;
    p.format = format;
    p.width = width;
    p.height = height;
    const uint32_t bps = bytesPerSample(format);
    p.stride = pickStride(fdp, width, bps, limits);
    switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: p.scanline = 0; break;  // "as many rows as the height"
        case 1: p.scanline = height; break;
        default: p.scanline = height + fdp.ConsumeIntegralInRange<uint32_t>(0, limits.maxExtraRows); break;
    }
    const size_t rows0 = p.scanline != 0 ? p.scanline : height;
    // Rounded up so that an odd last luma row still has its chroma row: 5 rows give 3.
    const size_t rows1 = (rows0 + 1) / 2;

    // Mostly the planes the format has; sometimes fewer or more, as a broken producer might say.
    const uint32_t needed = planesOf(format);
    p.numberOfPlanes = fdp.ConsumeProbability<float>() < 0.85f ? needed : fdp.ConsumeIntegralInRange<uint32_t>(0, 3);
    const uint32_t planes = std::min<uint32_t>(p.numberOfPlanes, 3);
    size_t planeSize[3] = {0, 0, 0};
    // The cast makes the product size_t wide. Stride 64 with 5 rows gives 320 bytes for plane 0
    // and 192 for each further plane, so two planes total 512.
    for (uint32_t i = 0; i < planes; ++i) planeSize[i] = static_cast<size_t>(p.stride) * (i == 0 ? rows0 : rows1);
    size_t total = 0;
    for (uint32_t i = 0; i < planes; ++i) total += planeSize[i];
    p.planeBytes = total;

    const bool together = fdp.ConsumeBool();
    if (together) {
        // A total of 0, from no planes, no rows or stride 0, still gets a block, so back() is
        // valid below.
        image.blocks.push_back(std::make_unique<ExactBlock>(total));
        uint8_t* base = image.blocks.back()->data();
        size_t offset = 0;
        for (uint32_t i = 0; i < planes; ++i) {
            p.plane[i] = base + offset;
            offset += planeSize[i];
        }
        fillPattern(fdp, base, total);
        // The capacity the host states: the whole block, unknown, or less than the block holds.
        switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: p.bufferSize = static_cast<uint32_t>(total); break;
            case 1: p.bufferSize = 0; break;
            default: p.bufferSize = fdp.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(total)); break;
        }
    } else {
        for (uint32_t i = 0; i < planes; ++i) {
            image.blocks.push_back(std::make_unique<ExactBlock>(planeSize[i]));
            p.plane[i] = image.blocks.back()->data();
            fillPattern(fdp, p.plane[i], planeSize[i]);
        }
        // Separate planes: the capacity is unknown, or no more than the first plane holds.
        p.bufferSize = fdp.ConsumeBool() ? 0 : fdp.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(planeSize[0]));
    }
    // A plane the descriptor counts may still be missing.
    if (planes >= 2 && fdp.ConsumeProbability<float>() < 0.05f) p.plane[1] = nullptr;
    // 0, the record's default, is a valid file descriptor, while -1 marks these planes as plain
    // heap memory.
    for (uint32_t i = 0; i < planes; ++i) p.fd[i] = -1;
}

// Separate statements fix the order of the two draws, which function arguments would not. Either
// side may be 0.
void buildImage(FuzzedDataProvider& fdp, uint32_t format, const GeometryLimits& limits, FuzzImage& image) {
    const uint32_t width = fdp.ConsumeIntegralInRange<uint32_t>(0, limits.maxWidth);
    const uint32_t height = fdp.ConsumeIntegralInRange<uint32_t>(0, limits.maxHeight);
    buildImageOfSize(fdp, format, width, height, limits, image);
}

uint32_t pickFormat(FuzzedDataProvider& fdp) {
    static constexpr uint32_t kFormats[] = {vualgo2::kFormatNv21,  vualgo2::kFormatYuv420, vualgo2::kFormatP010,
                                            vualgo2::kFormatRaw16, vualgo2::kFormatY8,     vualgo2::kFormatBlob};
    if (fdp.ConsumeProbability<float>() < 0.05f) return fdp.ConsumeIntegral<uint32_t>();
    return fdp.PickValueInArray(kFormats);
}

// Five of the eight cases give the small range, which needs smallMin <= smallMax. With the input
// used up the draw is 0, so the result is INT32_MIN.
int32_t smallOrExtremeInt(FuzzedDataProvider& fdp, int32_t smallMin, int32_t smallMax) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return std::numeric_limits<int32_t>::min();
        case 1: return std::numeric_limits<int32_t>::max();
        case 2: return fdp.ConsumeIntegral<int32_t>();
        default: return fdp.ConsumeIntegralInRange<int32_t>(smallMin, smallMax);
    }
}

namespace {

// The item type selects the update overload, and with it the type the container checks against the
// tag.
template <typename T>
void putEntry(VuMetadata& m, uint32_t tag, const std::vector<T>& values) {
    m.update(tag, values.data(), values.size());  // a refused type simply leaves the entry missing
}

}  // namespace

std::shared_ptr<VuMetadata> fuzzedMetadata(FuzzedDataProvider& fdp, std::initializer_list<const char*> names) {
    auto m = std::make_shared<VuMetadata>();
    for (const char* name : names) {
        if (!fdp.ConsumeBool()) continue;
        uint32_t tag = 0;
        // A name without a known tag is skipped before its count and type are drawn, so it costs
        // only the presence choice.
        if (VuMetadata::getTagFromName(name, &tag) != 0) continue;
        // A count of 0 still calls update, with an empty vector, which is a different case from
        // never setting the entry.
        const size_t count = fdp.ConsumeIntegralInRange<size_t>(0, 8);
        switch (fdp.ConsumeIntegralInRange<int>(0, 5)) {
            case 0: {
                std::vector<uint8_t> v(count);
                for (auto& x : v) x = fdp.ConsumeIntegral<uint8_t>();
                putEntry(*m, tag, v);
                break;
            }
            case 1: {
                std::vector<int32_t> v(count);
                for (auto& x : v) x = smallOrExtremeInt(fdp, -8, 300);
                putEntry(*m, tag, v);
                break;
            }
            case 2: {
                std::vector<float> v(count);
                for (auto& x : v) {
                    // NaN and infinity come up in one case of four each, because code that
                    // converts metadata floats to int must treat them apart.
                    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
                        case 0: x = std::numeric_limits<float>::quiet_NaN(); break;
                        case 1: x = std::numeric_limits<float>::infinity(); break;
                        default: x = fdp.ConsumeFloatingPointInRange<float>(-16.0f, 16.0f); break;
                    }
                }
                putEntry(*m, tag, v);
                break;
            }
            case 3: {
                std::vector<int64_t> v(count);
                for (auto& x : v) x = fdp.ConsumeIntegral<int64_t>();
                putEntry(*m, tag, v);
                break;
            }
            case 4: {
                std::vector<double> v(count);
                for (auto& x : v) x = fdp.ConsumeFloatingPoint<double>();
                putEntry(*m, tag, v);
                break;
            }
            default: {
                std::vector<camera_metadata_rational_t> v(count);
                // A braced list is evaluated left to right, so the numerator is drawn first. The
                // denominator may be 0.
                for (auto& x : v) x = {fdp.ConsumeIntegral<int32_t>(), fdp.ConsumeIntegral<int32_t>()};
                putEntry(*m, tag, v);
                break;
            }
        }
    }
    return m;
}

void silencePluginLog() {
    // An empty mask leaves no log group enabled. The variable is global, so this holds for the
    // whole process, while the priority level and the host log mask stay as they were.
    vudebug::gVuCamLogGroup = 0;
}

}  // namespace gainmap_fuzz
