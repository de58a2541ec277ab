#include "RowBandingCorrector.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "BandingPeriod.h"
#include "PeriodicFit.h"
#include "RowStatistics.h"

namespace deflicker {

namespace {

constexpr int kMinPairs = 16;             // fewer row pairs give no usable profile
constexpr double kMinPeriodRows = 16.0;   // shorter banding would need a light far above 120 Hz
constexpr double kMinStripShare = 0.25;   // a strip-row with fewer usable samples is left out
// Banding below this amplitude (0.6 % of the level) is left alone: it is below what shows in a
// picture, and correcting it would only add the estimate's own error.
constexpr double kMinAmplitude = 0.006;
// The periodic part a scene can put into a frame's own row levels (see below).
constexpr double kSceneAmplitude = 0.025;
// Banding must also stand this many standard errors above the fits' noise.
constexpr double kMinSignificance = 6.0;
constexpr float kMinGain = 0.5f;
constexpr float kMaxGain = 2.0f;
constexpr double kNotProcessedScore = 4000.0;
constexpr double kMaxProcessedScore = 3998.0;
// Removed amplitude at which the score reaches half its range: clearly visible banding.
constexpr double kAmplitudeAtHalfScore = 0.02;

uint16_t* rowOf(uint16_t* base, size_t strideBytes, int y) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<unsigned char*>(base) + strideBytes * y);
}

enum class Profile { Target, Reference, Ratio };

// The log level of one strip-row for `which`, or false when too few samples were usable.
bool logLevel(const RowStatistics& s, Profile which, size_t at, uint32_t minCount, double* level) {
    switch (which) {
        case Profile::Target:
            if (s.targetCount[at] < minCount || s.targetSum[at] == 0) return false;
            *level = std::log(static_cast<double>(s.targetSum[at]) / s.targetCount[at]);
            return true;
        case Profile::Reference:
            if (s.referenceCount[at] < minCount || s.referenceSum[at] == 0) return false;
            *level = std::log(static_cast<double>(s.referenceSum[at]) / s.referenceCount[at]);
            return true;
        case Profile::Ratio: break;
    }
    if (s.bothCount[at] < minCount || s.bothTargetSum[at] == 0 || s.bothReferenceSum[at] == 0) return false;
    *level = std::log(static_cast<double>(s.bothTargetSum[at]) / static_cast<double>(s.bothReferenceSum[at]));
    return true;
}

double middle(std::vector<double>& v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    double m = v[mid];
    if (v.size() % 2 == 0) m = 0.5 * (m + *std::max_element(v.begin(), v.begin() + mid));
    return m;
}

// The median over strips of the strips' levels, per row pair, once every strip-row has been
// brought to the others' level: usable samples have different means in different strips.
std::vector<double> medianOverStrips(const std::vector<std::vector<double>>& level,
                                     const std::vector<std::vector<char>>& usable, size_t needed,
                                     std::vector<char>& valid) {
    const size_t n = valid.size();
    std::vector<double> profile(n, 0.0);
    std::vector<double> values;
    for (size_t g = 0; g < n; ++g) {
        values.clear();
        for (size_t k = 0; k < level.size(); ++k)
            if (usable[k][g]) values.push_back(level[k][g]);
        valid[g] = values.size() >= needed;
        if (valid[g]) profile[g] = middle(values);
    }
    return profile;
}

// Per row pair, the median over strips of each strip's level, each strip first brought to the
// others': structure confined to some strips (a lamp, an object) drops out, while banding and a
// step across the whole width (a horizon) span them all and stay, for the fit's running median to
// follow the step. A strip's offset is its mean difference from the first median over one period
// around the row: that difference holds no banding, and follows how the strip's own scene drifts.
void stripMedianProfile(const RowStatistics& s, Profile which, double period, std::vector<double>& profile,
                        std::vector<char>& valid) {
    const size_t n = static_cast<size_t>(s.pairs);
    std::vector<std::vector<double>> level(s.strips, std::vector<double>(n, 0.0));
    std::vector<std::vector<char>> usable(s.strips, std::vector<char>(n, 0));
    std::vector<double> values;
    for (int k = 0; k < s.strips; ++k) {
        const uint32_t minCount = std::max<uint32_t>(4, static_cast<uint32_t>(kMinStripShare * s.stripSamples[k]));
        values.clear();
        for (size_t g = 0; g < n; ++g) {
            usable[k][g] = logLevel(s, which, static_cast<size_t>(k) * n + g, minCount, &level[k][g]);
            if (usable[k][g]) values.push_back(level[k][g]);
        }
        if (values.empty()) continue;
        const double offset = middle(values);
        for (size_t g = 0; g < n; ++g) level[k][g] -= offset;
    }
    const size_t needed = static_cast<size_t>(std::max(1, (s.strips + 1) / 2));
    valid.assign(n, 0);
    const std::vector<double> first = medianOverStrips(level, usable, needed, valid);

    const int half = std::max(1, static_cast<int>(0.5 * period));
    std::vector<double> sum(n + 1);
    std::vector<double> count(n + 1);
    for (int k = 0; k < s.strips; ++k) {
        sum[0] = count[0] = 0.0;
        for (size_t g = 0; g < n; ++g) {
            const bool both = usable[k][g] && valid[g];
            sum[g + 1] = sum[g] + (both ? level[k][g] - first[g] : 0.0);
            count[g + 1] = count[g] + (both ? 1.0 : 0.0);
        }
        for (size_t g = 0; g < n; ++g) {
            const size_t lo = g > static_cast<size_t>(half) ? g - half : 0;
            const size_t hi = std::min(n, g + half + 1);
            const double c = count[hi] - count[lo];
            if (c > 0.0) level[k][g] -= (sum[hi] - sum[lo]) / c;
        }
    }
    profile = medianOverStrips(level, usable, needed, valid);
}

std::vector<float> rowGains(const PeriodicComponent& banding, double period, int pairStep, int height) {
    // Profile entry j stands at [j, j + 1) in the fit, but its pair (j pairStep) covers rows
    // [2 j pairStep, 2 j pairStep + 2), centred on row 2 j pairStep + 1: row y's centre y + 0.5
    // lies at (y + 0.5 - 1) / (2 pairStep) + 0.5 in the fit's units.
    std::vector<double> model(height);
    double mean = 0.0;
    for (int y = 0; y < height; ++y) {
        model[y] = evaluate(banding, period, (y - 0.5) / (2.0 * pairStep) + 0.5);
        mean += std::exp(model[y]);
    }
    // Banding leaves the average level of a period as it is: keep the frame's level.
    const double offset = std::log(mean / height);
    std::vector<float> gain(height);
    for (int y = 0; y < height; ++y)
        gain[y] = std::clamp(static_cast<float>(std::exp(offset - model[y])), kMinGain, kMaxGain);
    return gain;
}

int applyGains(uint16_t* target, const FrameGeometry& g, const std::vector<float>& gain) {
    const int black = g.blackLevel;
    const int white = g.whiteLevel;
    const float range = static_cast<float>(white - black);
    int corrected = 0;
    for (int y = 0; y < g.height; ++y) {
        const float rowGain = gain[y];
        if (rowGain == 1.0f) continue;
        ++corrected;
        uint16_t* row = rowOf(target, g.strideBytes, y);
        for (int x = 0; x < g.width; ++x) {
            const int t = row[x];
            // Clipped at white before the conversion, as a level beyond the int range cannot be
            // converted; computed for every sample and selected, so that the loop vectorises.
            const float scaled = std::min(static_cast<float>(t - black) * rowGain + 0.5f, range);
            const int level = static_cast<int>(scaled) + black;
            // Black and saturated samples carry no level to correct.
            row[x] = static_cast<uint16_t>(t <= black || t >= white ? t : level);
        }
    }
    return corrected;
}

}  // namespace

CorrectionResult correctRowBanding(uint16_t* target, const uint16_t* reference, const FrameGeometry& g) {
    CorrectionResult result;
    const RowStatistics s = gatherRowStatistics(target, reference, g);
    if (s.pairs < kMinPairs) return result;

    // Whole-width profiles for the period search.
    const size_t n = static_cast<size_t>(s.pairs);
    std::vector<double> targetLevel(n, 0.0);
    std::vector<double> referenceLevel(n, 0.0);
    std::vector<double> ratio(n, 0.0);
    std::vector<char> valid(n, 0);
    uint32_t rowSamples = 0;
    for (int k = 0; k < s.strips; ++k) rowSamples += s.stripSamples[k];
    const uint64_t minCount = std::max<uint64_t>(8, rowSamples / 10);
    for (size_t pair = 0; pair < n; ++pair) {
        uint64_t t = 0, tn = 0, r = 0, rn = 0, bt = 0, br = 0, bn = 0;
        for (int k = 0; k < s.strips; ++k) {
            const size_t at = static_cast<size_t>(k) * n + pair;
            t += s.targetSum[at];
            tn += s.targetCount[at];
            r += s.referenceSum[at];
            rn += s.referenceCount[at];
            bt += s.bothTargetSum[at];
            br += s.bothReferenceSum[at];
            bn += s.bothCount[at];
        }
        if (bn < minCount || tn < minCount || rn < minCount || bt == 0 || br == 0) continue;
        valid[pair] = 1;
        targetLevel[pair] = std::log(static_cast<double>(t) / static_cast<double>(tn));
        referenceLevel[pair] = std::log(static_cast<double>(r) / static_cast<double>(rn));
        ratio[pair] = std::log(static_cast<double>(bt) / static_cast<double>(br));
    }
    if (std::count(valid.begin(), valid.end(), 1) < kMinPairs) return result;
    result.processed = true;

    const double minPeriod = std::max(4.0, 0.5 * kMinPeriodRows / s.pairStep);
    std::optional<double> period = findBandingPeriod({&ratio}, valid, minPeriod);
    if (!period) period = findBandingPeriod({&targetLevel, &referenceLevel}, valid, minPeriod);
    if (!period) return result;  // nothing periodic in either frame: no banding

    PeriodicComponent fit[3];
    const Profile kinds[3] = {Profile::Target, Profile::Reference, Profile::Ratio};
    for (int i = 0; i < 3; ++i) {
        std::vector<double> profile;
        std::vector<char> profileValid;
        stripMedianProfile(s, kinds[i], *period, profile, profileValid);
        fit[i] = fitPeriodicAroundTrend(profile, profileValid, *period);
        if (!fit[i].valid) return result;
    }
    // The scene's periodic part, the same in both frames' own levels, is what limits the estimate:
    // wide objects a few periods tall leave around 1 % even after the median over strips. So a
    // frame whose own periodic part, as far as it repeats down the frame, stays below what a scene
    // can leave is taken as clean, and then
    // the ratio alone, which holds no scene, gives the target's banding: all of it when the
    // reference is the clean one, none when the target is. Only when both frames carry clear
    // banding of their own does the estimate fall back on the three parts together.
    const double targetOwn = fit[0].repeatedAmplitude;
    const double referenceOwn = fit[1].repeatedAmplitude;
    PeriodicComponent banding;
    double variance = 0.0;
    if (targetOwn <= kSceneAmplitude || referenceOwn <= kSceneAmplitude) {
        if (referenceOwn <= targetOwn) {
            banding.coefficients = fit[2].coefficients;
            variance = fit[2].scale * fit[2].scale * 2.0 / fit[2].rows;
        }
    } else {
        for (int a = 0; a < 2 * kHarmonics; ++a)
            banding.coefficients[a] =
                0.5 * (fit[0].coefficients[a] + fit[1].coefficients[a] + fit[2].coefficients[a]);
        for (const PeriodicComponent& f : fit) variance += 0.25 * f.scale * f.scale * 2.0 / f.rows;
    }
    const double standardError = std::sqrt(variance * 2 * kHarmonics);
    const double amplitude = amplitudeOf(banding);
    result.periodRows = 2.0 * s.pairStep * *period;
    if (amplitude < kMinAmplitude || amplitude < kMinSignificance * standardError) return result;

    result.correctedRows = applyGains(target, g, rowGains(banding, *period, s.pairStep, g.height));
    result.removedAmplitude = result.correctedRows > 0 ? amplitude : 0.0;
    return result;
}

double effectScore(const CorrectionResult& result) {
    if (!result.processed) return kNotProcessedScore;
    const double a = result.removedAmplitude;
    return kMaxProcessedScore * a / (a + kAmplitudeAtHalfScore);
}

}  // namespace deflicker
