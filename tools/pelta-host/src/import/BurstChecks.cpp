/*
 * Measures how much of a RAW frame is clipped and words a warning when that is more than
 * kMostlyClippedShare.
 */
#include "import/BurstChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelta::host::import {

double clippedShare(const RawFrame& frame) {
    if (frame.samples.empty()) return 0.0;
    const double black = std::min({frame.blackLevel[0], frame.blackLevel[1], frame.blackLevel[2], frame.blackLevel[3]});
    const double range = std::max(0.0, double(frame.whiteLevel) - black);
    // With black 64 and white 1023 the range is 959 and the threshold about 1008.02, so 1009
    // counts as clipped and 1008 does not.
    const double threshold = double(frame.whiteLevel) - range / 64.0;
    size_t clipped = 0;
    for (uint16_t v : frame.samples) clipped += v >= threshold;
    return double(clipped) / double(frame.samples.size());
}

std::optional<std::string> clippedFrameWarning(const RawFrame& frame, const std::string& name) {
    const double share = clippedShare(frame);
    if (share <= kMostlyClippedShare) return std::nullopt;
    char text[160];
    // Rounded down, so 99.9% does not read as 100%.
    std::snprintf(text, sizeof text, ": %.0f%% of the samples clipped at white (%u); the plugins find little of the "
                  "scene in it", std::floor(share * 100.0), frame.whiteLevel);
    return name + text;
}

}  // namespace pelta::host::import
