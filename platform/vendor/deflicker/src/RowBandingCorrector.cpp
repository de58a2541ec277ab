#include "RowBandingCorrector.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "RowRipple.h"

namespace deflicker {

namespace {

// A row whose reference mean lies less than this far above black carries too little signal for a
// ratio; it keeps gain 1.
constexpr double kMinRowMeanDn = 1.0;
// Half-width of the smoothing of the banding profile, in rows. Flicker banding spans tens to
// thousands of rows per period, so three rows keep it intact while damping row noise.
constexpr int kSmoothRadius = 1;
constexpr double kNotProcessedScore = 4000.0;
constexpr double kMaxProcessedScore = 3998.0;
// Remaining ripple (RMS of the log row profile) at which the score reaches half of its range: a
// sinusoidal banding of about 3 % amplitude. Clearly visible banding starts there.
constexpr double kRippleAtHalfScore = 0.02;

const uint16_t* rowOf(const uint16_t* base, size_t strideBytes, int y) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const unsigned char*>(base) + strideBytes * y);
}
uint16_t* rowOf(uint16_t* base, size_t strideBytes, int y) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(base) + strideBytes * y);
}

// Sum of the samples above black. Widths are limited to 65536, so a row sum fits 32 bits.
uint32_t rowSignal(const uint16_t* row, int width, int black) {
    uint32_t sum = 0;
    for (int x = 0; x < width; ++x) {
        int v = static_cast<int>(row[x]) - black;
        sum += static_cast<uint32_t>(v > 0 ? v : 0);
    }
    return sum;
}

}  // namespace

CorrectionResult correctRowBanding(uint16_t* target, const uint16_t* reference, const FrameGeometry& g) {
    CorrectionResult result;
    const size_t rows = static_cast<size_t>(g.height);
    std::vector<uint32_t> targetSignal(rows);
    std::vector<uint32_t> referenceSignal(rows);
    std::vector<char> valid(rows, 0);

    const double minRowSignal = kMinRowMeanDn * g.width;
    double totalTarget = 0.0;
    double totalReference = 0.0;
    for (int y = 0; y < g.height; ++y) {
        targetSignal[y] = rowSignal(rowOf(target, g.strideBytes, y), g.width, g.blackLevel);
        referenceSignal[y] = rowSignal(rowOf(reference, g.strideBytes, y), g.width, g.blackLevel);
        if (referenceSignal[y] >= minRowSignal && targetSignal[y] > 0) {
            valid[y] = 1;
            totalTarget += targetSignal[y];
            totalReference += referenceSignal[y];
        }
    }
    if (totalTarget <= 0.0 || totalReference <= 0.0) return result;
    result.processed = true;

    // The banding profile, then smoothed over neighbouring valid rows.
    const double global = totalTarget / totalReference;
    std::vector<double> profile(rows, 1.0);
    for (size_t y = 0; y < rows; ++y)
        if (valid[y]) profile[y] = (static_cast<double>(targetSignal[y]) / referenceSignal[y]) / global;
    std::vector<float> gain(rows, 1.0f);
    for (int y = 0; y < g.height; ++y) {
        if (!valid[y]) continue;
        double sum = 0.0;
        int count = 0;
        for (int k = std::max(0, y - kSmoothRadius); k <= std::min(g.height - 1, y + kSmoothRadius); ++k) {
            if (!valid[k]) continue;
            sum += profile[k];
            ++count;
        }
        double smooth = sum / count;
        if (smooth > 0.0) gain[y] = static_cast<float>(1.0 / smooth);
    }

    // Divide the profile out. Samples at or below black and saturated samples carry no usable
    // level and stay as they are.
    const int black = g.blackLevel;
    const int white = g.whiteLevel;
    for (int y = 0; y < g.height; ++y) {
        uint16_t* row = rowOf(target, g.strideBytes, y);
        const float rowGain = gain[y];
        if (rowGain != 1.0f) {
            ++result.correctedRows;
            for (int x = 0; x < g.width; ++x) {
                const int t = row[x];
                if (t <= black || t >= white) continue;
                // A row whose reference is far brighter can carry a gain of billions: clip at white
                // before converting, as a level beyond the int range cannot be converted.
                const float scaled = static_cast<float>(t - black) * rowGain + 0.5f;
                row[x] = static_cast<uint16_t>(scaled >= static_cast<float>(white - black)
                                                   ? white
                                                   : static_cast<int>(scaled) + black);
            }
        }
    }
    result.remainingRipple = measureRowRipple(target, g);
    return result;
}

double effectScore(const CorrectionResult& result) {
    if (!result.processed) return kNotProcessedScore;
    if (!result.remainingRipple) return kMaxProcessedScore;
    const double ripple = *result.remainingRipple;
    return kMaxProcessedScore * ripple / (ripple + kRippleAtHalfScore);
}

}  // namespace deflicker
