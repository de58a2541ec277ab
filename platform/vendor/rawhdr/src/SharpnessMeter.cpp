#include "SharpnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelta::rawhdr {

uint32_t SharpnessMap::quads() const {
    uint32_t n = 0;
    for (const TileStats& t : tiles) n += t.quads;
    return n;
}

SharpnessMap measureSharpness(const RawPlane& p) {
    SharpnessMap map;
    map.width = p.width;
    map.height = p.height;
    // A quad needs its right and lower neighbour quads for the same-colour differences.
    const int32_t quadsX = p.width / 2 - 1;
    const int32_t quadsY = p.height / 2 - 1;
    if (p.pixels == nullptr || quadsX < 1 || quadsY < 1) return map;
    map.tilesX = std::min(kMaxTiles, quadsX);
    map.tilesY = std::min(kMaxTiles, quadsY);
    map.tiles.assign(static_cast<size_t>(map.tilesX) * map.tilesY, TileStats{});

    const double total = static_cast<double>(quadsX) * quadsY;
    const int32_t step = std::max(1, static_cast<int32_t>(std::ceil(std::sqrt(total / kTargetQuads))));
    const int32_t white = p.white > 0 ? std::min<int32_t>(p.white, static_cast<int32_t>(p.maxCode))
                                      : static_cast<int32_t>(p.maxCode);
    const auto* base = reinterpret_cast<const uint8_t*>(p.pixels);
    auto row = [&](int32_t y) { return reinterpret_cast<const uint16_t*>(base + static_cast<size_t>(y) * p.pitchBytes); };
    auto code = [&](const uint16_t* r, int32_t x) { return std::min<int32_t>(r[x], static_cast<int32_t>(p.maxCode)); };

    for (int32_t qy = 0; qy < quadsY; qy += step) {
        const int32_t y = 2 * qy;
        const uint16_t* rows[4] = {row(y), row(y + 1), row(y + 2), row(y + 3)};
        const int32_t tileY = static_cast<int32_t>(static_cast<int64_t>(qy) * map.tilesY / quadsY);
        for (int32_t qx = 0; qx < quadsX; qx += step) {
            const int32_t x = 2 * qx;
            int32_t here[4];
            bool saturated = false;
            for (int c = 0; c < 4; ++c) {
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
                level += std::max(here[c] - p.black[c], 0);
            }
            const int32_t tileX = static_cast<int32_t>(static_cast<int64_t>(qx) * map.tilesX / quadsX);
            TileStats& t = map.tiles[static_cast<size_t>(tileY) * map.tilesX + tileX];
            t.gradient += gradient;
            t.level += level;
            ++t.quads;
        }
    }
    return map;
}

}  // namespace pelta::rawhdr
