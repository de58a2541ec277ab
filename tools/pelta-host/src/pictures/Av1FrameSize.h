// The frame size an AV1 bitstream codes, read from its sequence header OBU. libavif scales a
// decoded frame to whatever size the AVIF container declares (its 'ispe' property), so a tiny
// picture can claim 16384 x 16384 and come out as hundreds of megabytes of interpolated pixels;
// comparing the two sizes before decoding catches that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelta::host::import {

struct Av1FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The maximum frame size of the first sequence header OBU among the OBUs in `data` (an AV1
// image item's payload), or nothing when there is none or it is cut short.
std::optional<Av1FrameSize> av1FrameSize(const uint8_t* data, size_t size);

}  // namespace pelta::host::import
