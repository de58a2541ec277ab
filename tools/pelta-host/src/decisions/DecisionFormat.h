// Numbers as the decision lines print them, short enough that a demo table row fits 120 columns.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace pelta::host {

// printf-style "%.<digits>f".
std::string fixed(double value, int digits);
// A boost factor: "4.93x".
std::string boostText(double boost);
// A byte count: "812 B", "61.2 KB", "3.4 MB".
std::string bytesText(uint64_t bytes);
// A number for summary.json: rounded to `digits` decimals, JSON null when not finite.
nlohmann::ordered_json rounded(double value, int digits);

}  // namespace pelta::host
