// Metadata in capture and result files:
//   { "<vendor, Android or private tag name, or 0x hex id>": { "<type>": [values] } }
// with types u8, i32, f32, i64, f64 and rational ([numerator, denominator] pairs). Tags are written
// by name; only a tag no table names is written as its id. Besides the typed values, an entry may
// be given in the forms result.json shows a person (each reads back to exactly the same values):
//   {"text": "IMG_1.jpg"}        u8 text, stored with its terminating NUL as the camera stack does
//   {"gainmap_record": {...}}    the 32-byte gain-map record by field (records/GainMapRecordJson.h)
//   {"bits": {...}}              a packed integer by field (records/PackedFields.h)
//   {"selection_block": {"file": "anchor_selection.bin", "bytes": 20480, "fnv1a64": "...", ...}}
//   {"shading_map": {"file": "lens_shading_map.bin", "bytes": 18496, "fnv1a64": "...", ...}}
// The last two hold their bytes in a side file beside the JSON file (records/SideFile.h); the
// other members are a summary for a person and are not read.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "VuMetadata.h"

namespace pelta::host {

// Builds a container from a METADATA object. Unknown tags, unknown types, a type that differs
// from the one the tag is known to carry, and values out of range are errors naming the entry.
// Side files are read from the folder of `file` (none when `file` is empty).
std::shared_ptr<VuMetadata> metadataFromJson(const nlohmann::json& object, const std::string& file,
                                             const std::string& field);

// The container as a METADATA object of typed values only (names where known, text as u8): the
// exact form, for the run's child and for capture files. A null container gives JSON null.
nlohmann::json metadataToJson(const VuMetadata* metadata);

class SideFileWriter;

// The container as a person reads it: records and packed values by field, text as text, and,
// when `sideFiles` is given, the selection block and lens-shading maps as side files named for
// `bufferStem` ("in_0_1") when they differ from one already written. Without `sideFiles` those
// stay typed values. A null container gives JSON null.
nlohmann::ordered_json readableMetadataJson(const VuMetadata* metadata, SideFileWriter* sideFiles = nullptr,
                                            const std::string& bufferStem = "");

}  // namespace pelta::host
