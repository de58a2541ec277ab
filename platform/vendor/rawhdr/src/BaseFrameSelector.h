// Chooses the base frame of a burst from the frames' sharpness maps and fills the selection block.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "SharpnessMeter.h"
#include "arc_raw_hdr_grf.h"

namespace pelta::rawhdr {

struct FrameEntry {
    int32_t frameIndex = 0;
    float evValue = 0.0f;
    uint32_t rawType = 0;
    SharpnessMap sharpness;
};

struct FrameScore {
    int32_t frameIndex = 0;
    float evValue = 0.0f;
    uint32_t rawType = 0;
    bool reference = false;
    float score = 0.0f;
    float sharpness = 0.0f;
    float faceSharpness = 0.0f;
    float meanLevel = 0.0f;
    float noise = 0.0f;
    uint32_t samples = 0;  // positions measured
    int32_t width = 0;
    int32_t height = 0;
};

struct Selection {
    int32_t baseIndex = -1;  // -1 when no frame could be scored
    float referenceEv = 0.0f;
    int32_t candidates = 0;
    std::vector<FrameScore> frames;  // ascending frame index
};

// Faces weigh this much more than the rest of the frame.
constexpr double kFaceWeight = 4.0;

Selection selectBaseFrame(const std::map<int32_t, FrameEntry>& frames, const std::vector<__tag_rect>& faces);

// Writes the documented layout into a block of ARC_RAW_HDR_SELECTION_INFO_SIZE bytes.
void writeSelectionBlock(const Selection& selection, int32_t faceCount, uint8_t* block);

}  // namespace pelta::rawhdr
