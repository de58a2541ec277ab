/*
 * Two independent reference computations in scalar code. The MaxRGB map shifts each luma sample by
 * an offset derived from its chroma pair, with positions past the input clamped to its edge. The
 * RAW map reduces each 2 x 2 quad to a weighted luminance, puts it through a log curve and stores
 * it at a scaled position. Both write only map pixels, so row padding keeps its contents.
 */
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapPathLiterals.h"

#include <algorithm>
#include <cmath>

namespace gainmap_test {

// Coefficients are scaled by 256. For u 128, v 255: r = 45593 is the largest, p = 178, q = 87 / 3
// = 29, and the offset is 103. Rounding differs by step and must stay so: the shifts round down,
// the division by 3 towards zero. For u 0, v 128, p = 44 and q = -61, and -17 >> 1 gives -9.
int literalMaxRgbOffset(int u, int v) {
    const int32_t uc = u - 128;
    const int32_t vc = v - 128;
    const int32_t r = 359 * vc;
    const int32_t g = -88 * uc - 183 * vc;
    const int32_t b = 454 * uc;
    const int32_t m = std::max({r, g, b});
    const int32_t p = m >= 1 ? (m >> 8) : 0;
    const int32_t q = ((r + g + b) >> 8) / 3;
    return (p + q) >> 1;
}

namespace {

// The sum is clamped as an int before narrowing, so 250 + 103 gives 255 instead of wrapping.
uint8_t shift(uint8_t luma, int delta) { return static_cast<uint8_t>(std::min(std::max(luma + delta, 0), 255)); }

// Offset of the pair at byte `at` of chroma row `chromaRow`, with the kernel's edge rule.
int offsetAt(const vualgo2::gainmap::PlaneView<uint8_t>& luma, const uint8_t* chroma, size_t chromaPitch,
             bool uFirst, size_t chromaRow, size_t at) {
    // No whole pair fits, so the offset is that of grey; this also keeps width - 2 from wrapping
    // below zero.
    if (luma.width < 2) return 0;
    // The last pair inside the chroma row: an odd width's last column has its own pair only when
    // the row pitch holds its second byte.
    size_t lastPair = luma.width - 2;
    if (luma.width % 2 == 1) lastPair = chromaPitch >= luma.width + 1 ? luma.width - 1 : luma.width - 3;
    // The clamp also keeps the read on a pair's first byte: a column limited to width - 1 is odd
    // when the width is even, and is pulled back to width - 2.
    const uint8_t* pair = chroma + chromaRow * chromaPitch + std::min(at, lastPair);
    return uFirst ? literalMaxRgbOffset(pair[0], pair[1]) : literalMaxRgbOffset(pair[1], pair[0]);
}

}  // namespace

void literalMaxRgbMap(const vualgo2::gainmap::PlaneView<uint8_t>& luma, const uint8_t* chroma, size_t chromaPitch,
                      bool uFirst, const vualgo2::gainmap::MapView& out) {
    if (luma.width == 0 || luma.height == 0) return;
    if (luma.width == out.width && luma.height == out.height) {
        for (size_t i = 0; i < luma.height; ++i) {
            for (size_t x = 0; x < luma.width; x += 2) {
                const int delta = offsetAt(luma, chroma, chromaPitch, uFirst, i / 2, x);
                out.data[i * out.pitch + x] = shift(luma.data[i * luma.pitch + x], delta);
                if (x + 1 < luma.width) out.data[i * out.pitch + x + 1] = shift(luma.data[i * luma.pitch + x + 1], delta);
            }
        }
        return;
    }
    // The factor comes from the widths alone and serves the rows too: 40 x 10 into 20 x 9 gives 2,
    // and map rows 5 to 8 all repeat source row 9. A map wider than the input gives 0.
    const size_t s = out.width != 0 ? luma.width / out.width : 0;
    for (size_t k = 0; k < out.height; ++k) {
        const size_t row = std::min(k * s, luma.height - 1);
        for (size_t j = 0; j < out.width; j += 2) {
            const size_t column = std::min(j * s, luma.width - 1);
            const int delta = offsetAt(luma, chroma, chromaPitch, uFirst, row / 2, column);
            out.data[k * out.pitch + j] = shift(luma.data[row * luma.pitch + column], delta);
            // The second pixel takes the neighbouring luma column, not the one s further on: at
            // factor 4, map columns 0 to 3 read source columns 0, 1, 8 and 9.
            if (j + 1 < out.width)
                out.data[k * out.pitch + j + 1] =
                    shift(luma.data[row * luma.pitch + std::min(column + 1, luma.width - 1)], delta);
        }
    }
}

void literalRawMap(const uint16_t* raw, unsigned width, unsigned height, int left, int top, int cropWidth,
                   int cropHeight, int arrangement, uint8_t* map, unsigned mapStride, int scale, unsigned mapWidth,
                   unsigned mapRows) {
    // Rounds down to even, for negatives too (-5 becomes -6), so every quad starts on the same
    // Bayer phase.
    const int64_t x0 = left & ~1;
    const int64_t y0 = top & ~1;
    for (int64_t r = y0; r < y0 + cropHeight; r += 2) {
        for (int64_t c = x0; c < x0 + cropWidth; c += 2) {
            if (r < 0 || c < 0 || r + 1 >= static_cast<int64_t>(height) || c + 1 >= static_cast<int64_t>(width))
                continue;
            const uint16_t samples[4] = {raw[r * width + c], raw[r * width + c + 1], raw[(r + 1) * width + c],
                                         raw[(r + 1) * width + c + 1]};
            unsigned reduced[4];
            for (int i = 0; i < 4; ++i) {
                const int v = samples[i];
                // The mask wraps rather than saturates: 17344 reduces to 255, but 17408 to 0.
                reduced[i] = v > 1024 ? static_cast<unsigned>((v - 1024) >> 6) & 0xFF : 0;
            }
            unsigned others = 0, blue = 0;
            for (int i = 0; i < 4; ++i) {
                // arrangement is the blue sample's index in the order top left, top right, bottom
                // left, bottom right.
                if (i == arrangement)
                    blue = reduced[i];
                else
                    others += reduced[i];
            }
            // The weights add up to 257, so four samples of 255 give 256 and need the clamp.
            const unsigned luminance = std::min((76 * others + 29 * blue + 128) >> 8, 255u);
            const float t = std::log2f(static_cast<float>(luminance) * 4.0f / 255.0f + 1.0f);
            // Full luminance gives log2(5), which this divisor maps to 1; luminance 51 ends up as
            // 93. Dividing in double and then rounding to float is part of the exact result.
            const float u = static_cast<float>(static_cast<double>(t) / 2.321928094887362);
            const float value = u * 255.0f;
            const int64_t mapRow = scale > 0 ? (r - y0) / scale : 0;
            const int64_t mapCol = scale > 0 ? (c - x0) / scale : 0;
            if (mapRow >= mapRows || mapCol >= mapWidth) continue;
            // Later quads overwrite earlier ones: at scale 4 four quads share a pixel and the
            // bottom right one stays, so the loop order matters.
            map[mapRow * mapStride + mapCol] = static_cast<uint8_t>(static_cast<int>(value));
        }
    }
}

}  // namespace gainmap_test
