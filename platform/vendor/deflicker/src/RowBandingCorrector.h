// Row-banding removal on one RAW16 frame against a neighbour of the same burst.
//
// Flickering light under a rolling shutter makes every sensor row see a slightly different amount
// of light: the frame carries a per-row gain. The neighbour saw the same scene, usually with a
// longer exposure that spans whole flicker periods and therefore no banding. The per-row ratio of
// target to reference, divided by the global ratio (the two frames differ in exposure), is the
// banding profile; dividing it out of the target removes the banding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace deflicker {

struct FrameGeometry {
    int width = 0;
    int height = 0;
    size_t strideBytes = 0;  // both frames
    int blackLevel = 0;
    int whiteLevel = 65535;  // saturated samples are left as they are
};

struct CorrectionResult {
    bool processed = false;  // some row carried signal above black in both frames
    int correctedRows = 0;   // rows whose gain was changed
    // Banding the corrected target still carries, measured on the target alone (see RowRipple.h):
    // a target corrected against a banded reference takes on the reference's banding, and only
    // the target itself shows that. Empty when the frame is too small or too dark to tell.
    std::optional<double> remainingRipple;
};

// Corrects `target` in place. The caller has checked the geometry and the alignment of both frames.
CorrectionResult correctRowBanding(uint16_t* target, const uint16_t* reference, const FrameGeometry& geometry);

// The effect score of a call: lower is better. 4000 when nothing was processed; below that a
// score that grows with the remaining banding, 0 for none, approaching 3998 for strong banding;
// 3998 when the remaining banding could not be measured.
double effectScore(const CorrectionResult& result);

}  // namespace deflicker
