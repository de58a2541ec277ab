// The gain-map record in result.json as its named fields:
//   {"version": "1.0", "max_content_boost": 4.93, "min_content_boost": 1, "gamma": 1,
//    "offset_sdr": 0, "offset_hdr": 0, "hdr_capacity_min": 1, "hdr_capacity_max": 4.93}
// written only when reading it back gives exactly the same 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelta::host {

// Nothing when the bytes are not 32, the version is not printable text NUL-padded, or a field is
// not a finite float (those stay bytes).
std::optional<nlohmann::ordered_json> gainMapRecordJson(const uint8_t* data, size_t size);

// The 32 bytes of the named fields; every field required, no other key, each float exactly
// representable in range. A HostError names `file` and `field` otherwise.
std::vector<uint8_t> gainMapRecordFromJson(const nlohmann::json& fields, const std::string& file,
                                           const std::string& field);

}  // namespace pelta::host
