// The periodic part of a row profile: banding repeats with the flicker's period down the frame,
// while a scene's own structure (a horizon, a lamp, a gradient) does not.
//
// A profile is first freed of the scene's slow changes by subtracting its mean over exactly one
// period around every row: that mean holds none of the banding, whatever its phase or harmonics,
// and follows a gradient exactly. What is left is fitted with the fundamental and second harmonic
// of the period by iteratively reweighted least squares (Tukey's biweight), so the rows next to a
// step in the scene, which the one-period mean cannot follow, do not steer the fit.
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
};

// Residual of `value` around its mean over one period of `period` rows (fractional), centred on
// each row; rows whose period does not fit inside the profile or that are not `valid` get no
// residual (residualValid 0).
void residualAroundPeriodMean(const std::vector<double>& value, const std::vector<char>& valid, double period,
                              std::vector<double>& residual, std::vector<char>& residualValid);

// Robust fit of the harmonics of `period` to a residual from residualAroundPeriodMean.
PeriodicComponent fitPeriodic(const std::vector<double>& residual, const std::vector<char>& valid, double period);

// The component at position `position` (in the rows of the profile, may be fractional).
double evaluate(const PeriodicComponent& component, double period, double position);

// Root of the sum of squared coefficients: the amplitude of a sinusoidal component.
double amplitudeOf(const PeriodicComponent& component);

}  // namespace deflicker
