// The bytes before the request of the inputs a plugin changed, for their <stem>_before.png, when
// the previews of a result folder are made later. A result folder keeps only the buffers after the
// request; the bytes before are those of the capture it ran from (summary.json names the file),
// as long as that capture is still the one that ran. It is taken as changed when it cannot be read,
// holds other buffers, or when an input the plugin did not change differs from the result's (or
// one it changed does not): which inputs the plugin changed comes from summary.json's decision
// where it says (deflicker's "changed" frames; the count of changed inputs, or of changed buffers,
// of the other kinds). Where the decision does not say (gain map, anchor), every input whose bytes
// differ from the result's counts as changed by the plugin: a capture edited since cannot be told
// from that.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/Capture.h"
#include "capture/PriorBuffers.h"

namespace pelta::host {

struct InputsBefore {
    PriorBuffers prior;  // the changed inputs' bytes before
    // Why no before preview can be made, empty when they can (or none is due). `certain`: the
    // decision says an input was changed, so previews are lost; otherwise it is unknown whether any
    // would have been made.
    std::string problem;
    bool certain = false;
};

// `result`: the buffers after the request (FinishedResult). `kind`, `decision`: the summary.json
// entry's; `capturePath`: its "capture", a path as the run was given it (relative ones start at the
// current folder, as they did for the run); nothing when it names none. `taken`: whether a preview
// of that name is in the result folder already; the capture is not read when every before preview
// the decision asks for is.
InputsBefore inputsBefore(const Capture& result, const std::string& kind, const nlohmann::json& decision,
                          const std::optional<std::string>& capturePath,
                          const std::function<bool(const std::string& name)>& taken);

}  // namespace pelta::host
