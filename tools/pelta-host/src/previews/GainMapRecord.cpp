/*
 * Takes the gain-map record out of a buffer's metadata and converts between map codes, boosts and
 * positions on a log2 scale. Both conversions rely on the reader having refused boosts and gammas
 * that are not finite and positive.
 */
#include "previews/GainMapRecord.h"

#include <cmath>

namespace pelta::host {

namespace {

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

std::optional<GainMapRecord> readGainMapRecord(const VuMetadata& metadata) {
    const camera_metadata_entry_t e = metadata.find(kGainMapRecordTag);
    // The entry's data is a union, so the type is checked before its byte pointer is used.
    if (e.type != TYPE_BYTE) return std::nullopt;
    std::optional<GainMapRecord> decoded = decodeGainMapRecord(e.data.u8, e.count);
    if (!decoded) return std::nullopt;
    const GainMapRecord& record = *decoded;
    if (!positive(record.maxContentBoost) || !positive(record.minContentBoost) || !positive(record.gamma) ||
        record.maxContentBoost < record.minContentBoost)
        return std::nullopt;
    return decoded;
}

double boostOfCode(const GainMapRecord& record, uint8_t code) {
    const double r = std::pow(code / 255.0, 1.0 / record.gamma);
    const double log2Min = std::log2(double(record.minContentBoost));
    const double log2Max = std::log2(double(record.maxContentBoost));
    // With boosts 1 to 4, r = 0.5 gives exp2(0 * 0.5 + 2 * 0.5) = 2, the geometric middle, not
    // 2.5.
    return std::exp2(log2Min * (1.0 - r) + log2Max * r);
}

double boostPosition(const GainMapRecord& record, double boost) {
    const double log2Min = std::log2(double(record.minContentBoost));
    const double log2Max = std::log2(double(record.maxContentBoost));
    // Equal boosts would make the division below divide by zero; the negated test catches NaN too.
    if (!(log2Max > log2Min)) return 0.0;
    return (std::log2(boost) - log2Min) / (log2Max - log2Min);
}

}  // namespace pelta::host
