// The banding's period, from the data: the parameter block carries no row time, and the period in
// rows follows from the light's frequency and the sensor's readout together.
//
// The ratio of target to reference row levels holds no scene at all, so its periodogram shows the
// banding whenever the two frames carry different banding. Only when they carry the same (same
// phase and amplitude) is the ratio flat; then the two frames' own row levels are searched, where a
// scene can also put energy, which the robust fit that follows deals with.
#pragma once

#include <optional>
#include <vector>

namespace deflicker {

// The period, in entries of the profiles, of the strongest periodic component common to
// `profiles`; empty when none stands out from the rest of the periodogram. All profiles share
// `valid`. Periods from `minPeriod` up to half the profile length are considered.
std::optional<double> findBandingPeriod(const std::vector<const std::vector<double>*>& profiles,
                                        const std::vector<char>& valid, double minPeriod);

}  // namespace deflicker
