#include "RowStatistics.h"

#include <algorithm>

namespace deflicker {

namespace {

constexpr int kStripColumns = 64;  // narrower strips leave a row pair's level to noise
constexpr int kMaxStrips = 16;

const uint16_t* rowOf(const uint16_t* base, size_t strideBytes, int y) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(base) + strideBytes * y);
}

}  // namespace

RowStatistics gatherRowStatistics(const uint16_t* target, const uint16_t* reference, const FrameGeometry& g) {
    RowStatistics s;
    s.pairs = g.height / 2;
    s.strips = std::clamp(g.width / kStripColumns, 1, kMaxStrips);
    const size_t cells = static_cast<size_t>(s.pairs) * s.strips;
    s.targetSum.assign(cells, 0);
    s.referenceSum.assign(cells, 0);
    s.count.assign(cells, 0);
    s.stripSamples.assign(s.strips, 0);

    const int columnPairs = g.width / 2;
    std::vector<int> edge(s.strips + 1);
    for (int k = 0; k <= s.strips; ++k) edge[k] = 2 * (k * columnPairs / s.strips);
    for (int k = 0; k < s.strips; ++k) s.stripSamples[k] = static_cast<uint32_t>(2 * (edge[k + 1] - edge[k]));

    // Usable levels: a 1/256 of the range above black, a 1/64 below white.
    const int range = g.whiteLevel - g.blackLevel;
    const uint32_t low = static_cast<uint32_t>(g.blackLevel + std::max(2, range / 256));
    const uint32_t high = static_cast<uint32_t>(g.whiteLevel - std::max(2, range / 64));
    const uint32_t black = static_cast<uint32_t>(g.blackLevel);

    for (int pair = 0; pair < s.pairs; ++pair) {
        for (int half = 0; half < 2; ++half) {
            const uint16_t* t = rowOf(target, g.strideBytes, 2 * pair + half);
            const uint16_t* r = rowOf(reference, g.strideBytes, 2 * pair + half);
            for (int k = 0; k < s.strips; ++k) {
                uint64_t sumT = 0;
                uint64_t sumR = 0;
                uint32_t n = 0;
                for (int x = edge[k]; x < edge[k + 1]; ++x) {
                    const uint32_t a = t[x];
                    const uint32_t b = r[x];
                    const uint32_t use = static_cast<uint32_t>(a > low) & static_cast<uint32_t>(a < high) &
                                         static_cast<uint32_t>(b > low) & static_cast<uint32_t>(b < high);
                    sumT += use * (a - black);
                    sumR += use * (b - black);
                    n += use;
                }
                const size_t at = static_cast<size_t>(k) * s.pairs + pair;
                s.targetSum[at] += sumT;
                s.referenceSum[at] += sumR;
                s.count[at] += n;
            }
        }
    }
    return s;
}

}  // namespace deflicker
