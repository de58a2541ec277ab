/*
 * Sums, for each tile of a Bayer frame, how far samples differ from the same colour two pixels to
 * the right and two below, along with their level above black. One pass visits a regular subset of
 * the 2 x 2 quads and adds each to exactly one tile; a quad that reaches white is left out of both
 * sums and of the count. The tiles hold plain sums, so a mean needs a division by quads, which can
 * be zero.
 */
#include "PreviousSharpnessMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace anchor_bench {

std::vector<PreviousTile> previousSharpness(const uint16_t* pixels, int32_t width, int32_t height, int32_t pitchBytes,
                                            uint32_t maxCode, const int32_t black[4], int32_t white) {
    constexpr int32_t kMaxTiles = 32;
    constexpr uint32_t kTargetQuads = 1u << 17;
    // One quad fewer than fits, because each quad also reads its right and lower neighbours: width
    // 4000 gives 1999 quads, and the last, at x = 3996, reads up to 3999.
    const int32_t quadsX = width / 2 - 1;
    const int32_t quadsY = height / 2 - 1;
    if (pixels == nullptr || quadsX < 1 || quadsY < 1) return {};
    const int32_t tilesX = std::min(kMaxTiles, quadsX);
    const int32_t tilesY = std::min(kMaxTiles, quadsY);
    std::vector<PreviousTile> tiles(static_cast<size_t>(tilesX) * tilesY);

    const double total = static_cast<double>(quadsX) * quadsY;
    // A 4000 x 3000 frame has 1999 x 1499 quads, about 22.9 times the target; the root, 4.78,
    // rounds up to a step of 5, so 400 x 300 quads are visited.
    const int32_t step = std::max(1, static_cast<int32_t>(std::ceil(std::sqrt(total / kTargetQuads))));
    // A white of zero or less means that only maxCode itself counts as saturated.
    white = white > 0 ? std::min<int32_t>(white, static_cast<int32_t>(maxCode)) : static_cast<int32_t>(maxCode);
    const auto* base = reinterpret_cast<const uint8_t*>(pixels);
    auto row = [&](int32_t y) { return reinterpret_cast<const uint16_t*>(base + static_cast<size_t>(y) * pitchBytes); };
    auto code = [&](const uint16_t* r, int32_t x) { return std::min<int32_t>(r[x], static_cast<int32_t>(maxCode)); };

    for (int32_t qy = 0; qy < quadsY; qy += step) {
        const int32_t y = 2 * qy;
        const uint16_t* rows[4] = {row(y), row(y + 1), row(y + 2), row(y + 3)};
        // The 64-bit product cannot overflow, and since qy < quadsY the result stays below tilesY.
        const int32_t tileY = static_cast<int32_t>(static_cast<int64_t>(qy) * tilesY / quadsY);
        for (int32_t qx = 0; qx < quadsX; qx += step) {
            const int32_t x = 2 * qx;
            int32_t here[4];
            bool saturated = false;
            for (int c = 0; c < 4; ++c) {
                // Bit 1 of c picks the row and bit 0 the column, so black is indexed in the same
                // order.
                here[c] = code(rows[c >> 1], x + (c & 1));
                saturated |= here[c] >= white;
            }
            if (saturated) continue;
            double gradient = 0.0;
            double level = 0.0;
            for (int c = 0; c < 4; ++c) {
                const int32_t dx = c & 1;
                const int32_t dy = c >> 1;
                const int32_t right = code(rows[dy], x + 2 + dx);
                const int32_t below = code(rows[dy + 2], x + dx);
                gradient += std::abs(right - here[c]) + std::abs(below - here[c]);
                level += std::max(here[c] - black[c], 0);
            }
            const int32_t tileX = static_cast<int32_t>(static_cast<int64_t>(qx) * tilesX / quadsX);
            PreviousTile& t = tiles[static_cast<size_t>(tileY) * tilesX + tileX];
            t.gradient += gradient;
            t.level += level;
            ++t.quads;
        }
    }
    return tiles;
}

}  // namespace anchor_bench
