// What a plugin decided on one capture, as numbers (summary.json's "decision"), as one line for
// the terminal, and the longer figures a chart needs (result.json's "analysis"). Made from the
// buffers after the request, their bytes before (for those the plugin changed) and the run record;
// each plugin's figures in a file of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/Capture.h"
#include "capture/PriorBuffers.h"
#include "run/PluginRunner.h"

namespace pelta::host {

struct RunDecision {
    std::string kind;                  // gainmap, deflicker, rawhdr-anchor, idle or other
    nlohmann::ordered_json figures;    // summary.json's "decision"
    nlohmann::ordered_json analysis;   // result.json's "analysis"; null when there is none
    std::string line;
};

// The kind of plugin a run was: from the provider name, else the capture's library.
std::string decisionKind(const std::string& providerName, const std::string& library);

RunDecision decideRun(const Capture& capture, const RunRecord& record, const PriorBuffers& prior);

// A gain-map run's ultrahdr.jpg: its size (nothing when none was written) goes into the figures
// and the line.
void noteUltraHdr(RunDecision& decision, std::optional<uint64_t> bytes);

}  // namespace pelta::host
