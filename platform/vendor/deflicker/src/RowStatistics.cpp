#include "RowStatistics.h"

#include <algorithm>

namespace deflicker {

namespace {

constexpr int kStripColumns = 16;  // narrower strips leave a row pair's level to noise; wider ones let
                                   // a scene object fill half of them, and the median with it
constexpr int kMaxStrips = 64;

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
    s.targetCount.assign(cells, 0);
    s.referenceSum.assign(cells, 0);
    s.referenceCount.assign(cells, 0);
    s.bothTargetSum.assign(cells, 0);
    s.bothReferenceSum.assign(cells, 0);
    s.bothCount.assign(cells, 0);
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
                uint64_t sumT = 0, sumR = 0, bothT = 0, bothR = 0;
                uint32_t nT = 0, nR = 0, nBoth = 0;
                for (int x = edge[k]; x < edge[k + 1]; ++x) {
                    const uint32_t a = t[x];
                    const uint32_t b = r[x];
                    const uint32_t useT = static_cast<uint32_t>(a > low) & static_cast<uint32_t>(a < high);
                    const uint32_t useR = static_cast<uint32_t>(b > low) & static_cast<uint32_t>(b < high);
                    const uint32_t both = useT & useR;
                    // A sample left out adds 0: the product, not a branch, keeps the loop vectorisable.
                    sumT += useT * (a - black);
                    sumR += useR * (b - black);
                    bothT += both * (a - black);
                    bothR += both * (b - black);
                    nT += useT;
                    nR += useR;
                    nBoth += both;
                }
                const size_t at = static_cast<size_t>(k) * s.pairs + pair;
                s.targetSum[at] += sumT;
                s.targetCount[at] += nT;
                s.referenceSum[at] += sumR;
                s.referenceCount[at] += nR;
                s.bothTargetSum[at] += bothT;
                s.bothReferenceSum[at] += bothR;
                s.bothCount[at] += nBoth;
            }
        }
    }
    return s;
}

}  // namespace deflicker
