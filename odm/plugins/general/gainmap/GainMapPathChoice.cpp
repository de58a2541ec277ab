/*
 * Picks one path from the inputs present and the policy's low byte, and assigns the result slots.
 */
#include "GainMapPathChoice.h"

namespace vualgo2 {
namespace gainmap {

PathChoice choosePath(const InputPresence& in, int policy) {
    const int preferred = policy & kPolicyPathMask;
    const int n = in.hdrCount();
    const bool sides = (policy & kPolicySidePaths) != 0;
    const Slot side1 = sides ? Slot::Side1 : Slot::Empty;
    const Slot side2 = sides ? Slot::Side2 : Slot::Empty;

    PathChoice c;
    // P010 counts towards n even without an SDR image; then P010 plus linear YUV needs preference
    // 2 to run the linear path, otherwise no path is chosen.
    if (in.sdr && in.p010 && (n == 1 || preferred == 1)) {
        c = {GainMapPath::P010, Slot::Main, side1, side2};
    } else if (in.linearYuv && (n == 1 || preferred == 2)) {
        c = {GainMapPath::LinearYuv, side1, Slot::Main, side2};
    } else if (in.raw && (n == 1 || preferred == 3)) {
        c = {GainMapPath::Raw, side1, side2, Slot::Main};
    }
    return c;
}

}  // namespace gainmap
}  // namespace vualgo2
