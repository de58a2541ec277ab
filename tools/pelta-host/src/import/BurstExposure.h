// Exposure steps of a burst of frames, for the RAW HDR anchor plugin, which picks its base frame
// among the frames at the burst's reference exposure (EV 0).
#pragma once

#include <vector>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// Each frame's exposure is exposure time x ISO (the light a frame collects, as the sensor
// amplifies it). The reference is the exposure most frames share, on the whole-EV grid relative
// to the first frame; on a tie, the tied exposure of the earliest frame. A frame's EV is its
// offset from the reference in whole stops (rounded to the nearest), the unit the base-frame
// library reads. A frame without exposure time gets EV 0 and does not vote. A missing ISO
// counts as equal to the others'.
std::vector<int> burstEvs(const std::vector<RawFrame>& frames);

}  // namespace pelta::host::import
