/*
 * Condenses a shading map of four interleaved gains per point into the lowest, highest and centre
 * gain of each channel. The gains are read only when the count is a nonzero multiple of four;
 * otherwise the count is all that comes back.
 */
#include "records/ShadingMapJson.h"

#include <algorithm>
#include <cmath>

#include "records/ShortestFloat.h"

namespace pelta::host {

nlohmann::ordered_json shadingMapSummaryJson(const float* gains, size_t count) {
    nlohmann::ordered_json out = {{"values", count}};
    if (count == 0 || count % 4 != 0) return out;
    const size_t points = count / 4;
    // The tag does not carry its grid; a square one is the only shape that can be told.
    const size_t side = static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(points))));
    // Confirms the rounded root: 221 points round to side 15, but 225 is not 221, so no grid is
    // reported.
    const bool square = side * side == points;
    if (square) out["grid"] = {side, side};
    nlohmann::ordered_json lowest = nlohmann::ordered_json::array(), highest = nlohmann::ordered_json::array(),
                           centre = nlohmann::ordered_json::array();
    // For side 17 this is 8 * 17 + 8 = 144, the middle of 289 points. Without a square, index 0
    // merely keeps the read below in bounds, as the centre is then dropped.
    const size_t middle = square ? (side / 2) * side + side / 2 : 0;
    for (size_t c = 0; c < 4; ++c) {
        float lo = gains[c], hi = gains[c];
        for (size_t p = 0; p < points; ++p) {
            lo = std::min(lo, gains[4 * p + c]);
            hi = std::max(hi, gains[4 * p + c]);
        }
        lowest.push_back(shortestDouble(lo));
        highest.push_back(shortestDouble(hi));
        centre.push_back(shortestDouble(gains[4 * middle + c]));
    }
    out["channels"] = {"R", "G_even", "G_odd", "B"};
    out["min"] = std::move(lowest);
    out["max"] = std::move(highest);
    if (square) out["centre"] = std::move(centre);
    return out;
}

}  // namespace pelta::host
