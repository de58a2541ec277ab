/*
 * Converts between the raw bytes of a gain-map record and its values. Both directions step through
 * the seven floats in the same order, four bytes apart after the version text, so their two field
 * lists must change together. Floats pass as bit patterns, with no check for NaN or range here.
 */
#include "records/GainMapRecord.h"

#include <algorithm>
#include <cstring>

namespace pelta::host {

namespace {

float littleEndianFloat(const uint8_t* p) {
    // Building the number by shifts gives the same result whatever the host's byte order: 00 00 80
    // 3F becomes 0x3F800000, which is 1.0.
    const uint32_t bits = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    float f = 0;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

void putLittleEndian(float value, uint8_t* p) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

std::optional<GainMapRecord> decodeGainMapRecord(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kGainMapRecordBytes) return std::nullopt;
    GainMapRecord record;
    // All four bytes may be text with no NUL after them, so the count bounds the scan.
    size_t length = 0;
    while (length < kGainMapVersionBytes && data[length] != 0) ++length;
    record.version.assign(reinterpret_cast<const char*>(data), length);
    float* fields[] = {&record.maxContentBoost, &record.minContentBoost, &record.gamma,         &record.offsetSdr,
                       &record.offsetHdr,       &record.hdrCapacityMin,  &record.hdrCapacityMax};
    for (size_t i = 0; i < 7; ++i) *fields[i] = littleEndianFloat(data + kGainMapVersionBytes + 4 * i);
    return record;
}

std::vector<uint8_t> encodeGainMapRecord(const GainMapRecord& record) {
    std::vector<uint8_t> bytes(kGainMapRecordBytes, 0);
    std::memcpy(bytes.data(), record.version.data(), std::min(record.version.size(), kGainMapVersionBytes));
    const float fields[] = {record.maxContentBoost, record.minContentBoost, record.gamma,         record.offsetSdr,
                            record.offsetHdr,       record.hdrCapacityMin,  record.hdrCapacityMax};
    for (size_t i = 0; i < 7; ++i) putLittleEndian(fields[i], bytes.data() + kGainMapVersionBytes + 4 * i);
    return bytes;
}

}  // namespace pelta::host
