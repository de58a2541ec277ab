// result.json's "ultrahdr" block: the Ultra HDR file of a gain-map result and how faithful it is.
// The file is made from result.json, so the block goes in after it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pelta::host {

// Adds (or replaces) "ultrahdr" in <dir>/result.json, which pelta-host wrote: the whole file is
// written beside it and renamed over it, so a reader sees the old or the new one, never a part.
void addUltraHdrToResult(const std::string& dir, const nlohmann::ordered_json& block);

}  // namespace pelta::host
