#include "previews/GainMapRecord.h"

#include <cmath>
#include <cstring>

namespace pelta::host {

namespace {

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

std::optional<GainMapRecord> readGainMapRecord(const VuMetadata& metadata) {
    const camera_metadata_entry_t e = metadata.find("com.korvan.ultraHDR.metadata");
    if (e.count < 32 || e.type != TYPE_BYTE) return std::nullopt;
    GainMapRecord record;
    char version[5] = {};
    std::memcpy(version, e.data.u8, 4);
    record.version = version;
    float v[7];
    std::memcpy(v, e.data.u8 + 4, sizeof(v));
    record.maxContentBoost = v[0];
    record.minContentBoost = v[1];
    record.gamma = v[2];
    record.offsetSdr = v[3];
    record.offsetHdr = v[4];
    record.hdrCapacityMin = v[5];
    record.hdrCapacityMax = v[6];
    if (!positive(record.maxContentBoost) || !positive(record.minContentBoost) || !positive(record.gamma) ||
        record.maxContentBoost < record.minContentBoost)
        return std::nullopt;
    return record;
}

double boostOfCode(const GainMapRecord& record, uint8_t code) {
    const double r = std::pow(code / 255.0, 1.0 / record.gamma);
    const double log2Min = std::log2(double(record.minContentBoost));
    const double log2Max = std::log2(double(record.maxContentBoost));
    return std::exp2(log2Min * (1.0 - r) + log2Max * r);
}

double boostPosition(const GainMapRecord& record, double boost) {
    const double log2Min = std::log2(double(record.minContentBoost));
    const double log2Max = std::log2(double(record.maxContentBoost));
    if (!(log2Max > log2Min)) return 0.0;
    return (std::log2(boost) - log2Min) / (log2Max - log2Min);
}

}  // namespace pelta::host
