// The previews of a result folder, made by the same jobs whether a run writes them into its new
// folder or `pelta-host previews` makes them later from the finished one, so that both give the
// same PNG files: <stem>.png of every buffer with its companions (previews/ExtraPreviews.h), those
// of what the plugin decided (previews/DecisionPreviews.h) and <dump>.png of each dump of the
// folder whose name a plugin writes (dumps/DumpPreviews.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "capture/PriorBuffers.h"
#include "decisions/RunDecision.h"
#include "pluginutils_testing.h"

namespace pelta::host {

struct ResultPreviewsWritten {
    size_t files = 0;                       // PNG files put into place
    std::vector<std::string> dumpPreviews;  // of those, the dumps' (each its dump's path + ".png")
};

// Writes them into `dir`, side by side, each only where its name is not taken (previews/PngPreview.h:
// PreviewFolder), so that a folder keeps every file it holds. `capture`: the buffers after the
// request, its properties set (the P010 transfer is read through the property getter); `prior`:
// the bytes before the request of the buffers the plugin changed; `dumps`: the run's dump records,
// of which only files inside `dir` (no link leading out) get a preview. A dump that cannot be
// shown costs its preview, not the others; any other failure is thrown once all jobs are done.
ResultPreviewsWritten writeResultPreviews(const Capture& capture, const PriorBuffers& prior, const RunDecision& decision,
                                          const std::vector<pelta::pluginutils::DumpRecord>& dumps,
                                          const std::string& dir);

}  // namespace pelta::host
