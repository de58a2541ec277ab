/*
 * Turns a burst's exposures into whole EV steps around the exposure most frames share: log2 values
 * first, then steps from the first known frame, then a vote for the reference.
 */
#include "import/BurstExposure.h"

#include <cmath>
#include <map>
#include <optional>

namespace pelta::host::import {

std::vector<int> burstEvs(const std::vector<RawFrame>& frames) {
    std::vector<std::optional<double>> stops;  // log2 of exposure, where known
    for (const RawFrame& f : frames) {
        if (f.exposureNs <= 0) {
            stops.emplace_back();
            continue;
        }
        const double iso = f.iso > 0 ? f.iso : 1.0;
        // In log2 a doubling of light is a difference of 1, so subtraction gives stops.
        stops.emplace_back(std::log2(double(f.exposureNs) * iso));
    }
    std::optional<double> origin;
    for (const auto& s : stops)
        if (s && !origin) origin = s;
    if (!origin) return std::vector<int>(frames.size(), 0);

    std::vector<std::optional<int>> steps;  // whole stops from the first known frame
    std::map<int, int> votes;
    for (const auto& s : stops) {
        if (!s) {
            steps.emplace_back();
            continue;
        }
        const int step = static_cast<int>(std::lround(*s - *origin));
        steps.emplace_back(step);
        ++votes[step];
    }
    int reference = 0, best = 0;
    for (const auto& step : steps) {  // frame order, so a tie goes to the earliest frame
        if (step && votes[*step] > best) {
            best = votes[*step];
            reference = *step;
        }
    }
    std::vector<int> evs;
    // At equal ISO, 40, 10 and 10 ms give steps 0, -2 and -2; -2 wins the vote and the EVs are 2,
    // 0 and 0.
    for (const auto& step : steps) evs.push_back(step ? *step - reference : 0);
    return evs;
}

}  // namespace pelta::host::import
