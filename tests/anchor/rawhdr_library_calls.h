// Driving the RAW HDR library stand-in directly, the way the anchor node does: the records for one
// frame of a synthetic burst, and a whole burst through one instance to its base-frame choice.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "arc_raw_hdr_grf.h"
#include "rawhdr_burst.h"
#include "rawhdr_testing.h"

namespace anchor_test {

struct LibraryRecords {
    ARC_RAW_INFO raw;
    ARC_INPUT_INFO input;
};

// The RAW code of the burst's frames: bit depth from the white level, mosaic from the arrangement.
uint32_t rawFormatOf(const pelta::rawhdr::BurstOptions& options);

// What a caller hands over for frame i of a burst whose samples start at `plane`, rows `pitch`
// bytes apart.
std::unique_ptr<LibraryRecords> recordsOf(const pelta::rawhdr::BurstOptions& options, int i, const uint8_t* plane,
                                          int32_t pitch);
// The same for frame i of a synthetic burst, pointing at its pixels.
std::unique_ptr<LibraryRecords> recordsFor(pelta::rawhdr::SyntheticBurst& burst, int i);

struct LibraryChoice {
    long result = -1;
    int32_t base = -1;
    pelta::rawhdr::SelectionSummary summary;
};

// Runs a whole burst through one instance. With padBytes the frames are handed over as copies whose
// rows are that many bytes longer than the samples.
LibraryChoice chooseBase(pelta::rawhdr::SyntheticBurst& burst, const std::vector<__tag_rect>& faces,
                         int32_t padBytes = 0);
// The same with each frame drawn just before it is handed over, into one buffer that the next frame
// reuses: the library keeps nothing of the pixels.
LibraryChoice chooseBase(const pelta::rawhdr::FrameRenderer& frames, const std::vector<__tag_rect>& faces,
                         int32_t padBytes = 0);

const ARC_RAW_HDR_SELECTION_FRAME* selectionEntry(const pelta::rawhdr::SelectionSummary& summary, int index);

}  // namespace anchor_test
