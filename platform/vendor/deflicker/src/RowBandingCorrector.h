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

namespace deflicker {

struct FrameGeometry {
    int width = 0;
    int height = 0;
    size_t strideBytes = 0;  // both frames
    int blackLevel = 0;
    int whiteLevel = 65535;  // saturated samples are left as they are
};

struct CorrectionResult {
    double foundAmplitude = 0.0;     // RMS deviation of the banding profile before correction
    double residualAmplitude = 0.0;  // the same measure after correction
    int correctedRows = 0;           // rows whose gain was changed
    bool measured = false;           // false when no row had enough signal to compare
};

// Corrects `target` in place. The caller has checked the geometry and the alignment of both frames.
CorrectionResult correctRowBanding(uint16_t* target, const uint16_t* reference, const FrameGeometry& geometry);

// The effect score of a correction: 0 for a banding-free result, close to 4000 when the banding
// found is still all there, never 4000 or more.
double effectScore(const CorrectionResult& result);

}  // namespace deflicker
