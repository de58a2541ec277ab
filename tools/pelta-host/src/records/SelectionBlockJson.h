// The selection block as a person reads it: every header field and every present frame's fields
// (anchor_selection.json), and the short form result.json keeps in the tag's place.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "records/SelectionBlock.h"

namespace pelta::host {

// Everything the block says, flags by name.
nlohmann::ordered_json selectionBlockJson(const SelectionBlock& block);

// "valid", and for a valid block "base_index" (null when no frame could be scored), "reference_ev"
// and per frame "index", "ev", "score" and "flags".
nlohmann::ordered_json selectionSummaryJson(const std::optional<SelectionBlock>& block);

}  // namespace pelta::host
