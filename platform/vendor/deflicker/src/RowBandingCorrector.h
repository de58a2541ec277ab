// Row-banding removal on one RAW16 frame, using a neighbour of the same burst to tell the scene
// from the banding.
//
// Flickering light under a rolling shutter gives every sensor row its own gain: a multiplicative
// row profile that repeats with the light's period. The neighbour saw the same scene but may carry
// banding of its own, in another phase, in the same phase, or none. So the target's banding is
// taken as what its own row levels and its neighbour's have in common with a periodic model, with
// the neighbour's own banding separated out:
//   - log(target rows / reference rows), over samples usable in both, holds no scene: it is the
//     target's banding minus the reference's;
//   - each frame's own log row levels, freed of the scene's slow changes, hold its banding plus
//     whatever periodic structure the scene has, the same in both frames.
// When one frame's own periodic part is no more than a scene can leave, that frame is taken as
// clean and the ratio alone gives the target's banding (all of it, or none); when both carry clear
// banding, the target's is half the sum of the three. Only the target changes, and only when its
// banding stands clear of the noise: a clean target keeps every byte.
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
    bool processed = false;  // enough rows carried usable signal in both frames to tell
    int correctedRows = 0;   // rows whose gain was changed
    double removedAmplitude = 0.0;  // amplitude of the banding found in the target and divided out
    double periodRows = 0.0;        // the banding's period in rows, 0 when none was found
};

// Corrects `target` in place. The caller has checked the geometry and the alignment of both frames.
CorrectionResult correctRowBanding(uint16_t* target, const uint16_t* reference, const FrameGeometry& geometry);

// The effect score of a call: lower is better. 4000 when nothing could be told; else it grows with
// the banding found and removed: 0 for a target that carried none, approaching 3998 for strong
// banding.
double effectScore(const CorrectionResult& result);

}  // namespace deflicker
