#include "SharpnessMeter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "NoiseFloor.h"

namespace pelta::rawhdr {

namespace {

// Positions [begin, end) of tile `index` out of `tiles` over `count` positions.
struct Span {
    int32_t begin, end;
};
Span tileSpan(int32_t index, int32_t tiles, int32_t count) {
    return {static_cast<int32_t>(int64_t{index} * count / tiles), static_cast<int32_t>(int64_t{index + 1} * count / tiles)};
}

// The window of a tile span: `share` of it, at least one position, centred.
Span window(Span tile, double share) {
    const int32_t length = tile.end - tile.begin;
    const int32_t inside = std::clamp(static_cast<int32_t>(length * share + 0.5), 1, length);
    const int32_t begin = tile.begin + (length - inside) / 2;
    return {begin, begin + inside};
}

constexpr int32_t kClipped = INT32_MIN;  // a position left out

// Bounds of the sums below. Samples are 16-bit words whatever the depth (codes beyond it are
// clipped, yet read), so a quad of four sums to at most 4 x 65535 = 262140 < 2^18. The black
// levels come from the caller as any int32; below 0 they are taken as 0, so one lies in
// [0, 2^31 - 1] and their quad sum needs 64 bits (< 2^33). A quad black at or above 262140 leaves
// every position without light above black, so capping it there changes no luminance and keeps
// a luminance, a sample sum minus that black, within +-2^18: int32 is ample for luminances,
// their sums of four (< 2^20), the steps (|step| <= 2 x 65535 < 2^18) and the changes of four
// steps (< 2^19). A squared step needs 64 bits (two of them < 2^35). A window is at most
// share x length + 1 positions each way, with share^2 x width x height <= kTargetPositions = 2^19
// and sides below 2^31 (a row of 16-bit samples must fit an int32 pitch), so share x side <= 2^25
// and a tile holds fewer than 2^19 + 2^25 + 1 < 2^26 positions: its energy stays below 2^61 and
// its level below 2^44 in uint64. A frame's windows add up to fewer than
// 2^19 + 32 x (2^25 + 1) + 1024 < 2^31 positions, within uint32.
constexpr int64_t kLargestQuad = 4 * int64_t{UINT16_MAX};

int32_t positionBlack(int32_t black) { return std::max(black, 0); }

int32_t quadBlack(const RawPlane& p) {
    int64_t sum = 0;
    for (int32_t black : p.black) sum += positionBlack(black);
    return static_cast<int32_t>(std::min(sum, kLargestQuad));
}

// The noise readings of one frame. A quarter of the differences of each kind are counted: a frame
// offers far more than a reading needs, and counting is most of the cost.
struct NoiseReadings {
    DifferenceHistogram mixed;   // change of the step over two pixels right and down: 16 samples
    DifferenceHistogram greens;  // the two greens of a diagonal: 2 samples
};

class Meter {
public:
    explicit Meter(const RawPlane& p)
        : p_(p),
          white_(static_cast<int32_t>(p.white > 0 ? std::min<uint32_t>(static_cast<uint32_t>(p.white), p.maxCode) : p.maxCode)),
          black_(quadBlack(p)),
          blacks_{positionBlack(p.black[0]), positionBlack(p.black[1]), positionBlack(p.black[2]),
                  positionBlack(p.black[3])},
          greenParity_(p.greensOnMainDiagonal ? 0 : 1) {}

    // One tile: steps at every position of its window, and the noise readings there.
    void measureWindow(Span rows, Span cols, TileStats& tile, NoiseReadings& noise) {
        const int32_t span = cols.end - cols.begin;
        for (int k = 0; k < 3; ++k) {
            steps_[k].resize(static_cast<size_t>(span));
            lums_[k].resize(static_cast<size_t>(span));
        }
        uint64_t energy = 0, level = 0;
        uint32_t positions = 0;
        for (int32_t y = rows.begin; y < rows.end; ++y) {
            const int k = (y - rows.begin) % 3;
            int32_t* stepRow = steps_[k].data();
            int32_t* lumRow = lums_[k].data();
            const uint16_t* r0 = row(y) + cols.begin;
            const uint16_t* r1 = row(y + 1) + cols.begin;
            const uint16_t* r2 = row(y + 2) + cols.begin;
            for (int32_t i = 0; i < span; ++i) {
                const int32_t a0 = r0[i], a1 = r0[i + 1], a2 = r0[i + 2];
                const int32_t b0 = r1[i], b1 = r1[i + 1], b2 = r1[i + 2];
                const int32_t c0 = r2[i], c1 = r2[i + 1];
                // A clipped sample has lost its detail (and codes beyond the depth are not samples).
                const int32_t top = std::max(std::max(std::max(a0, a1), std::max(a2, b0)),
                                             std::max(std::max(b1, b2), std::max(c0, c1)));
                const bool kept = top < white_;
                // Luminance steps to the right and downwards: each the sum of two same-colour
                // differences two pixels apart, so the black levels cancel.
                const int32_t right = (a2 + b2) - (a0 + b0);
                const int32_t down = (c0 + c1) - (a0 + a1);
                const int32_t luminance = std::max(a0 + a1 + b0 + b1 - black_, 0);
                const uint64_t squares =
                    static_cast<uint64_t>(int64_t{right} * right) + static_cast<uint64_t>(int64_t{down} * down);
                const uint64_t mask = 0u - static_cast<uint64_t>(kept);
                energy += squares & mask;
                level += static_cast<uint32_t>(luminance) & mask;
                positions += kept;
                stepRow[i] = kept ? right : kClipped;
                lumRow[i] = luminance;
            }
            // Noise is read on alternate rows, greens on the others.
            if (((y - rows.begin) & 1) == 0)
                readGreens(y, cols, row(y), row(y + 1), noise.greens);
            else if (y - rows.begin >= 2)
                readMixed(span, stepRow, lumRow, k, noise.mixed);
        }
        tile.detail = static_cast<double>(energy);
        tile.level = static_cast<double>(level);
        tile.positions = positions;
    }

private:
    const uint16_t* row(int32_t y) const {
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(p_.pixels) +
                                                 static_cast<size_t>(y) * static_cast<size_t>(p_.pitchBytes));
    }

    // The change of the step to the right over two pixels right and two down: four independent
    // steps' worth of noise, and no share of edges or ramps that run straight along either
    // direction, blurred or not.
    void readMixed(int32_t span, const int32_t* stepRow, const int32_t* lumRow, int k, DifferenceHistogram& mixed) const {
        const int32_t* upStep = steps_[(k + 1) % 3].data();  // two rows up
        const int32_t* upLum = lums_[(k + 1) % 3].data();
        for (int32_t i = 0; i + 1 < span; i += 2) {
            if (stepRow[i] == kClipped || stepRow[i + 1] == kClipped || upStep[i] == kClipped || upStep[i + 1] == kClipped)
                continue;
            const int32_t change = (upStep[i] + upStep[i + 1]) - (stepRow[i] + stepRow[i + 1]);
            const uint32_t around = static_cast<uint32_t>(upLum[i] + upLum[i + 1] + lumRow[i] + lumRow[i + 1]) / 4u;
            mixed.add(around, static_cast<uint32_t>(std::abs(change)));
        }
    }

    // Each green against the green diagonally below it: the finest same-colour difference there is,
    // which blur empties of detail first.
    void readGreens(int32_t y, Span cols, const uint16_t* r0, const uint16_t* r1, DifferenceHistogram& greens) const {
        const int32_t first = cols.begin + (((cols.begin + y) & 1) != greenParity_ ? 1 : 0);
        const int32_t k0base = (y & 1) * 2, k1base = ((y + 1) & 1) * 2;
        for (int32_t x = first; x < cols.end; x += 4) {
            const int32_t g0 = r0[x], g1 = r1[x + 1];
            if (g0 >= white_ || g1 >= white_) continue;
            // Each level above black lies in (-2^31, 65535]: in 64 bits their sum and difference
            // cannot wrap. The luminance is then below 2^18, a band the histogram has; a difference
            // beyond its largest magnitude comes only from the black levels of the two greens lying
            // that far apart, and counts as the largest.
            const int64_t v0 = int64_t{g0} - blacks_[k0base + (x & 1)];
            const int64_t v1 = int64_t{g1} - blacks_[k1base + ((x + 1) & 1)];
            const int64_t luminance = std::max<int64_t>(2 * (v0 + v1), 0);
            const int64_t magnitude =
                std::min<int64_t>(v0 > v1 ? v0 - v1 : v1 - v0, DifferenceHistogram::kLargestMagnitude);
            greens.add(static_cast<uint32_t>(luminance), static_cast<uint32_t>(magnitude));
        }
    }

    const RawPlane& p_;
    const int32_t white_;
    const int32_t black_;      // of a quad, capped at kLargestQuad
    const int32_t blacks_[4];  // per quad position, none below 0
    const int32_t greenParity_;
    // The last three rows of steps to the right and of luminance in a window.
    std::vector<int32_t> steps_[3], lums_[3];
};

}  // namespace

uint32_t SharpnessMap::positions() const {
    uint32_t n = 0;
    for (const TileStats& t : tiles) n += t.positions;
    return n;
}

SharpnessMap measureSharpness(const RawPlane& p) {
    SharpnessMap map;
    map.width = p.width;
    map.height = p.height;
    // A position needs the two pixels to its right and the two below it.
    const int32_t posX = p.width - 2;
    const int32_t posY = p.height - 2;
    if (p.pixels == nullptr || posX < 1 || posY < 1) return map;
    map.tilesX = std::min(kMaxTiles, posX);
    map.tilesY = std::min(kMaxTiles, posY);
    map.tiles.assign(static_cast<size_t>(map.tilesX) * map.tilesY, TileStats{});

    const double share = std::min(1.0, std::sqrt(kTargetPositions / (static_cast<double>(posX) * posY)));
    Meter meter(p);
    NoiseReadings readings;
    for (int32_t ty = 0; ty < map.tilesY; ++ty) {
        const Span rows = window(tileSpan(ty, map.tilesY, posY), share);
        for (int32_t tx = 0; tx < map.tilesX; ++tx)
            meter.measureWindow(rows, window(tileSpan(tx, map.tilesX, posX), share),
                                map.tiles[static_cast<size_t>(ty) * map.tilesX + tx], readings);
    }

    const NoiseLaw law = readNoiseLaw({{&readings.mixed, 16.0}, {&readings.greens, 2.0}});
    double level = 0.0;
    uint32_t positions = 0;
    for (TileStats& t : map.tiles) {
        // Two steps per position, each four samples' worth of noise at the position's level (a
        // quarter of its luminance); the law is linear, so the sums of the tile suffice.
        t.noise = 8.0 * (law.read * t.positions + law.shot * t.level / 4.0);
        level += t.level;
        positions += t.positions;
    }
    if (positions > 0) map.noiseSigma = static_cast<float>(std::sqrt(law.variance(level / (4.0 * positions))));
    return map;
}

}  // namespace pelta::rawhdr
