#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapMetadataRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vualgo2 {
namespace gainmap {

MetadataRecord buildMetadataRecord(const ultrahdr::ultrahdr_metadata_struct& metadata) {
    // Zeroed first, so a version shorter than four bytes is padded with NULs.
    MetadataRecord record{};
    std::memcpy(record.data(), metadata.version.c_str(), std::min<size_t>(metadata.version.size(), 3));
    const float values[7] = {metadata.maxContentBoost, metadata.minContentBoost, metadata.gamma,
                             metadata.offsetSdr,       metadata.offsetHdr,       metadata.hdrCapacityMin,
                             metadata.hdrCapacityMax};
    static_assert(sizeof(values) == kMetadataRecordBytes - 4, "seven floats behind the version");
    // The device and every reader of the record are little-endian; the floats go in as they are.
    std::memcpy(record.data() + 4, values, sizeof(values));
    return record;
}

uint32_t evenCeil(uint32_t n, uint32_t s) {
    // Double arithmetic keeps n + s - 1 from wrapping at 32 bits. For n = 10, s = 4 the quotient
    // 3.25 floors to 3 and is then raised to 4.
    const double quotient = std::floor((static_cast<double>(n) + s - 1) / s);
    return (static_cast<uint32_t>(quotient) + 1) & ~1u;
}

void fillFixedMetadata(ultrahdr::ultrahdr_metadata_struct& md, float boost) {
    md.version = "1.0";
    md.maxContentBoost = boost;
    md.minContentBoost = 1.0f;
    md.gamma = 1.0f;
    md.offsetSdr = 0.0f;
    md.offsetHdr = 0.0f;
    md.hdrCapacityMin = 1.0f;
    md.hdrCapacityMax = boost;
}

}  // namespace gainmap
}  // namespace vualgo2
