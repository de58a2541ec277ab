// Which processing path a request takes and which result slot each path writes into.
#pragma once

#include <cstdint>

namespace vualgo2 {
namespace gainmap {

enum class GainMapPath { None, P010, LinearYuv, Raw };
enum class Slot { Empty, Main, Side1, Side2 };

struct InputPresence {
    bool sdr = false;
    bool p010 = false;
    bool linearYuv = false;
    bool raw = false;
    int hdrCount() const { return (p010 ? 1 : 0) + (linearYuv ? 1 : 0) + (raw ? 1 : 0); }
};

struct PathChoice {
    GainMapPath path = GainMapPath::None;
    Slot ratio = Slot::Empty;
    Slot linear = Slot::Empty;
    Slot raw = Slot::Empty;
};

constexpr int kPolicyPathMask = 0xFF;
constexpr int kPolicySidePaths = 0x100;       // also compute the other paths into private buffers
constexpr int kPolicyRatioOnLinear = 0x200;   // the ratio path reads the linear-YUV input as HDR

// The first path whose inputs are present and that is either the only HDR input or the
// preferred one wins. Without the side-paths bit the other slots stay empty.
PathChoice choosePath(const InputPresence& in, int policy);

}  // namespace gainmap
}  // namespace vualgo2
