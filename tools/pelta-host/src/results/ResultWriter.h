// Writes what a run produced into a result folder: every buffer after the request in the capture
// layout (in_<port>_<index>.raw, out_<port>_<index>.raw), a PNG preview beside each, and
// result.json (library, provider name, enablement, status, calls, buffers with their metadata,
// node results, both logs, dumps) and a preview of every dump in the folder that a plugin names.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/Capture.h"
#include "capture/PriorBuffers.h"
#include "decisions/RunDecision.h"
#include "run/PluginRunner.h"

namespace pelta::host {

// result.json's content. Dump paths inside `dir` are given relative to it; a dump whose preview
// is among `dumpPreviews` (paths) names it; `analysis` (the decision's longer figures) goes in
// last when it is not null.
nlohmann::ordered_json resultJson(const Capture& capture, const RunRecord& record, const std::string& dir,
                                  const std::vector<std::string>& dumpPreviews = {},
                                  const nlohmann::ordered_json& analysis = nullptr);

// Buffers, previews and result.json into `dir` (which exists), with the previews of what the
// plugin decided (the buffers it changed as they were before, from `prior`): those of
// resultpreviews/ResultPreviews.h, none with --no-previews (`pelta-host previews` makes them later).
void writeResults(const Capture& capture, const RunRecord& record, const std::string& dir,
                  const PriorBuffers& prior = {}, const RunDecision& decision = {});

}  // namespace pelta::host
