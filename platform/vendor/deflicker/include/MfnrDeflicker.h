// The deflicker library: removes the row banding that flickering light leaves in a RAW frame, using
// a neighbouring frame of the same burst as reference.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Number of doubles in the parameter block.
#define MFNR_DEFLICKER_PARAM_COUNT 23

// Removes the banding `target` carries, in place. `reference` is a neighbouring frame of the same
// scene; it may be clean or banded in any phase, and only helps tell the scene from the banding. A
// target without banding keeps every byte. Both are RAW16 frames of `height` rows; the row pitch in
// bytes is params[1]. `pixelLevel` is the black level of the samples. params[0] selects the sample
// depth (5: 10-bit, 6: 14-bit, other: 16-bit).
//
// On return params[3] holds the effect score: lower is better. Below 4000.0 when the frame was
// processed, growing with the banding found and removed (0.0 for a target that carried none);
// exactly 4000.0 when it was not (bad arguments, too little usable signal). Returns the number of
// rows whose gain was corrected, or a negative value for bad arguments.
//
// Calls on different target frames may run at the same time on different threads. A call reads
// the reference while it runs, so nothing may write the reference during the call.
int mfnrDeflicker(unsigned char* target, unsigned char* reference, int height, int width, int pixelLevel,
                  double* params);

#ifdef __cplusplus
}
#endif
