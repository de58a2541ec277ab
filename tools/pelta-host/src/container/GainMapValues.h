// The gain-map metadata an Ultra HDR file carries, in the units the plugin publishes it (linear
// boosts and capacities), and its log2 form, which both the XMP and the ISO block store.
#pragma once

#include <optional>
#include <string>

namespace pelta::host::uhdr {

struct GainMapValues {
    float maxContentBoost = 1.0f;
    float minContentBoost = 1.0f;
    float gamma = 1.0f;
    float offsetSdr = 0.0f;
    float offsetHdr = 0.0f;
    float hdrCapacityMin = 1.0f;
    float hdrCapacityMax = 1.0f;
};

// What a file stores: log2 of the boosts and capacities, gamma and offsets as they are. Worked
// out once, in double precision, so that the XMP text and the ISO rationals say the same thing.
struct GainMapLog2Values {
    double gainMapMin = 0;      // log2(min content boost)
    double gainMapMax = 0;      // log2(max content boost)
    double gamma = 1;
    double offsetSdr = 0;
    double offsetHdr = 0;
    double hdrCapacityMin = 0;  // log2(HDR capacity min)
    double hdrCapacityMax = 0;  // log2(HDR capacity max)
};

// Why these values cannot describe a gain map (a decoder would divide by zero, take the log of
// a non-positive number or see the map brighten SDR below its own white), or nothing.
std::optional<std::string> gainMapValuesProblem(const GainMapValues& values);

GainMapLog2Values toLog2(const GainMapValues& values);

}  // namespace pelta::host::uhdr
