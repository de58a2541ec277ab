#include "BandingPeriod.h"

#include <algorithm>
#include <cmath>


namespace deflicker {

namespace {

constexpr double kPi = 3.14159265358979323846;
// What the best sinusoid explains, in shares of the residual variance of one row. Noise alone
// reaches about 2 ln(candidates), near 15 for the largest frames; banding that matters stands far
// above.
constexpr double kSignificance = 40.0;
constexpr int kGridPerResolution = 2;  // candidates per spectral resolution step 1/length
constexpr int kRefineSteps = 24;  // narrows the bracket to 1e-5 of its width

// Residual of each profile around a cubic in the row position: removes the scene's slow changes
// so that they do not flood the longest periods of the periodogram.
std::vector<double> aroundCubic(const std::vector<double>& value, const std::vector<char>& valid) {
    const size_t n = value.size();
    double m[4][5] = {};
    for (size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        const double x = 2.0 * (static_cast<double>(i) + 0.5) / n - 1.0;
        const double p[4] = {1.0, x, x * x, x * x * x};
        for (int a = 0; a < 4; ++a) {
            for (int b = 0; b < 4; ++b) m[a][b] += p[a] * p[b];
            m[a][4] += p[a] * value[i];
        }
    }
    double c[4] = {};
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-12) return std::vector<double>(n, 0.0);
        for (int k = 0; k < 5; ++k) std::swap(m[col][k], m[pivot][k]);
        for (int r = col + 1; r < 4; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int k = col; k < 5; ++k) m[r][k] -= f * m[col][k];
        }
    }
    for (int col = 3; col >= 0; --col) {
        double s = m[col][4];
        for (int k = col + 1; k < 4; ++k) s -= m[col][k] * c[k];
        c[col] = s / m[col][col];
    }
    std::vector<double> residual(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        const double x = 2.0 * (static_cast<double>(i) + 0.5) / n - 1.0;
        residual[i] = value[i] - (c[0] + x * (c[1] + x * (c[2] + x * c[3])));
    }
    return residual;
}

// How much of a residual (around a cubic) the sinusoid of `frequency` explains, fitted together
// with the cubic: the refinement's objective. The sinusoid is taken around the same cubic, or the
// cubic's share of a few periods would pull the estimate off the true period. It works on the same
// fixed residuals as the grid, as a residual around a one-period mean would favour periods longer
// than the true one (the mean then takes part of the banding with the opposite sign).
double explainedEnergy(const std::vector<double>& residual, const std::vector<char>& valid, double frequency) {
    const double omega = 2.0 * kPi * frequency;
    const size_t n = residual.size();
    std::vector<double> cosine(n, 0.0);
    std::vector<double> sine(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        const double a = omega * (static_cast<double>(i) + 0.5);
        cosine[i] = std::cos(a);
        sine[i] = std::sin(a);
    }
    cosine = aroundCubic(cosine, valid);
    sine = aroundCubic(sine, valid);
    double cc = 0.0, ss = 0.0, cs = 0.0, rc = 0.0, rs = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        cc += cosine[i] * cosine[i];
        ss += sine[i] * sine[i];
        cs += cosine[i] * sine[i];
        rc += residual[i] * cosine[i];
        rs += residual[i] * sine[i];
    }
    const double det = cc * ss - cs * cs;
    if (det <= 1e-9) return 0.0;
    // The drop of the residual sum of squares: [rc rs] G^-1 [rc rs]^T with G the Gram matrix.
    return (rc * rc * ss - 2.0 * rc * rs * cs + rs * rs * cc) / det;
}

}  // namespace

std::optional<double> findBandingPeriod(const std::vector<const std::vector<double>*>& profiles,
                                        const std::vector<char>& valid, double minPeriod) {
    const size_t n = valid.size();
    if (profiles.empty() || n < 4 * static_cast<size_t>(minPeriod)) return std::nullopt;
    std::vector<std::vector<double>> residuals;
    for (const std::vector<double>* p : profiles) residuals.push_back(aroundCubic(*p, valid));

    // Frequencies in cycles per entry: at least two periods inside the profile.
    const double length = static_cast<double>(n);
    const double lowest = 2.0 / length;
    const double highest = 1.0 / minPeriod;
    const double step = 1.0 / (kGridPerResolution * length);
    std::vector<double> frequency;
    std::vector<double> energy;
    for (double f = lowest; f <= highest; f += step) {
        // cos and sin of the phase at every entry by rotation: one sincos per candidate.
        const double omega = 2.0 * kPi * f;
        const double dc = std::cos(omega);
        const double ds = std::sin(omega);
        double total = 0.0;
        for (const std::vector<double>& r : residuals) {
            double c = std::cos(0.5 * omega);
            double s = std::sin(0.5 * omega);
            double rc = 0.0;
            double rs = 0.0;
            for (size_t i = 0; i < n; ++i) {
                rc += r[i] * c;
                rs += r[i] * s;
                const double nc = c * dc - s * ds;
                s = s * dc + c * ds;
                c = nc;
            }
            total += rc * rc + rs * rs;
        }
        frequency.push_back(f);
        energy.push_back(total);
    }
    if (energy.empty()) return std::nullopt;
    const size_t best = static_cast<size_t>(std::max_element(energy.begin(), energy.end()) - energy.begin());

    // Golden-section search between the neighbouring candidates, on the energy the fit will see.
    auto score = [&](double f) {
        double e = 0.0;
        for (const std::vector<double>& r : residuals) e += explainedEnergy(r, valid, f);
        return e;
    };
    double lo = std::max(lowest * 0.5, frequency[best] - step);
    double hi = std::min(highest * 1.5, frequency[best] + step);
    const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
    double a = hi - ratio * (hi - lo);
    double b = lo + ratio * (hi - lo);
    double ea = score(a);
    double eb = score(b);
    for (int k = 0; k < kRefineSteps; ++k) {
        if (ea > eb) {
            hi = b;
            b = a;
            eb = ea;
            a = hi - ratio * (hi - lo);
            ea = score(a);
        } else {
            lo = a;
            a = b;
            ea = eb;
            b = lo + ratio * (hi - lo);
            eb = score(b);
        }
    }
    // Significant when the sinusoid takes far more out of the profiles than one row's share of what
    // is left: noise alone gives a few shares at the best of all candidates.
    const double found = 0.5 * (lo + hi);
    double explained = 0.0;
    double total = 0.0;
    for (const std::vector<double>& r : residuals) {
        explained += explainedEnergy(r, valid, found);
        for (size_t i = 0; i < n; ++i) total += valid[i] ? r[i] * r[i] : 0.0;
    }
    const double rows = static_cast<double>(std::count(valid.begin(), valid.end(), 1)) * residuals.size();
    const double share = (total - explained) / std::max(1.0, rows - 6.0 * residuals.size());
    if (!(explained > kSignificance * share)) return std::nullopt;
    return 1.0 / found;
}

}  // namespace deflicker
