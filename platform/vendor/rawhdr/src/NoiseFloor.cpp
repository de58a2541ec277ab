#include "NoiseFloor.h"

#include <algorithm>

namespace pelta::rawhdr {
namespace {

// A band needs this many differences for a reading of its own: the count ratio near the noise's
// standard deviation is then known to a few per cent.
constexpr uint64_t kPerBand = 1000;
// Fewer differences than this in the whole frame give no reading at all.
constexpr uint64_t kPerFrame = 64;
// A scan point needs this many differences below 2 t to be read at all.
constexpr double kPerScanPoint = 64.0;
constexpr double kScanFactor = 1.0905077326652577;  // 2^(1/8): eight scan points per octave
constexpr double kLargestRatioArgument = 3.0;
// A band's reading agrees with the noise law when it lies within these factors of it.
constexpr double kAgreeBelow = 0.75, kAgreeAbove = 1.25;

// erf by its power series: plain arithmetic, so the estimate is the same bit for bit on every
// machine. For |x| <= 4.3 the cancellation between terms costs less than 1e-9.
double erfSeries(double x) {
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 200; ++n) {
        term *= -x2 / n;
        const double add = term / (2 * n + 1);
        sum += add;
        if (add < 1e-17 && add > -1e-17) break;
    }
    return sum * 1.1283791670955126;  // 2 / sqrt(pi)
}

// For a normal variable of standard deviation s and u = t / s: P(|X| < t) / P(t <= |X| < 2t).
// Rises from 1 (u -> 0) without bound; tabulated on u = 0.02 k.
struct RatioTable {
    static constexpr int kSize = 151;
    double g[kSize];
    RatioTable() {
        g[0] = 1.0;
        for (int k = 1; k < kSize; ++k) {
            const double u = 0.02 * k;
            const double inner = erfSeries(u * 0.7071067811865476), outer = erfSeries(u * 1.4142135623730951);
            g[k] = inner / (outer - inner);
        }
    }
    // u for a count ratio r; 0 when r shows no noise peak at all (r <= 1).
    double argument(double r) const {
        if (r <= 1.0) return 0.0;
        if (r >= g[kSize - 1]) return kLargestRatioArgument;
        const int k = static_cast<int>(std::upper_bound(g, g + kSize, r) - g);  // g[k - 1] <= r < g[k]
        return 0.02 * (k - 1 + (r - g[k - 1]) / (g[k] - g[k - 1]));
    }
};

const RatioTable& ratioTable() {
    static const RatioTable table;
    return table;
}

// Differences below the continuous magnitude t, the bin holding t counted in proportion.
class Cumulative {
public:
    explicit Cumulative(const uint32_t* bins) : mBins(bins) {
        mBelow[0] = 0;
        for (int b = 0; b < DifferenceHistogram::kBins; ++b) mBelow[b + 1] = mBelow[b] + bins[b];
    }
    uint64_t total() const { return mBelow[DifferenceHistogram::kBins]; }
    double below(double t) const {
        if (t >= DifferenceHistogram::binHigh(DifferenceHistogram::kBins - 1)) return static_cast<double>(total());
        const int b = DifferenceHistogram::binOf(static_cast<uint32_t>(t + 0.5));
        const double lo = DifferenceHistogram::binLow(b), hi = DifferenceHistogram::binHigh(b);
        return static_cast<double>(mBelow[b]) + mBins[b] * ((t - lo) / (hi - lo));
    }

private:
    const uint32_t* mBins;
    uint64_t mBelow[DifferenceHistogram::kBins + 1];
};

// Noise variance shown by one histogram of magnitudes, or a negative value when it holds fewer than
// `minimum` differences or shows no noise peak. Within noise, the differences are normal with a
// standard deviation s; the ratio of the counts in [0, t) and [t, 2t) then depends on t / s alone.
// Scanning t upwards, the estimate of s where t reaches it uses only differences below 2 s, so
// detail far stronger than the noise, however much of it there is, does not move it.
double peakVarianceOf(const uint32_t* bins, uint64_t minimum) {
    const Cumulative cdf(bins);
    if (cdf.total() < minimum) return -1.0;
    const RatioTable& table = ratioTable();
    const double top = DifferenceHistogram::binHigh(DifferenceHistogram::kBins - 1);
    double prevT = 0.0, prevS = 0.0;
    bool havePrev = false;
    for (double t = 0.5; t < top; t *= kScanFactor) {
        const double a = cdf.below(t), b = cdf.below(2.0 * t) - a;
        if (a + b < kPerScanPoint) continue;
        const double u = b > 0.0 ? table.argument(a / b) : kLargestRatioArgument;
        if (u <= 0.0) {
            havePrev = false;  // no peak seen at this scale: s lies far above t
            continue;
        }
        const double s = t / u;
        if (t >= s) {
            if (!havePrev) return s * s;
            // Where t meets s, between the previous scan point and this one.
            const double before = prevT - prevS, after = t - s;
            const double f = before / (before - after);
            const double crossing = prevS + f * (s - prevS);
            return crossing * crossing;
        }
        prevT = t;
        prevS = s;
        havePrev = true;
    }
    return -1.0;
}

// One band's reading of the noise of one sample.
struct Reading {
    double level = 0.0;  // the band's level, per sample
    double variance = 0.0;
    double weight = 0.0;  // confidence: differences read over the squared variance
    bool agrees = true;   // with the law fitted last
};

// The law fitted by least squares to the readings that agree, each weighted by its confidence.
// Both terms stay non-negative: read noise and shot noise.
NoiseLaw fitLaw(const std::vector<Reading>& readings) {
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Reading& r : readings) {
        if (!r.agrees) continue;
        sw += r.weight;
        sx += r.weight * r.level;
        sy += r.weight * r.variance;
        sxx += r.weight * r.level * r.level;
        sxy += r.weight * r.level * r.variance;
    }
    NoiseLaw law;
    if (sw <= 0.0) return law;
    const double det = sw * sxx - sx * sx;
    if (det > 0.0) {
        law.shot = (sw * sxy - sx * sy) / det;
        law.read = (sy - law.shot * sx) / sw;
    }
    if (det <= 0.0 || law.shot < 0.0) {
        law.shot = 0.0;
        law.read = sy / sw;
    } else if (law.read < 0.0) {
        law.read = 0.0;
        law.shot = sxx > 0.0 ? sxy / sxx : 0.0;
    }
    return law;
}

}  // namespace

double DifferenceHistogram::binLow(int bin) {
    if (bin < 32) return bin == 0 ? 0.0 : bin - 0.5;
    const int e = 5 + (bin - 32) / 16, s = (bin - 32) % 16;
    return static_cast<double>((16 + s) << (e - 4)) - 0.5;
}

double DifferenceHistogram::binHigh(int bin) {
    if (bin < 32) return bin + 0.5;
    const int e = 5 + (bin - 32) / 16, s = (bin - 32) % 16;
    return static_cast<double>((17 + s) << (e - 4)) - 0.5;
}

uint64_t DifferenceHistogram::count(int b) const {
    uint64_t n = 0;
    for (int i = 0; i < kBins; ++i) n += band(b)[i];
    return n;
}

double DifferenceHistogram::bandLuminance(int band) {
    if (band < 4) return band;
    const int e = band / 4 + 1, sub = band % 4;
    return (static_cast<double>((4 + sub) << (e - 2)) + static_cast<double>((5 + sub) << (e - 2))) / 2.0;
}

NoiseLaw readNoiseLaw(const std::vector<std::pair<const DifferenceHistogram*, double>>& sources) {
    constexpr int kBands = DifferenceHistogram::kBands;
    std::vector<Reading> readings;
    for (int band = 0; band < kBands; ++band) {
        Reading best;
        bool found = false;
        for (const auto& [histogram, samples] : sources) {
            const double v = peakVarianceOf(histogram->band(band), kPerBand);
            if (v < 0.0 || (found && v / samples >= best.variance)) continue;
            found = true;
            best.variance = v / samples;
            best.level = DifferenceHistogram::bandLuminance(band) / 4.0;
            best.weight = static_cast<double>(histogram->count(band));
        }
        if (!found) continue;
        // A variance read from n differences is uncertain in proportion to itself.
        if (best.variance > 0.0) best.weight /= best.variance * best.variance;
        readings.push_back(best);
    }
    if (readings.empty()) {
        // Too few differences for any band: one reading from all of them.
        NoiseLaw pooledLaw;
        bool any = false;
        for (const auto& [histogram, samples] : sources) {
            std::vector<uint32_t> pooled(DifferenceHistogram::kBins, 0u);
            for (int band = 0; band < kBands; ++band)
                for (int i = 0; i < DifferenceHistogram::kBins; ++i) pooled[static_cast<size_t>(i)] += histogram->band(band)[i];
            const double v = peakVarianceOf(pooled.data(), kPerFrame);
            if (v >= 0.0 && (!any || v / samples < pooledLaw.read)) pooledLaw.read = v / samples;
            any |= v >= 0.0;
        }
        return pooledLaw;
    }
    // Bands where detail still inflates the reading lie above the law the other bands follow; drop
    // them and fit again until the set settles. The confidence weights keep an inflated band from
    // pulling the first fit far.
    NoiseLaw law = fitLaw(readings);
    for (int round = 0; round < 8; ++round) {
        bool changed = false, any = false;
        for (Reading& r : readings) {
            const double expected = law.variance(r.level);
            const bool agrees = expected > 0.0 ? r.variance >= kAgreeBelow * expected && r.variance <= kAgreeAbove * expected
                                               : r.variance <= 0.0;
            changed |= agrees != r.agrees;
            any |= agrees;
            r.agrees = agrees;
        }
        if (!changed || !any) break;
        law = fitLaw(readings);
    }
    return law;
}

}  // namespace pelta::rawhdr
