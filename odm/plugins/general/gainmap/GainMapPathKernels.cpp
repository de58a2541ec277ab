#include "GainMapPathKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace vualgo2 {
namespace gainmap {

void copyLuma8(const PlaneView<uint8_t>& in, const MapView& out) {
    const size_t rows = std::min(in.height, out.height);
    const size_t cols = std::min(in.width, out.width);
    if (in.pitch == out.pitch && cols == in.width && in.pitch >= in.width) {
        // Both rows have the same pitch: one copy of every row's pitch, the last row only as far
        // as the image goes, so neither plane is read or written past its last row.
        if (rows > 0) std::memcpy(out.data, in.data, (rows - 1) * in.pitch + cols);
        return;
    }
    for (size_t i = 0; i < rows; ++i) std::memcpy(out.data + i * out.pitch, in.data + i * in.pitch, cols);
}

void narrowLuma16(const PlaneView<uint16_t>& in, const MapView& out) {
    const size_t rows = std::min(in.height, out.height);
    const size_t cols = std::min(in.width, out.width);
    for (size_t i = 0; i < rows; ++i) {
        const uint16_t* src = in.data + i * in.pitch;
        uint8_t* dst = out.data + i * out.pitch;
        for (size_t x = 0; x < cols; ++x) dst[x] = static_cast<uint8_t>(src[x] >> 8);
    }
}

template <typename T>
void boxAverageLuma(const PlaneView<T>& in, const MapView& out, unsigned d, unsigned shift) {
    if (d == 0 || in.width == 0 || in.height == 0) return;
    const uint32_t area = d * d;
    for (size_t k = 0; k < out.height; ++k) {
        uint8_t* dst = out.data + k * out.pitch;
        for (size_t l = 0; l < out.width; ++l) {
            uint32_t sum = 0;
            for (size_t i = 0; i < d; ++i) {
                const size_t row = std::min(k * d + i, in.height - 1);
                const T* src = in.data + row * in.pitch;
                const size_t first = l * d;
                if (first + d <= in.width) {
                    for (size_t j = 0; j < d; ++j) sum += src[first + j];
                } else {
                    for (size_t j = 0; j < d; ++j) sum += src[std::min(first + j, in.width - 1)];
                }
            }
            dst[l] = static_cast<uint8_t>((sum / area) >> shift);
        }
    }
}

template void boxAverageLuma<uint8_t>(const PlaneView<uint8_t>&, const MapView&, unsigned, unsigned);
template void boxAverageLuma<uint16_t>(const PlaneView<uint16_t>&, const MapView&, unsigned, unsigned);

int maxRgbOffset(uint8_t u, uint8_t v) { return maxRgbOffsetOf(u, v); }

int maxRgbOffsetReference(uint8_t u, uint8_t v) {
    const int32_t uc = static_cast<int32_t>(u) - 128;
    const int32_t vc = static_cast<int32_t>(v) - 128;
    const int32_t r = 359 * vc;
    const int32_t g = -88 * uc - 183 * vc;
    const int32_t b = 454 * uc;
    const int32_t m = std::max(r, std::max(g, b));
    const int32_t p = m >= 1 ? (m >> 8) : 0;
    const int32_t q = ((r + g + b) >> 8) / 3;
    return (p + q) >> 1;
}

namespace {

// Offsets of every (first byte, second byte) pair in U-first order, built once.
const std::array<int16_t, 65536>& offsetTable() {
    static const std::array<int16_t, 65536> table = [] {
        std::array<int16_t, 65536> t{};
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; ++v)
                t[static_cast<size_t>(u << 8 | v)] =
                    static_cast<int16_t>(maxRgbOffsetReference(static_cast<uint8_t>(u), static_cast<uint8_t>(v)));
        return t;
    }();
    return table;
}

inline uint8_t shifted(uint8_t luma, int offset) {
    const int value = static_cast<int>(luma) + offset;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

}  // namespace

namespace {

template <bool UFirst>
inline int pairOffset(const std::array<int16_t, 65536>& table, const uint8_t* pair) {
    const unsigned u = UFirst ? pair[0] : pair[1];
    const unsigned v = UFirst ? pair[1] : pair[0];
    return table[u << 8 | v];
}

template <bool UFirst>
void maxRgbMapOrdered(const PlaneView<uint8_t>& luma, const uint8_t* chroma, size_t chromaPitch, const MapView& out) {
    const auto& table = offsetTable();
    // A single-column image has no second byte in its pair row; it is treated as grey.
    const bool pairs = luma.width >= 2;
    // Offset of the pair at byte `at` of the chroma row of luma row `row`, never past the last pair.
    const size_t lastPair = pairs ? luma.width - 2 : 0;
    auto offsetAt = [&](size_t row, size_t at) {
        return pairs ? pairOffset<UFirst>(table, chroma + (row >> 1) * chromaPitch + std::min(at, lastPair)) : 0;
    };

    if (luma.width == out.width && luma.height == out.height) {
        // One chroma row serves two luma rows: its offsets are looked up once, then applied to
        // both rows in a loop the compiler turns into vector code.
        const size_t pairCount = luma.width / 2;
        std::vector<int16_t> deltas(2 * pairCount + 1);
        for (size_t i = 0; i < luma.height; ++i) {
            const uint8_t* src = luma.data + i * luma.pitch;
            uint8_t* dst = out.data + i * out.pitch;
            if ((i & 1) == 0) {
                const uint8_t* pairRow = chroma + (i >> 1) * chromaPitch;
                for (size_t k = 0; k < pairCount; ++k) {
                    const int16_t d = static_cast<int16_t>(UFirst ? maxRgbOffsetOf(pairRow[2 * k], pairRow[2 * k + 1])
                                                                   : maxRgbOffsetOf(pairRow[2 * k + 1], pairRow[2 * k]));
                    deltas[2 * k] = d;
                    deltas[2 * k + 1] = d;
                }
            }
            for (size_t x = 0; x < 2 * pairCount; ++x) {
                // Luma plus offset stays within int16, which keeps eight lanes per vector.
                int16_t value = static_cast<int16_t>(src[x] + deltas[x]);
                value = value < 0 ? int16_t{0} : value;
                value = value > 255 ? int16_t{255} : value;
                dst[x] = static_cast<uint8_t>(value);
            }
            // An odd width leaves one column: it takes the row's last pair and has no partner.
            if (2 * pairCount < luma.width) dst[2 * pairCount] = shifted(src[2 * pairCount], offsetAt(i, 2 * pairCount));
        }
        return;
    }

    const size_t s = out.width != 0 ? luma.width / out.width : 0;
    for (size_t k = 0; k < out.height; ++k) {
        const size_t row = std::min(k * s, luma.height - 1);
        const uint8_t* src = luma.data + row * luma.pitch;
        uint8_t* dst = out.data + k * out.pitch;
        for (size_t j = 0; j < out.width; j += 2) {
            const size_t column = std::min(j * s, luma.width - 1);
            const int delta = offsetAt(row, column);
            dst[j] = shifted(src[column], delta);
            if (j + 1 < out.width) dst[j + 1] = shifted(src[std::min(column + 1, luma.width - 1)], delta);
        }
    }
}

}  // namespace

void maxRgbMap(const PlaneView<uint8_t>& luma, const uint8_t* chroma, size_t chromaPitch, bool uFirst,
               const MapView& out) {
    if (luma.width == 0 || luma.height == 0) return;
    if (uFirst)
        maxRgbMapOrdered<true>(luma, chroma, chromaPitch, out);
    else
        maxRgbMapOrdered<false>(luma, chroma, chromaPitch, out);
}

namespace {

std::array<uint8_t, 256> buildRawLogTable() {
    std::array<uint8_t, 256> values{};
    for (unsigned l = 0; l < 256; ++l) {
        // Single precision for the logarithm and the product, double for the division.
        const float t = std::log2f(static_cast<float>(l) * 4.0f / 255.0f + 1.0f);
        const float u = static_cast<float>(static_cast<double>(t) / 2.321928094887362);
        values[l] = static_cast<uint8_t>(static_cast<int>(u * 255.0f));
    }
    return values;
}

}  // namespace

const std::array<uint8_t, 256> kRawLogTable = buildRawLogTable();

namespace {

// The blue sample's position is fixed for a whole frame; each position gets its own loop of
// independent iterations, which the compiler vectorises.
template <int Blue>
void quadRow(const uint16_t* top, const uint16_t* bottom, size_t quads, uint8_t* out) {
    for (size_t q = 0; q < quads; ++q) {
        const unsigned s0 = rawEightBit(top[2 * q]), s1 = rawEightBit(top[2 * q + 1]);
        const unsigned s2 = rawEightBit(bottom[2 * q]), s3 = rawEightBit(bottom[2 * q + 1]);
        const unsigned blue = Blue == 0 ? s0 : Blue == 1 ? s1 : Blue == 2 ? s2 : s3;
        const unsigned others = s0 + s1 + s2 + s3 - blue;
        const unsigned l = (76 * others + 29 * blue + 128) >> 8;
        out[q] = static_cast<uint8_t>(l > 255 ? 255 : l);
    }
}

}  // namespace

void rawQuadRowLuminance(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out) {
    switch (arrangement & 3) {
        case 0: quadRow<0>(top, bottom, quads, out); break;
        case 1: quadRow<1>(top, bottom, quads, out); break;
        case 2: quadRow<2>(top, bottom, quads, out); break;
        default: quadRow<3>(top, bottom, quads, out); break;
    }
}

}  // namespace gainmap
}  // namespace vualgo2
