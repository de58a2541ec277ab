// The periodic part of a row profile: banding repeats with the flicker's period down the frame,
// while a scene's own structure (a horizon, a lamp, a gradient) does not.
//
// The profile is taken apart into a trend and the harmonics of the period, in turns: the trend is
// the running median over one period of the profile without the harmonics found so far, and the
// fundamental and second harmonic are fitted to the profile without the trend by iteratively
// reweighted least squares (Tukey's biweight). A running median keeps a step in the scene (a
// horizon, the edge of a lit window) sharp, where a running mean would smear it over a whole
// period into something that looks like banding; the few rows where the median cannot follow the
// step are left out by the robust fit.
#pragma once

#include <array>
#include <vector>

namespace deflicker {

constexpr int kHarmonics = 2;

struct PeriodicComponent {
    // cos and sin coefficient of each harmonic h = 1..kHarmonics, in that order.
    std::array<double, 2 * kHarmonics> coefficients{};
    double scale = 0.0;  // robust spread of the rows around the fit
    int rows = 0;        // rows that entered the fit
    bool valid = false;
    // The amplitude of what the first and the second half of the profile have in common, fitted
    // apart: banding repeats down the whole frame, a scene's bump or step sits in one half only.
    double repeatedAmplitude = 0.0;
};

// The harmonics of `period` (in entries of `value`; entry i stands at position i + 0.5) in
// `value`, around its trend. Entries that are not `valid` take no part.
PeriodicComponent fitPeriodicAroundTrend(const std::vector<double>& value, const std::vector<char>& valid,
                                         double period);

// The component at position `position` (in the rows of the profile, may be fractional).
double evaluate(const PeriodicComponent& component, double period, double position);

// Root of the sum of squared coefficients: the amplitude of a sinusoidal component.
double amplitudeOf(const PeriodicComponent& component);

}  // namespace deflicker
