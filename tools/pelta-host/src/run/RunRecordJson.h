// A run record as JSON and back, whole (calls, node results, logs, dumps, timings), for the trip
// from the plugin's child process to pelta-host. It travels as CBOR, which keeps the bytes of
// whatever text the plugin produced (JSON text would insist on UTF-8).
#pragma once

#include <nlohmann/json.hpp>

#include "run/PluginRunner.h"

namespace pelta::host {

nlohmann::json runRecordToJson(const RunRecord& record);
RunRecord runRecordFromJson(const nlohmann::json& json);

}  // namespace pelta::host
