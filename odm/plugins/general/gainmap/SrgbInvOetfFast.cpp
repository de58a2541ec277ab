#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "SrgbInvOetfFast.h"

#include <cmath>

namespace vualgo2 {
namespace gainmap {
namespace srgb_detail {

Tables::Tables() {
    for (int i = 0; i < kIntervals; ++i) {
        // Interval 0 is centred on 1 + 0.5 / 256 = 1.001953125.
        centre[i] = 1.0 + (i + 0.5) / kIntervals;
        inverseCentre[i] = 1.0 / centre[i];
        centrePower[i] = std::pow(centre[i], 2.4);
    }
    for (int e = kMinExponent; e <= kMaxExponent; ++e) exponentPower[e - kMinExponent] = std::pow(2.0, 2.4 * e);
}

const Tables kTables;

}  // namespace srgb_detail
}  // namespace gainmap
}  // namespace vualgo2
