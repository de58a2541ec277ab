#include "RowStatistics.h"

#include <algorithm>
#include <cmath>

namespace deflicker {

namespace {

constexpr int kStripColumns = 16;  // narrower strips leave a row pair's level to noise; wider ones let
                                   // a scene object fill half of them, and the median with it
constexpr int kMaxStrips = 32;
constexpr int kMaxPairs = 768;           // row pairs taken from a frame
constexpr int kMaxRowSamples = 2048;     // samples taken from a row

const uint16_t* rowOf(const uint16_t* base, size_t strideBytes, int y) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(base) + strideBytes * y);
}

}  // namespace

RowStatistics gatherRowStatistics(const uint16_t* target, const uint16_t* reference, const FrameGeometry& g) {
    RowStatistics s;
    const int framePairs = g.height / 2;
    s.pairStep = std::max(1, (framePairs + kMaxPairs - 1) / kMaxPairs);
    s.pairs = framePairs / s.pairStep;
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
    // The columns taken from each strip: its first ones, an even count, contiguous for speed.
    std::vector<int> stripEnd(s.strips);
    const double share = std::min(1.0, static_cast<double>(kMaxRowSamples) / g.width);
    for (int k = 0; k < s.strips; ++k) {
        const int width = edge[k + 1] - edge[k];
        const int taken = std::max(2, static_cast<int>(std::ceil(share * width / 2.0)) * 2);
        stripEnd[k] = edge[k] + std::min(width, taken);
        s.stripSamples[k] = static_cast<uint32_t>(2 * (stripEnd[k] - edge[k]));
    }

    // Usable levels: a 1/256 of the range above black, a 1/64 below white.
    const int range = g.whiteLevel - g.blackLevel;
    const uint32_t low = static_cast<uint32_t>(g.blackLevel + std::max(2, range / 256));
    const uint32_t high = static_cast<uint32_t>(g.whiteLevel - std::max(2, range / 64));
    const uint32_t black = static_cast<uint32_t>(g.blackLevel);

    for (int pair = 0; pair < s.pairs; ++pair) {
        for (int half = 0; half < 2; ++half) {
            const int y = 2 * pair * s.pairStep + half;
            const uint16_t* t = rowOf(target, g.strideBytes, y);
            const uint16_t* r = rowOf(reference, g.strideBytes, y);
            for (int k = 0; k < s.strips; ++k) {
                // 32-bit sums: a strip holds at most 65536 / 32 columns of 16-bit samples.
                uint32_t sumT = 0, sumR = 0, bothT = 0, bothR = 0;
                uint32_t nT = 0, nR = 0, nBoth = 0;
                for (int x = edge[k]; x < stripEnd[k]; ++x) {
                    const uint32_t a = t[x];
                    const uint32_t b = r[x];
                    // All-ones or zero: a sample left out adds 0, without a branch, so the loop
                    // vectorises.
                    const uint32_t useT = 0u - (static_cast<uint32_t>(a > low) & static_cast<uint32_t>(a < high));
                    const uint32_t useR = 0u - (static_cast<uint32_t>(b > low) & static_cast<uint32_t>(b < high));
                    const uint32_t both = useT & useR;
                    const uint32_t levelT = a - black;
                    const uint32_t levelR = b - black;
                    sumT += useT & levelT;
                    sumR += useR & levelR;
                    bothT += both & levelT;
                    bothR += both & levelR;
                    nT -= useT;
                    nR -= useR;
                    nBoth -= both;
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
