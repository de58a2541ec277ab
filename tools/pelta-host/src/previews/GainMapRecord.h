// The gain-map record of a buffer's metadata (its layout: records/GainMapRecord.h) and what a map
// code stands for under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VuMetadata.h"
#include "records/GainMapRecord.h"

namespace pelta::host {

// The record in `metadata`; empty when there is none, it is short, or it could not decode codes
// (boosts or gamma not finite and positive, max below min).
std::optional<GainMapRecord> readGainMapRecord(const VuMetadata& metadata);

// The boost a map code stands for: r = (code / 255)^(1 / gamma), and the boost runs geometrically
// from the min content boost at r = 0 to the max at r = 1.
double boostOfCode(const GainMapRecord& record, uint8_t code);

// Where a boost sits on the record's range, 0 at the min content boost and 1 at the max, on a
// logarithmic scale (the scale codes are spread on); 0 when the range is empty.
double boostPosition(const GainMapRecord& record, double boost);

}  // namespace pelta::host
