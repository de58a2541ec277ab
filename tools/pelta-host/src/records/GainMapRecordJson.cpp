/*
 * Turns a gain-map record into named JSON fields and back. One table ties each float's key to its
 * member and drives both directions, while the byte layout stays with encodeGainMapRecord and
 * decodeGainMapRecord. Writing yields nothing as soon as a value could not be restored.
 */
#include "records/GainMapRecordJson.h"

#include <cmath>
#include <limits>

#include "common/HostError.h"
#include "common/JsonFields.h"
#include "records/GainMapRecord.h"
#include "records/ShortestFloat.h"

namespace pelta::host {

namespace {

struct FloatField {
    const char* key;
    float GainMapRecord::*member;
};
const FloatField kFloatFields[] = {
    {"max_content_boost", &GainMapRecord::maxContentBoost}, {"min_content_boost", &GainMapRecord::minContentBoost},
    {"gamma", &GainMapRecord::gamma},                       {"offset_sdr", &GainMapRecord::offsetSdr},
    {"offset_hdr", &GainMapRecord::offsetHdr},              {"hdr_capacity_min", &GainMapRecord::hdrCapacityMin},
    {"hdr_capacity_max", &GainMapRecord::hdrCapacityMax},
};

// An empty version passes. Bytes from 0x80 up are refused either way: they fail the first
// comparison where char is signed and the second where it is unsigned.
bool printableVersion(const std::string& version) {
    for (char c : version)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

std::optional<nlohmann::ordered_json> gainMapRecordJson(const uint8_t* data, size_t size) {
    // decodeGainMapRecord accepts longer input and ignores the tail, so the exact size is demanded
    // here.
    if (size != kGainMapRecordBytes) return std::nullopt;
    const std::optional<GainMapRecord> record = decodeGainMapRecord(data, size);
    if (!record || !printableVersion(record->version)) return std::nullopt;
    nlohmann::ordered_json out = {{"version", record->version}};
    for (const FloatField& f : kFloatFields) {
        const float value = (*record).*f.member;
        // JSON has no number for NaN or infinity.
        if (!std::isfinite(value)) return std::nullopt;
        out[f.key] = shortestDouble(value);
    }
    // Bytes after the version's NUL, or a NaN payload, would not come back: keep such a record as bytes.
    if (encodeGainMapRecord(*record) != std::vector<uint8_t>(data, data + size)) return std::nullopt;
    return out;
}

std::vector<uint8_t> gainMapRecordFromJson(const nlohmann::json& fields, const std::string& file,
                                           const std::string& field) {
    const JsonObjectReader r(fields, field, file);
    // Repeats the keys of kFloatFields beside the version: a field added to the table must be
    // added here too, or its key is refused.
    r.rejectUnknown({"version", "max_content_boost", "min_content_boost", "gamma", "offset_sdr", "offset_hdr",
                     "hdr_capacity_min", "hdr_capacity_max"});
    GainMapRecord record;
    record.version = r.text("version");
    if (record.version.size() > kGainMapVersionBytes || !printableVersion(record.version))
        r.fail("version", "must be printable text of at most 4 characters");
    for (const FloatField& f : kFloatFields) {
        const double value = jsonNumber(r.require(f.key), file, r.field(f.key));
        // Written as a negated comparison so that NaN is refused too. The check is on the double,
        // before the narrowing cast, whose result is undefined for values out of range.
        if (!(std::fabs(value) <= std::numeric_limits<float>::max()))
            r.fail(f.key, "is outside the range of a float");
        record.*f.member = static_cast<float>(value);
    }
    return encodeGainMapRecord(record);
}

}  // namespace pelta::host
