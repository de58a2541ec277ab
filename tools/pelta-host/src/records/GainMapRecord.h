// The gain-map record a gain map is published with ("com.korvan.ultraHDR.metadata", 32 bytes:
// version text in 4 bytes, then max and min content boost, gamma, SDR and HDR offset, HDR
// capacity min and max as little-endian floats), as values and back to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "container/GainMapValues.h"

namespace pelta::host {

constexpr const char* kGainMapRecordTag = "com.korvan.ultraHDR.metadata";
constexpr size_t kGainMapRecordBytes = 32;
constexpr size_t kGainMapVersionBytes = 4;

// The values an Ultra HDR file carries, as published, and the record's version text.
struct GainMapRecord : uhdr::GainMapValues {
    std::string version;  // the text before the first NUL of the 4 version bytes
};

// The fields of the first 32 bytes, whatever they hold; nothing when there are fewer.
std::optional<GainMapRecord> decodeGainMapRecord(const uint8_t* data, size_t size);

// The 32 bytes of a record (the version NUL-padded; at most 4 bytes of it are kept).
std::vector<uint8_t> encodeGainMapRecord(const GainMapRecord& record);

}  // namespace pelta::host
