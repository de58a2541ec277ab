// Writes what a run produced into a result folder: every buffer after the request in the capture
// layout (in_<port>_<index>.raw, out_<port>_<index>.raw), a PNG preview beside each, and
// result.json (library, provider name, enablement, status, calls, buffers with their metadata,
// node results, both logs, dumps).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "Capture.h"
#include "PluginRunner.h"

namespace pelta::host {

// result.json's content. Dump paths inside `dir` are given relative to it.
nlohmann::ordered_json resultJson(const Capture& capture, const RunRecord& record, const std::string& dir);

// Buffers, previews and result.json into `dir` (which exists).
void writeResults(const Capture& capture, const RunRecord& record, const std::string& dir);

}  // namespace pelta::host
