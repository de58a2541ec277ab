#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapPathKernels.h"

#include "GainMapPathLanes.h"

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

// Offset of the chroma pair whose first byte is pair[0], in the given byte order.
template <bool UFirst>
inline int16_t pairOffset(const uint8_t* pair) {
    return UFirst ? maxRgbOffsetOf(pair[0], pair[1]) : maxRgbOffsetOf(pair[1], pair[0]);
}

// Same size: `pairCount` chroma pairs of one chroma row moved onto the luma pairs below them, in
// one luma row or in the two rows that share the chroma row. Each offset is computed once for all
// luma samples it serves; the loop has independent iterations in 16-bit lanes and is vectorised.
template <bool UFirst, bool TwoRows>
void shiftRowsByPairs(const uint8_t* pairs, const uint8_t* src0, const uint8_t* src1, uint8_t* dst0, uint8_t* dst1,
                      size_t pairCount) {
    size_t k = 0;
    if (TwoRows) k = maxRgbTwoRowsLanes(UFirst, pairs, src0, src1, dst0, dst1, pairCount);
    for (; k < pairCount; ++k) {
        const int16_t delta = pairOffset<UFirst>(pairs + 2 * k);
        dst0[2 * k] = shiftedLuma(src0[2 * k], delta);
        dst0[2 * k + 1] = shiftedLuma(src0[2 * k + 1], delta);
        if (TwoRows) {
            dst1[2 * k] = shiftedLuma(src1[2 * k], delta);
            dst1[2 * k + 1] = shiftedLuma(src1[2 * k + 1], delta);
        }
    }
}

// Scaled: map pixels 2m and 2m + 1 of one row from source columns 2ms and 2ms + 1 and the pair at
// byte 2ms, for the `count` map pairs whose source positions all lie inside the row. Step is the
// factor s when it is known at compile time (strided loads the compiler vectorises), else 0.
template <bool UFirst, size_t Step>
void scaledRowByPairs(const uint8_t* pairs, const uint8_t* src, uint8_t* dst, size_t count, size_t s) {
    const size_t step = Step != 0 ? Step : s;
    for (size_t m = 0; m < count; ++m) {
        const size_t column = 2 * m * step;
        const int16_t delta = pairOffset<UFirst>(pairs + column);
        dst[2 * m] = shiftedLuma(src[column], delta);
        dst[2 * m + 1] = shiftedLuma(src[column + 1], delta);
    }
}

template <bool UFirst>
void maxRgbMapOrdered(const PlaneView<uint8_t>& luma, const uint8_t* chroma, size_t chromaPitch, const MapView& out) {
    // A single-column image has no second byte in its pair row; it is treated as grey.
    const bool pairs = luma.width >= 2;
    // Offset of the pair at byte `at` of the chroma row of luma row `row`, never past the last pair
    // that lies inside the chroma row. With an odd width the last column's own pair (bytes width - 1
    // and width) is used when the row pitch holds it; otherwise the last whole pair serves it.
    size_t lastPair = 0;
    if (pairs) {
        if (luma.width % 2 == 0) lastPair = luma.width - 2;
        else lastPair = chromaPitch >= luma.width + 1 ? luma.width - 1 : luma.width - 3;
    }
    auto offsetAt = [&](size_t row, size_t at) -> int16_t {
        return pairs ? pairOffset<UFirst>(chroma + (row >> 1) * chromaPitch + std::min(at, lastPair)) : int16_t{0};
    };

    if (luma.width == out.width && luma.height == out.height) {
        const size_t pairCount = luma.width / 2;
        for (size_t i = 0; i < luma.height; i += 2) {
            const uint8_t* pairRow = chroma + (i >> 1) * chromaPitch;
            const uint8_t* src0 = luma.data + i * luma.pitch;
            uint8_t* dst0 = out.data + i * out.pitch;
            const bool second = i + 1 < luma.height;
            if (second)
                shiftRowsByPairs<UFirst, true>(pairRow, src0, src0 + luma.pitch, dst0, dst0 + out.pitch, pairCount);
            else
                shiftRowsByPairs<UFirst, false>(pairRow, src0, src0, dst0, dst0, pairCount);
            // An odd width leaves one column: it takes the row's last pair and has no partner.
            if (2 * pairCount < luma.width) {
                const size_t x = 2 * pairCount;
                const int16_t delta = offsetAt(i, x);
                dst0[x] = shiftedLuma(src0[x], delta);
                if (second) dst0[out.pitch + x] = shiftedLuma(src0[luma.pitch + x], delta);
            }
        }
        return;
    }

    const size_t s = out.width != 0 ? luma.width / out.width : 0;
    // Map pairs m whose columns 2ms and 2ms + 1 (and so the pair at byte 2ms) lie inside the row,
    // up to the last whole pair of the map row: these need no clamping.
    size_t inside = 0;
    if (pairs && s != 0) inside = std::min(out.width / 2, std::min(lastPair, luma.width - 2) / (2 * s) + 1);
    for (size_t k = 0; k < out.height; ++k) {
        const size_t row = std::min(k * s, luma.height - 1);
        const uint8_t* src = luma.data + row * luma.pitch;
        const uint8_t* pairRow = chroma + (row >> 1) * chromaPitch;
        uint8_t* dst = out.data + k * out.pitch;
        if (s == 2)
            scaledRowByPairs<UFirst, 2>(pairRow, src, dst, inside, s);
        else if (s == 4)
            scaledRowByPairs<UFirst, 4>(pairRow, src, dst, inside, s);
        else
            scaledRowByPairs<UFirst, 0>(pairRow, src, dst, inside, s);
        // The rest of the row: positions past the input repeat its last column and pair.
        for (size_t j = 2 * inside; j < out.width; j += 2) {
            const size_t column = std::min(j * s, luma.width - 1);
            const int16_t delta = offsetAt(row, column);
            dst[j] = shiftedLuma(src[column], delta);
            if (j + 1 < out.width) dst[j + 1] = shiftedLuma(src[std::min(column + 1, luma.width - 1)], delta);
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

// The blue sample's position is fixed for a whole frame; each position gets its own loop. Vector
// lanes take whole vectors of quads; this loop, in 16-bit steps, the rest of the row.
template <int Blue>
void quadRow(const uint16_t* top, const uint16_t* bottom, size_t quads, uint8_t* out) {
    size_t q = rawQuadLuminanceLanes(top, bottom, quads, Blue, out);
    for (; q < quads; ++q) {
        const uint16_t s0 = rawEightBit16(top[2 * q]), s1 = rawEightBit16(top[2 * q + 1]);
        const uint16_t s2 = rawEightBit16(bottom[2 * q]), s3 = rawEightBit16(bottom[2 * q + 1]);
        const uint16_t blue = Blue == 0 ? s0 : Blue == 1 ? s1 : Blue == 2 ? s2 : s3;
        const uint16_t others = static_cast<uint16_t>(s0 + s1 + s2 + s3 - blue);
        out[q] = rawLuminance16(others, blue);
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

void rawQuadRowLogValues(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out) {
    for (size_t q = rawQuadLogValueLanes(top, bottom, quads, arrangement, out); q < quads; ++q)
        out[q] = rawLogValue(rawQuadLuminance(top[2 * q], top[2 * q + 1], bottom[2 * q], bottom[2 * q + 1], arrangement));
}

}  // namespace gainmap
}  // namespace vualgo2
