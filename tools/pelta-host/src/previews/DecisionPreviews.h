// Previews of what a plugin decided, beside the plain ones of each buffer:
//   <stem>_before.png                    an input the plugin changed, as it was before the request
//                                        (deflicker frames before their banding was taken off);
//   frame_<i>_ev<+n>[_chosen].png         RAW HDR anchor: every frame of the burst at its EV, the
//                                        chosen one framed in green.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "capture/PriorBuffers.h"
#include "decisions/RunDecision.h"
#include "previews/PngPreview.h"

namespace pelta::host {

// One job per preview to write into `folder` whose name is not taken there; each independent of
// the others, so they run side by side with the buffers' own previews. `capture`, `prior` and
// `folder` must outlive the jobs.
std::vector<std::function<void()>> decisionPreviewJobs(const Capture& capture, const PriorBuffers& prior,
                                                       const RunDecision& decision, const PreviewFolder& folder);

}  // namespace pelta::host
