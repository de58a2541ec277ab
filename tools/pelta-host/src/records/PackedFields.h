// Tags that pack several numbers into one integer, written in result.json as those numbers:
//   korvan.anchor.info       {"bits": {"anchor_index": 2, "success_flag": 1}}
//   korvan.ais.flicker.info  {"bits": {"amplitude": 800, "main_frequency_hz": 100}}
// The layouts are the ones the deflicker plugin reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelta::host {

struct BitField {
    const char* name;
    unsigned shift;
    unsigned width;
};

struct PackedLayout {
    const char* tagName;
    uint8_t type;  // TYPE_INT32 or TYPE_INT64
    std::vector<BitField> fields;
};

// The layout of a tag id, or null.
const PackedLayout* packedLayout(uint32_t tag);

// The fields of one value; nothing when it sets a bit no field covers (it then stays a number).
std::optional<nlohmann::ordered_json> packedJson(const PackedLayout& layout, uint64_t bits);

// The value of the fields: every field required, none other, each within its width.
uint64_t packedFromJson(const PackedLayout& layout, const nlohmann::json& fields, const std::string& file,
                        const std::string& field);

}  // namespace pelta::host
