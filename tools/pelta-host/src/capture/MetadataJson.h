// Metadata in capture and result files:
//   { "<vendor tag name, Android tag name or 0x hex id>": { "<type>": [values] } }
// with types u8, i32, f32, i64, f64 and rational ([numerator, denominator] pairs); a u8 entry may
// be given as {"text": "IMG_1.jpg"} (stored with its terminating NUL, as the camera stack does).
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "VuMetadata.h"

namespace pelta::host {

// Builds a container from a METADATA object. Unknown tags, unknown types, a type that differs
// from the one the tag is known to carry, and values out of range are errors naming the entry.
std::shared_ptr<VuMetadata> metadataFromJson(const nlohmann::json& object, const std::string& file,
                                             const std::string& field);

// The container as a METADATA object (vendor name where known, else 0x hex id; text as u8).
// A null container gives JSON null.
nlohmann::json metadataToJson(const VuMetadata* metadata);

}  // namespace pelta::host
