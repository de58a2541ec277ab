#include "capture/MetadataJson.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/NearestName.h"
#include "discovery/PluginCatalog.h"
#include "metadata_testing.h"

namespace pelta::host {

namespace {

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

template <class T>
std::vector<T> readFloats(const nlohmann::json& values, const std::string& file, const std::string& field) {
    std::vector<T> out;
    out.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        out.push_back(static_cast<T>(jsonNumber(values[i], file, field + "[" + std::to_string(i) + "]")));
    return out;
}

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

template <class T>
void store(VuMetadata& m, uint32_t tag, const std::vector<T>& values, const std::string& file,
           const std::string& field) {
    if (m.update(tag, values.data(), values.size()) != 0)
        throw HostError(file, field, "the metadata container refused the entry");
}

void addEntry(VuMetadata& m, uint32_t tag, const nlohmann::json& entry, const std::string& file,
              const std::string& field) {
    if (!entry.is_object() || entry.size() != 1)
        throw HostError(file, field, "must be an object with one type key, e.g. {\"i32\": [1]}");
    std::string typeKey = entry.begin().key();
    const nlohmann::json& values = entry.begin().value();

    // {"text": "..."} alone or under "u8".
    bool isText = typeKey == "text" || (typeKey == "u8" && values.is_object());
    int type = isText ? TYPE_BYTE : pelta::metadata::typeFromName(typeKey);
    if (type < 0)
        throw HostError(file, field, "unknown type \"" + typeKey + "\" (known: u8, i32, f32, i64, f64, rational)");
    int known = pelta::metadata::knownTagType(tag);
    if (known >= 0 && known != type)
        throw HostError(file, field,
                        std::string("the tag carries ") + pelta::metadata::typeName(static_cast<uint8_t>(known)) +
                            ", not " + pelta::metadata::typeName(static_cast<uint8_t>(type)));

    if (isText) {
        const nlohmann::json& textHolder = typeKey == "text" ? entry : values;
        std::string where = joinField(field, typeKey == "text" ? "text" : "u8.text");
        const nlohmann::json* text = textHolder.is_object() && textHolder.contains("text") ? &textHolder["text"]
                                                                                           : nullptr;
        if (text == nullptr || !text->is_string() || (typeKey == "u8" && values.size() != 1))
            throw HostError(file, where, "must be {\"text\": \"...\"}");
        std::string s = text->get<std::string>();
        std::vector<uint8_t> bytes(s.begin(), s.end());
        bytes.push_back(0);
        store(m, tag, bytes, file, field);
        return;
    }
    std::string where = joinField(field, typeKey);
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

// The shortest decimal that reads back as the same float, as a double: 0.1f is written 0.1, not
// 0.10000000149011612.
double shortestDouble(float value) {
    if (!std::isfinite(value)) return value;  // JSON has no such numbers; nlohmann writes null
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

}  // namespace

std::shared_ptr<VuMetadata> metadataFromJson(const nlohmann::json& object, const std::string& file,
                                             const std::string& field) {
    if (!object.is_object()) throw HostError(file, field, std::string("must be an object, not ") + jsonKind(object));
    auto metadata = std::make_shared<VuMetadata>();
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::string entryField = field + "[\"" + it.key() + "\"]";
        uint32_t tag = 0;
        std::string why;
        if (!pelta::metadata::resolveTag(it.key(), &tag, &why))
            throw HostError(file, entryField, why + didYouMean(it.key(), knownTagNames()));
        addEntry(*metadata, tag, it.value(), file, entryField);
    }
    return metadata;
}

nlohmann::json metadataToJson(const VuMetadata* metadata) {
    if (metadata == nullptr) return nullptr;
    nlohmann::json out = nlohmann::json::object();
    for (uint32_t tag : metadata->tags()) {
        camera_metadata_entry_t e = metadata->find(tag);
        nlohmann::json values = nlohmann::json::array();
        for (size_t i = 0; i < e.count; ++i) {
            switch (e.type) {
                case TYPE_BYTE: values.push_back(e.data.u8[i]); break;
                case TYPE_INT32: values.push_back(e.data.i32[i]); break;
                case TYPE_FLOAT: values.push_back(shortestDouble(e.data.f[i])); break;
                case TYPE_INT64: values.push_back(e.data.i64[i]); break;
                case TYPE_DOUBLE: values.push_back(e.data.d[i]); break;
                case TYPE_RATIONAL:
                    values.push_back(nlohmann::json::array({e.data.r[i].numerator, e.data.r[i].denominator}));
                    break;
                default: break;
            }
        }
        out[pelta::metadata::displayName(tag)] = {{pelta::metadata::typeName(e.type), std::move(values)}};
    }
    return out;
}

}  // namespace pelta::host
