// Per row pair and column strip, the signal of target and reference over the samples that carry a
// usable level in both frames.
//
// A row pair holds every colour of the mosaic once per two columns, so its signal does not depend
// on which colour a row starts with. A sample counts only when it lies clear of black and clear of
// white: near black the level is mostly noise and offset, near white it is clipped, and either
// would pull a row's level toward the scene instead of the light. Each frame's own level takes its
// own usable samples, so that where one frame clips its banding's peaks the other's level does not
// follow; the target-to-reference ratio takes the samples usable in both, which keeps it free of
// the scene whatever is left out.
#pragma once

#include <cstdint>
#include <vector>

#include "RowBandingCorrector.h"

namespace deflicker {

// A large frame is sampled, not read whole: the banding is a smooth function of the row and the
// level of a row pair is plain from a couple of thousand samples, so every `pairStep`-th row pair
// and the first columns of every strip are enough, and keep a 12 MP frame's statistics within a few
// milliseconds.
struct RowStatistics {
    int pairs = 0;   // row pairs taken: pair j holds rows 2 j pairStep and 2 j pairStep + 1
    int pairStep = 1;
    int strips = 0;  // column strips, edges on even columns
    // Indexed [strip * pairs + pair]: sums of (sample - black) and the number of samples taken,
    // over each frame's own usable samples and over the samples usable in both.
    std::vector<uint64_t> targetSum;
    std::vector<uint32_t> targetCount;
    std::vector<uint64_t> referenceSum;
    std::vector<uint32_t> referenceCount;
    std::vector<uint64_t> bothTargetSum;
    std::vector<uint64_t> bothReferenceSum;
    std::vector<uint32_t> bothCount;
    std::vector<uint32_t> stripSamples;  // samples of a strip in one row pair
};

RowStatistics gatherRowStatistics(const uint16_t* target, const uint16_t* reference, const FrameGeometry& geometry);

}  // namespace deflicker
