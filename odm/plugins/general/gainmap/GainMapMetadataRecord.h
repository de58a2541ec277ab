// The 32-byte gain-map metadata record published with every gain map: a NUL-padded version text
// of four bytes, then seven little-endian IEEE floats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ultrahdr/ultrahdr.h"

namespace vualgo2 {
namespace gainmap {

constexpr size_t kMetadataRecordBytes = 32;
using MetadataRecord = std::array<uint8_t, kMetadataRecordBytes>;

// The version keeps at most three characters so that the text stays NUL-terminated.
MetadataRecord buildMetadataRecord(const ultrahdr::ultrahdr_metadata_struct& metadata);

// The fixed metadata of the paths that take their boost from a setting (linear YUV, RAW): version
// "1.0", content boost and HDR capacity from 1 to `boost`, gamma 1, no offsets.
void fillFixedMetadata(ultrahdr::ultrahdr_metadata_struct& metadata, float boost);

// Smallest even integer not below n / s (s >= 1).
uint32_t evenCeil(uint32_t n, uint32_t s);

}  // namespace gainmap
}  // namespace vualgo2
