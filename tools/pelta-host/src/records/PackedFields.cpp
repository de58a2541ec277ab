/*
 * Splits an integer tag value into named bit fields and joins them again. packedLayout finds the
 * layout for a tag id; packedJson and packedFromJson then work from that layout alone, so the
 * table is the one place where names, shifts and widths are set.
 */
#include "records/PackedFields.h"

#include <system/camera_metadata.h>

#include "common/HostError.h"
#include "common/JsonFields.h"
#include "metadata_testing.h"

namespace pelta::host {

namespace {

// Built on first use and not changed afterwards, so the pointers packedLayout hands out stay valid
// while the program runs.
const std::vector<PackedLayout>& layouts() {
    static const std::vector<PackedLayout> all = {
        // The anchor the deflicker plugin chose, plus 0x100 when it decided on it.
        {"korvan.anchor.info", TYPE_INT32, {{"anchor_index", 0, 8}, {"success_flag", 8, 1}}},
        // Banding amplitude in the low 16 bits, the main flicker frequency in bits 32 to 47.
        {"korvan.ais.flicker.info", TYPE_INT64, {{"amplitude", 0, 16}, {"main_frequency_hz", 32, 16}}},
    };
    return all;
}

// The width must stay below 64, as a shift by the full size of the type is undefined. Width 16 at
// shift 32 gives 0x0000FFFF00000000.
uint64_t mask(const BitField& f) { return ((uint64_t{1} << f.width) - 1) << f.shift; }

}  // namespace

const PackedLayout* packedLayout(uint32_t tag) {
    for (const PackedLayout& layout : layouts()) {
        uint32_t id = 0;
        if (pelta::metadata::resolveTag(layout.tagName, &id, nullptr) && id == tag) return &layout;
    }
    return nullptr;
}

std::optional<nlohmann::ordered_json> packedJson(const PackedLayout& layout, uint64_t bits) {
    uint64_t covered = 0;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const BitField& f : layout.fields) {
        covered |= mask(f);
        out[f.name] = (bits & mask(f)) >> f.shift;
    }
    // For korvan.anchor.info, 0x102 splits into anchor_index 2 and success_flag 1, while 0x200
    // sets a bit outside both and yields nothing.
    if ((bits & ~covered) != 0) return std::nullopt;
    return out;
}

uint64_t packedFromJson(const PackedLayout& layout, const nlohmann::json& fields, const std::string& file,
                        const std::string& field) {
    const JsonObjectReader r(fields, field, file);
    for (const auto& [key, value] : fields.items()) {
        bool known = false;
        for (const BitField& f : layout.fields) known = known || key == f.name;
        if (!known) {
            std::string names;
            for (const BitField& f : layout.fields) names += std::string(names.empty() ? "" : ", ") + f.name;
            r.fail(key, std::string("is not a field of ") + layout.tagName + " (its fields: " + names + ")");
        }
    }
    // The limit passed with each field is its largest value, 255 for a width of 8; anything larger
    // would spill into the bits above.
    uint64_t bits = 0;
    for (const BitField& f : layout.fields)
        bits |= jsonUnsigned(r.require(f.name), (uint64_t{1} << f.width) - 1, file, r.field(f.name)) << f.shift;
    return bits;
}

}  // namespace pelta::host
