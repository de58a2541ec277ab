#include "RowRipple.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace deflicker {

namespace {

constexpr int kMinPairs = 16;         // fewer row pairs than this give no usable fit
constexpr int kMinStripColumns = 16;  // narrower strips are dominated by noise
constexpr int kMaxStrips = 8;
constexpr double kMinMeanDn = 1.0;    // a pair whose strip mean lies closer to black is too dark to tell

// Residual of each value around a straight line fitted over [g - radius, g + radius] (clipped to the
// valid entries inside the sequence). A line, not a mean, so that a scene's gradient leaves nothing
// even where the window is cut by the frame's edge.
std::vector<double> residualAroundLocalLine(const std::vector<double>& value, const std::vector<char>& valid,
                                            int radius) {
    const size_t n = value.size();
    // Prefix sums of 1, g, g^2, v, g*v over valid entries.
    std::vector<double> c(n + 1, 0.0), sg(n + 1, 0.0), sgg(n + 1, 0.0), sv(n + 1, 0.0), sgv(n + 1, 0.0);
    for (size_t g = 0; g < n; ++g) {
        const double w = valid[g] ? 1.0 : 0.0;
        const double x = static_cast<double>(g);
        c[g + 1] = c[g] + w;
        sg[g + 1] = sg[g] + w * x;
        sgg[g + 1] = sgg[g] + w * x * x;
        sv[g + 1] = sv[g] + w * value[g];
        sgv[g + 1] = sgv[g] + w * x * value[g];
    }
    std::vector<double> residual(n, 0.0);
    for (size_t g = 0; g < n; ++g) {
        if (!valid[g]) continue;
        const size_t lo = g > static_cast<size_t>(radius) ? g - radius : 0;
        const size_t hi = std::min(n, g + radius + 1);
        const double count = c[hi] - c[lo];
        const double mg = (sg[hi] - sg[lo]) / count;
        const double mv = (sv[hi] - sv[lo]) / count;
        const double varG = (sgg[hi] - sgg[lo]) / count - mg * mg;
        const double covGv = (sgv[hi] - sgv[lo]) / count - mg * mv;
        const double slope = varG > 1e-9 ? covGv / varG : 0.0;
        residual[g] = value[g] - (mv + slope * (static_cast<double>(g) - mg));
    }
    return residual;
}

}  // namespace

std::optional<double> measureRowRipple(const uint16_t* frame, const FrameGeometry& geo) {
    const int pairs = geo.height / 2;
    const int columnPairs = geo.width / 2;
    if (pairs < kMinPairs || columnPairs < 1) return std::nullopt;
    const int strips = std::clamp(geo.width / kMinStripColumns, 1, kMaxStrips);

    // Signal above black of every row pair in every strip (strip edges on even columns).
    std::vector<int> edge(strips + 1);
    for (int s = 0; s <= strips; ++s) edge[s] = 2 * (s * columnPairs / strips);
    std::vector<std::vector<double>> logSignal(strips, std::vector<double>(pairs, 0.0));
    std::vector<char> valid(pairs, 1);
    const auto* base = reinterpret_cast<const unsigned char*>(frame);
    for (int g = 0; g < pairs; ++g) {
        const auto* top = reinterpret_cast<const uint16_t*>(base + geo.strideBytes * (2 * g));
        const auto* bottom = reinterpret_cast<const uint16_t*>(base + geo.strideBytes * (2 * g + 1));
        for (int s = 0; s < strips; ++s) {
            uint64_t sum = 0;
            for (int x = edge[s]; x < edge[s + 1]; ++x) {
                const int a = static_cast<int>(top[x]) - geo.blackLevel;
                const int b = static_cast<int>(bottom[x]) - geo.blackLevel;
                sum += static_cast<uint64_t>(a > 0 ? a : 0) + static_cast<uint64_t>(b > 0 ? b : 0);
            }
            const double samples = 2.0 * (edge[s + 1] - edge[s]);
            if (static_cast<double>(sum) < kMinMeanDn * samples) {
                valid[g] = 0;
            } else {
                logSignal[s][g] = std::log(static_cast<double>(sum));
            }
        }
    }
    const int validPairs = static_cast<int>(std::count(valid.begin(), valid.end(), 1));
    if (validPairs < kMinPairs) return std::nullopt;

    const int radius = std::max(1, pairs / 4);
    std::vector<std::vector<double>> residual;
    for (int s = 0; s < strips; ++s) residual.push_back(residualAroundLocalLine(logSignal[s], valid, radius));

    // Mean over valid pairs of the mean product of the residuals of two different strips; with a
    // single strip, the plain mean square (noise and scene then count too).
    double total = 0.0;
    for (int g = 0; g < pairs; ++g) {
        if (!valid[g]) continue;
        double sum = 0.0;
        double squares = 0.0;
        for (int s = 0; s < strips; ++s) {
            sum += residual[s][g];
            squares += residual[s][g] * residual[s][g];
        }
        total += strips > 1 ? (sum * sum - squares) / (static_cast<double>(strips) * (strips - 1)) : squares;
    }
    const double covariance = total / validPairs;
    return std::sqrt(std::max(0.0, covariance));
}

}  // namespace deflicker
