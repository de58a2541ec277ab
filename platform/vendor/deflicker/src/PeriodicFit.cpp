#include "PeriodicFit.h"

#include <algorithm>
#include <cmath>

namespace deflicker {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTukey = 4.685;  // 95 % efficiency under Gaussian noise
constexpr int kReweightings = 6;
constexpr int kUnknowns = 2 * kHarmonics + 1;  // the harmonics and a constant
constexpr int kMinRows = 12;
// Turns of trend and harmonics: the first trend still holds some banding near the frame's edges,
// where its window is cut; two more turns take it out.
constexpr int kBackfits = 3;

// Solves the kUnknowns x kUnknowns system in place (partial pivoting); false when singular.
bool solve(std::array<std::array<double, kUnknowns + 1>, kUnknowns>& m, std::array<double, kUnknowns>& x) {
    for (int c = 0; c < kUnknowns; ++c) {
        int pivot = c;
        for (int r = c + 1; r < kUnknowns; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (std::fabs(m[pivot][c]) < 1e-12) return false;
        std::swap(m[c], m[pivot]);
        for (int r = c + 1; r < kUnknowns; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k <= kUnknowns; ++k) m[r][k] -= f * m[c][k];
        }
    }
    for (int c = kUnknowns - 1; c >= 0; --c) {
        double s = m[c][kUnknowns];
        for (int k = c + 1; k < kUnknowns; ++k) s -= m[c][k] * x[k];
        x[c] = s / m[c][c];
    }
    return true;
}

void basisAt(double omega, double position, std::array<double, kUnknowns>& b) {
    for (int h = 0; h < kHarmonics; ++h) {
        const double a = omega * (h + 1) * position;
        b[2 * h] = std::cos(a);
        b[2 * h + 1] = std::sin(a);
    }
    b[kUnknowns - 1] = 1.0;
}

double median(std::vector<double>& v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    double m = v[mid];
    if (v.size() % 2 == 0) m = 0.5 * (m + *std::max_element(v.begin(), v.begin() + mid));
    return m;
}

// Robust fit of the harmonics and a constant to `residual`.
PeriodicComponent fitPeriodic(const std::vector<double>& residual, const std::vector<char>& valid, double period) {
    PeriodicComponent result;
    const double omega = 2.0 * kPi / period;
    std::vector<int> rows;
    for (size_t i = 0; i < residual.size(); ++i)
        if (valid[i]) rows.push_back(static_cast<int>(i));
    if (static_cast<int>(rows.size()) < kMinRows) return result;

    std::vector<std::array<double, kUnknowns>> basis(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) basisAt(omega, rows[k] + 0.5, basis[k]);
    std::vector<double> weight(rows.size(), 1.0);
    std::vector<double> fitted(rows.size(), 0.0);
    std::array<double, kUnknowns> x{};
    for (int pass = 0; pass <= kReweightings; ++pass) {
        std::array<std::array<double, kUnknowns + 1>, kUnknowns> m{};
        for (size_t k = 0; k < rows.size(); ++k) {
            const double w = weight[k];
            if (w == 0.0) continue;
            for (int a = 0; a < kUnknowns; ++a) {
                for (int b = 0; b < kUnknowns; ++b) m[a][b] += w * basis[k][a] * basis[k][b];
                m[a][kUnknowns] += w * basis[k][a] * residual[rows[k]];
            }
        }
        if (!solve(m, x)) return result;
        std::vector<double> absolute(rows.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            double f = 0.0;
            for (int a = 0; a < kUnknowns; ++a) f += x[a] * basis[k][a];
            fitted[k] = residual[rows[k]] - f;
            absolute[k] = std::fabs(fitted[k]);
        }
        // A floor keeps a noiseless profile from rejecting every row.
        result.scale = std::max(1.4826 * median(absolute), 1e-6);
        const double cut = kTukey * result.scale;
        for (size_t k = 0; k < rows.size(); ++k) {
            const double u = fitted[k] / cut;
            weight[k] = std::fabs(u) < 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
        }
    }
    for (int a = 0; a < 2 * kHarmonics; ++a) result.coefficients[a] = x[a];
    result.rows = static_cast<int>(rows.size());
    result.valid = true;
    return result;
}

// The running median of `value` over 2 half + 1 entries centred on each entry, cut at the ends. A
// long window is sampled at about 64 entries: plenty for a trend, and it keeps a large frame fast.
std::vector<double> runningMedian(const std::vector<double>& value, const std::vector<char>& valid, int half) {
    const int n = static_cast<int>(value.size());
    const int step = std::max(1, half / 32);
    std::vector<double> result(value.size(), 0.0);
    std::vector<double> window;
    for (int i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        window.clear();
        for (int j = std::max(0, i - half); j <= std::min(n - 1, i + half); j += step)
            if (valid[j]) window.push_back(value[j]);
        result[i] = median(window);
    }
    return result;
}

}  // namespace

PeriodicComponent fitPeriodicAroundTrend(const std::vector<double>& value, const std::vector<char>& valid,
                                         double period) {
    const size_t n = value.size();
    const int half = std::max(1, static_cast<int>(0.5 * period));
    std::vector<double> periodic(n, 0.0);
    std::vector<double> rest(n, 0.0);
    PeriodicComponent fit;
    for (int turn = 0; turn < kBackfits; ++turn) {
        for (size_t i = 0; i < n; ++i) rest[i] = value[i] - periodic[i];
        const std::vector<double> trend = runningMedian(rest, valid, half);
        for (size_t i = 0; i < n; ++i) rest[i] = value[i] - trend[i];
        fit = fitPeriodic(rest, valid, period);
        if (!fit.valid) return fit;
        for (size_t i = 0; i < n; ++i) periodic[i] = evaluate(fit, period, static_cast<double>(i) + 0.5);
    }
    std::vector<char> firstHalf(valid);
    std::vector<char> secondHalf(valid);
    for (size_t i = 0; i < n; ++i) (i < n / 2 ? secondHalf : firstHalf)[i] = 0;
    const PeriodicComponent first = fitPeriodic(rest, firstHalf, period);
    const PeriodicComponent second = fitPeriodic(rest, secondHalf, period);
    if (first.valid && second.valid) {
        PeriodicComponent sum;
        PeriodicComponent difference;
        for (int a = 0; a < 2 * kHarmonics; ++a) {
            sum.coefficients[a] = 0.5 * (first.coefficients[a] + second.coefficients[a]);
            difference.coefficients[a] = 0.5 * (first.coefficients[a] - second.coefficients[a]);
        }
        fit.repeatedAmplitude = std::max(0.0, amplitudeOf(sum) - amplitudeOf(difference));
    }
    return fit;
}

double evaluate(const PeriodicComponent& component, double period, double position) {
    const double omega = 2.0 * kPi / period;
    double value = 0.0;
    for (int h = 0; h < kHarmonics; ++h) {
        const double a = omega * (h + 1) * position;
        value += component.coefficients[2 * h] * std::cos(a) + component.coefficients[2 * h + 1] * std::sin(a);
    }
    return value;
}

double amplitudeOf(const PeriodicComponent& component) {
    double sum = 0.0;
    for (double c : component.coefficients) sum += c * c;
    return std::sqrt(sum);
}

}  // namespace deflicker
