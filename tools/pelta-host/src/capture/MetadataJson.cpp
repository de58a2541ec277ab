/*
 * Turns JSON objects into camera metadata containers and containers back into JSON. On the way in,
 * metadataFromJson resolves each key to a tag and addEntry settles one item type from the type
 * key, checks it against the type the tag carries, and only then parses the values and stores
 * them. On the way out, metadataToJson writes typed values only, while readableMetadataJson asks
 * readableEntry for a friendlier form of each tag and falls back to typed values when there is
 * none. The two directions must stay in step: a form that readableEntry writes has to be one that
 * addEntry reads back to the same bytes.
 */
#include "capture/MetadataJson.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/NearestName.h"
#include "discovery/PluginCatalog.h"
#include "metadata_testing.h"
#include "records/GainMapRecord.h"
#include "records/GainMapRecordJson.h"
#include "records/PackedFields.h"
#include "records/SelectionBlock.h"
#include "records/SelectionBlockJson.h"
#include "records/ShadingMapJson.h"
#include "records/ShortestFloat.h"
#include "records/SideFile.h"

namespace pelta::host {

namespace {

// The limits of T go to the JSON helper with each item, so the cast afterwards only changes the
// type: for uint8_t the limit is 255, and 256 is an error rather than a stored 0.
template <class T>
std::vector<T> readIntegers(const nlohmann::json& values, const std::string& file, const std::string& field) {
    std::vector<T> out;
    out.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        std::string item = field + "[" + std::to_string(i) + "]";
        if constexpr (std::is_unsigned_v<T>) {
            out.push_back(static_cast<T>(jsonUnsigned(values[i], std::numeric_limits<T>::max(), file, item)));
        } else {
            out.push_back(static_cast<T>(
                jsonSigned(values[i], std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), file, item)));
        }
    }
    return out;
}

// Serves f32 and f64. The index becomes part of the field name, so a bad third number is reported
// as "...[2]" and not as a fault of the whole array.
template <class T>
std::vector<T> readFloats(const nlohmann::json& values, const std::string& file, const std::string& field) {
    std::vector<T> out;
    out.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        out.push_back(static_cast<T>(jsonNumber(values[i], file, field + "[" + std::to_string(i) + "]")));
    return out;
}

// Both halves are limited to the int32 range, and the error path tells them apart: "[3][0]" is the
// numerator of the fourth pair, "[3][1]" its denominator. A denominator of 0 is within the range
// and is kept as given.
std::vector<camera_metadata_rational_t> readRationals(const nlohmann::json& values, const std::string& file,
                                                      const std::string& field) {
    std::vector<camera_metadata_rational_t> out;
    for (size_t i = 0; i < values.size(); ++i) {
        std::string item = field + "[" + std::to_string(i) + "]";
        const nlohmann::json& pair = values[i];
        if (!pair.is_array() || pair.size() != 2)
            throw HostError(file, item, "a rational must be a [numerator, denominator] pair");
        constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
        out.push_back({static_cast<int32_t>(jsonSigned(pair[0], lo, hi, file, item + "[0]")),
                       static_cast<int32_t>(jsonSigned(pair[1], lo, hi, file, item + "[1]"))});
    }
    return out;
}

// The one place where entries reach the container. T must be the C++ type of the tag's item type,
// because only a pointer and an item count (not a byte count) are handed over.
template <class T>
void store(VuMetadata& m, uint32_t tag, const std::vector<T>& values, const std::string& file,
           const std::string& field) {
    if (m.update(tag, values.data(), values.size()) != 0)
        throw HostError(file, field, "the metadata container refused the entry");
}

// The item type a readable form stands for, or -1.
int formType(const std::string& typeKey, uint32_t tag) {
    // Lets addEntry learn the item type before it parses the value, so a form used on the wrong
    // tag is refused before a side file is opened. "bits" has no type of its own: the tag's layout
    // says whether it is packed in an int32 or an int64.
    if (typeKey == "gainmap_record" || typeKey == "selection_block") return TYPE_BYTE;
    if (typeKey == "shading_map") return TYPE_FLOAT;
    if (typeKey == "bits") {
        const PackedLayout* layout = packedLayout(tag);
        return layout != nullptr ? layout->type : -1;
    }
    return -1;
}

// Entries given in a readable form: {"gainmap_record": {...}}, {"bits": {...}}, and the side-file
// forms. False when `typeKey` is none of them.
bool addReadableEntry(VuMetadata& m, uint32_t tag, const std::string& typeKey, const nlohmann::json& value,
                      const std::string& file, const std::string& where, const std::string& sideDir) {
    if (typeKey == "gainmap_record") {
        store(m, tag, gainMapRecordFromJson(value, file, where), file, where);
    } else if (typeKey == "selection_block") {
        store(m, tag, readSideFile(sideDir, value, file, where), file, where);
    } else if (typeKey == "shading_map") {
        const std::vector<uint8_t> bytes = readSideFile(sideDir, value, file, where);
        // Must come before the division: 10 bytes would give room for 2 floats, and the copy below
        // would then write 10 bytes into 8.
        if (bytes.size() % sizeof(float) != 0)
            throw HostError(file, where, "holds " + std::to_string(bytes.size()) + " bytes, not whole floats");
        std::vector<float> gains(bytes.size() / sizeof(float));
        // Copies the bits as they are, in this machine's byte order; readableEntry writes the side
        // file with the matching copy, so each gain returns bit for bit.
        std::memcpy(gains.data(), bytes.data(), bytes.size());
        store(m, tag, gains, file, where);
    } else if (typeKey == "bits") {
        const PackedLayout* layout = packedLayout(tag);
        if (layout == nullptr) throw HostError(file, where, "the tag has no known bit layout");
        const uint64_t bits = packedFromJson(*layout, value, file, where);
        if (layout->type == TYPE_INT32) {
            // Keeps the low 32 bits and lets bit 31 become the sign: 0xFFFFFFFE is stored as -2.
            // readableEntry goes the same way back through uint32_t.
            const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(bits));
            store(m, tag, std::vector<int32_t>{v}, file, where);
        } else {
            store(m, tag, std::vector<int64_t>{static_cast<int64_t>(bits)}, file, where);
        }
    } else {
        return false;
    }
    return true;
}

void addEntry(VuMetadata& m, uint32_t tag, const nlohmann::json& entry, const std::string& file,
              const std::string& field, const std::string& sideDir) {
    // With exactly one member, begin() below is the whole entry and there is no second type key
    // that could be ignored without a word.
    if (!entry.is_object() || entry.size() != 1)
        throw HostError(file, field, "must be an object with one type key, e.g. {\"i32\": [1]}");
    std::string typeKey = entry.begin().key();
    const nlohmann::json& values = entry.begin().value();

    // {"text": "..."} alone or under "u8".
    bool isText = typeKey == "text" || (typeKey == "u8" && values.is_object());
    const int form = formType(typeKey, tag);
    // Text is stored as bytes, a readable form brings the type found above, and only the remaining
    // keys are looked up as plain type names. A negative result means that none of the three knew
    // the key.
    int type = isText ? TYPE_BYTE : form >= 0 ? form : pelta::metadata::typeFromName(typeKey);
    if (type < 0)
        throw HostError(file, field,
                        "unknown type \"" + typeKey +
                            "\" (known: u8, i32, f32, i64, f64, rational, text, gainmap_record, bits, "
                            "selection_block, shading_map)");
    int known = pelta::metadata::knownTagType(tag);
    // Compares item types and not type keys, so {"text": ...} passes for a tag that carries u8. A
    // tag with no known type (a negative value) takes whatever type the entry names.
    if (known >= 0 && known != type)
        throw HostError(file, field,
                        std::string("the tag carries ") + pelta::metadata::typeName(static_cast<uint8_t>(known)) +
                            ", not " + pelta::metadata::typeName(static_cast<uint8_t>(type)));
    // The readable forms end here. They take objects, which the array check further down would
    // refuse.
    if (form >= 0 && addReadableEntry(m, tag, typeKey, values, file, joinField(field, typeKey), sideDir)) return;

    if (isText) {
        // For {"text": "a"} the holder is the entry itself, for {"u8": {"text": "a"}} the object
        // under "u8"; both lead to the same bytes.
        const nlohmann::json& textHolder = typeKey == "text" ? entry : values;
        std::string where = joinField(field, typeKey == "text" ? "text" : "u8.text");
        const nlohmann::json* text = textHolder.is_object() && textHolder.contains("text") ? &textHolder["text"]
                                                                                           : nullptr;
        // The size test is for the "u8" spelling, where another member could stand beside "text";
        // the bare spelling already passed the one-key test above.
        if (text == nullptr || !text->is_string() || (typeKey == "u8" && values.size() != 1))
            throw HostError(file, where, "must be {\"text\": \"...\"}");
        std::string s = text->get<std::string>();
        std::vector<uint8_t> bytes(s.begin(), s.end());
        // The file gives the text without its terminator: "a.jpg" has 5 characters and is stored
        // as 6 bytes. readableEntry leaves that last byte out again when it writes the text.
        bytes.push_back(0);
        store(m, tag, bytes, file, field);
        return;
    }
    std::string where = joinField(field, typeKey);
    // A single value needs its brackets too: {"i32": 1} is refused, {"i32": [1]} is read.
    if (!values.is_array()) throw HostError(file, where, std::string("must be an array, not ") + jsonKind(values));
    switch (type) {
        case TYPE_BYTE: store(m, tag, readIntegers<uint8_t>(values, file, where), file, field); break;
        case TYPE_INT32: store(m, tag, readIntegers<int32_t>(values, file, where), file, field); break;
        case TYPE_FLOAT: store(m, tag, readFloats<float>(values, file, where), file, field); break;
        case TYPE_INT64: store(m, tag, readIntegers<int64_t>(values, file, where), file, field); break;
        case TYPE_DOUBLE: store(m, tag, readFloats<double>(values, file, where), file, field); break;
        case TYPE_RATIONAL: store(m, tag, readRationals(values, file, where), file, field); break;
        default: throw HostError(file, where, "unsupported type");
    }
}

}  // namespace

// The first bad entry throws, and the container is still local then, so a caller gets either all
// entries or none.
std::shared_ptr<VuMetadata> metadataFromJson(const nlohmann::json& object, const std::string& file,
                                             const std::string& field) {
    if (!object.is_object()) throw HostError(file, field, std::string("must be an object, not ") + jsonKind(object));
    auto metadata = std::make_shared<VuMetadata>();
    // Side files lie beside the file that names them; an entry from no file cannot name one.
    std::string sideDir;
    if (!file.empty()) {
        sideDir = std::filesystem::path(file).parent_path().string();
        // A bare "capture.json" has an empty parent path. It becomes "." so that an empty sideDir
        // keeps the one meaning "no file, so no side files".
        if (sideDir.empty()) sideDir = ".";
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::string entryField = field + "[\"" + it.key() + "\"]";
        uint32_t tag = 0;
        std::string why;
        // On failure `why` holds the reason, and the nearest known tag name is added to it.
        if (!pelta::metadata::resolveTag(it.key(), &tag, &why))
            throw HostError(file, entryField, why + didYouMean(it.key(), knownTagNames()));
        addEntry(*metadata, tag, it.value(), file, entryField, sideDir);
    }
    return metadata;
}

namespace {

// Typed values of one entry, exactly as stored.
template <class Json>
Json typedValues(const camera_metadata_entry_t& e) {
    Json values = Json::array();
    for (size_t i = 0; i < e.count; ++i) {
        switch (e.type) {
            case TYPE_BYTE: values.push_back(e.data.u8[i]); break;
            case TYPE_INT32: values.push_back(e.data.i32[i]); break;
            // Pushed as it is, a float would be widened to double, and 0.1f would print as
            // 0.10000000149011612; it goes through shortestDouble first.
            case TYPE_FLOAT: values.push_back(shortestDouble(e.data.f[i])); break;
            case TYPE_INT64: values.push_back(e.data.i64[i]); break;
            case TYPE_DOUBLE: values.push_back(e.data.d[i]); break;
            case TYPE_RATIONAL: values.push_back(Json::array({e.data.r[i].numerator, e.data.r[i].denominator})); break;
            default: break;
        }
    }
    return values;
}

// Gives 0 for a name that does not resolve. The reason is not asked for, hence the null pointer.
uint32_t tagOf(const char* name) {
    uint32_t tag = 0;
    return pelta::metadata::resolveTag(name, &tag, nullptr) ? tag : 0;
}

// Tags whose bytes are text (NUL-terminated, as the camera stack writes it).
bool holdsText(uint32_t tag) {
    // Looked up on the first call and kept for the life of the process, so the name must be
    // resolvable by then.
    static const uint32_t kImageName = tagOf("korvan.snapshot.imageName");
    return tag == kImageName;
}

// Printable ASCII with one terminating NUL: {"text": ...} gives these bytes back.
bool isText(const uint8_t* bytes, size_t count) {
    // Needs one character or more before the NUL: {0x41, 0} is the text "A", while {0x41, 0, 0}
    // has a NUL inside and stays numbers, as reading it back as text would give only two bytes.
    if (count < 2 || bytes[count - 1] != 0) return false;
    for (size_t i = 0; i + 1 < count; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    return true;
}

// The readable form of one entry, or nothing when it stays typed values.
std::optional<nlohmann::ordered_json> readableEntry(uint32_t tag, const camera_metadata_entry_t& e,
                                                    SideFileWriter* sideFiles, const std::string& stem) {
    using Json = nlohmann::ordered_json;
    static const uint32_t kRecordTag = tagOf(kGainMapRecordTag);
    static const uint32_t kSelectionTag = tagOf("korvan.rawhdr.selectionBlock");
    if (e.type == TYPE_BYTE) {
        if (tag == kRecordTag)
            if (auto fields = gainMapRecordJson(e.data.u8, e.count)) return Json{{"gainmap_record", std::move(*fields)}};
        // Without a side-file writer, or with any other size, the block is left as typed values,
        // which lose nothing.
        if (tag == kSelectionTag && sideFiles != nullptr && e.count == kSelectionBlockSize) {
            const std::vector<uint8_t> bytes(e.data.u8, e.data.u8 + e.count);
            // The bytes go to the side file even when they cannot be decoded; then only the
            // decoded JSON beside them is left out, and the summary is made from an empty block.
            const std::optional<SelectionBlock> block = readSelectionBlock(bytes.data(), bytes.size());
            const Json decoded = block ? selectionBlockJson(*block) : Json();
            const std::string name = sideFiles->write("anchor_selection", stem, bytes, block ? &decoded : nullptr);
            // The file reference comes first, and update then adds the summary's members after it,
            // since ordered_json keeps the order of insertion.
            Json summary = sideFileRef(name, bytes);
            summary.update(selectionSummaryJson(block));
            return Json{{"selection_block", std::move(summary)}};
        }
        if (holdsText(tag) && isText(e.data.u8, e.count))
            return Json{{"text", std::string(reinterpret_cast<const char*>(e.data.u8), e.count - 1)}};
    }
    // Maps below the size limit stay typed values in the JSON itself, as do all maps when there is
    // no side-file writer.
    if (e.type == TYPE_FLOAT && tag == ANDROID_STATISTICS_LENS_SHADING_MAP && sideFiles != nullptr &&
        e.count >= kShadingMapSideFileFloats) {
        std::vector<uint8_t> bytes(e.count * sizeof(float));
        std::memcpy(bytes.data(), e.data.f, bytes.size());
        Json summary = sideFileRef(sideFiles->write("lens_shading_map", stem, bytes, nullptr), bytes);
        summary.update(shadingMapSummaryJson(e.data.f, e.count));
        return Json{{"shading_map", std::move(summary)}};
    }
    if (e.count == 1 && (e.type == TYPE_INT32 || e.type == TYPE_INT64))
        if (const PackedLayout* layout = packedLayout(tag)) {
            // Read back, "bits" takes the type of the layout, so showing an entry stored with
            // another type that way would change its type.
            if (layout->type != e.type) return std::nullopt;
            // An int32 goes through uint32_t so that its sign does not spread: -1 becomes
            // 0x00000000FFFFFFFF and not 64 set bits.
            const uint64_t bits = e.type == TYPE_INT32 ? uint64_t{static_cast<uint32_t>(e.data.i32[0])}
                                                       : static_cast<uint64_t>(e.data.i64[0]);
            // When the fields cannot express the value, the entry stays a typed number.
            if (auto fields = packedJson(*layout, bits)) return Json{{"bits", std::move(*fields)}};
        }
    return std::nullopt;
}

}  // namespace

nlohmann::json metadataToJson(const VuMetadata* metadata) {
    if (metadata == nullptr) return nullptr;
    nlohmann::json out = nlohmann::json::object();
    for (uint32_t tag : metadata->tags()) {
        const camera_metadata_entry_t e = metadata->find(tag);
        // The outer braces make an object of one member, type name to values; nlohmann reads a
        // list of string and value pairs as an object.
        out[pelta::metadata::displayName(tag)] = {{pelta::metadata::typeName(e.type), typedValues<nlohmann::json>(e)}};
    }
    return out;
}

// The ordered type keeps the tags in the order the container lists them, where metadataToJson
// sorts them by name. The stem is only passed on, for naming side files.
nlohmann::ordered_json readableMetadataJson(const VuMetadata* metadata, SideFileWriter* sideFiles,
                                            const std::string& bufferStem) {
    if (metadata == nullptr) return nullptr;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (uint32_t tag : metadata->tags()) {
        const camera_metadata_entry_t e = metadata->find(tag);
        std::optional<nlohmann::ordered_json> readable = readableEntry(tag, e, sideFiles, bufferStem);
        out[pelta::metadata::displayName(tag)] =
            readable ? std::move(*readable)
                     : nlohmann::ordered_json{
                           {pelta::metadata::typeName(e.type), typedValues<nlohmann::ordered_json>(e)}};
    }
    return out;
}

}  // namespace pelta::host
