// Two result.json files may write the same metadata in different forms (an older one as bytes, a
// newer one as named fields or a side file): compared as they are written, they would differ.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pelta::host {

// One buffer's METADATA object in the exact form (typed values, tags by name), read as
// metadataFromJson reads it from `resultFile` (side files beside it). An object that does not read
// is returned as written, so that it still shows as a difference.
nlohmann::json normalMetadata(const nlohmann::json& metadata, const std::string& resultFile);

}  // namespace pelta::host
