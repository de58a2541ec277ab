// A lens-shading map (android.statistics.lensShadingMap: four gains, R, G even, G odd, B, per
// grid point) is thousands of floats no one reads one by one. result.json shows what a person
// looks for: the grid, each channel's lowest, highest and centre gain; the exact floats go to a
// side file.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace pelta::host {

// Entries with fewer floats stay inline.
constexpr size_t kShadingMapSideFileFloats = 64;

// "values", "grid" ([rows, columns], when the grid is square), and per channel "min", "max" and
// "centre" (the latter with a grid).
nlohmann::ordered_json shadingMapSummaryJson(const float* gains, size_t count);

}  // namespace pelta::host
