// Pieces shared by the plugin fuzz targets: the create record, a result callback that reads what
// it is given, and the settings switched per execution through system properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "VuaPluginTypes.h"

namespace pelta::fuzz {

// A create record with fuzzed camera id, operation mode, size and role. `cameraIds` and `modes`
// are the values the plugin tells apart; any other value is drawn now and then.
vualgo2::CreateInfo fuzzCreateInfo(FuzzedDataProvider& in, const std::vector<uint32_t>& cameraIds,
                                   const std::vector<uint32_t>& modes);

// A node interface whose result callback touches every byte it is handed (so ASan sees a text
// that does not live through the call), or none at all.
vualgo2::VuaNodeInterface fuzzNodeInterface(FuzzedDataProvider& in);
// Results received since the last call.
size_t takeResultCount();

// Sets `key` to one of `values` or clears it, as the input says; clearFuzzedProperties undoes it.
void fuzzProperty(FuzzedDataProvider& in, const char* key, const std::vector<std::string>& values);
void clearFuzzedProperties();

}  // namespace pelta::fuzz
