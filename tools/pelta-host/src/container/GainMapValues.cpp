#include "container/GainMapValues.h"

#include <cmath>

namespace pelta::host::uhdr {

std::optional<std::string> gainMapValuesProblem(const GainMapValues& v) {
    const float all[] = {v.maxContentBoost, v.minContentBoost, v.gamma,         v.offsetSdr,
                         v.offsetHdr,       v.hdrCapacityMin,  v.hdrCapacityMax};
    for (float f : all)
        if (!std::isfinite(f)) return "a value is not a finite number";
    if (!(v.minContentBoost > 0.0f)) return "min content boost must be above 0";
    if (v.maxContentBoost < v.minContentBoost) return "max content boost is below the min content boost";
    if (!(v.gamma > 0.0f)) return "gamma must be above 0";
    if (v.offsetSdr < 0.0f || v.offsetHdr < 0.0f) return "offsets must not be negative";
    // The ISO block stores the capacities' log2 as unsigned rationals: a capacity below 1 (a
    // display dimmer than SDR white) has no representation there.
    if (v.hdrCapacityMin < 1.0f) return "HDR capacity min must be at least 1";
    if (v.hdrCapacityMax < v.hdrCapacityMin) return "HDR capacity max is below the HDR capacity min";
    return std::nullopt;
}

GainMapLog2Values toLog2(const GainMapValues& v) {
    GainMapLog2Values out;
    out.gainMapMin = std::log2(static_cast<double>(v.minContentBoost));
    out.gainMapMax = std::log2(static_cast<double>(v.maxContentBoost));
    out.gamma = v.gamma;
    out.offsetSdr = v.offsetSdr;
    out.offsetHdr = v.offsetHdr;
    out.hdrCapacityMin = std::log2(static_cast<double>(v.hdrCapacityMin));
    out.hdrCapacityMax = std::log2(static_cast<double>(v.hdrCapacityMax));
    return out;
}

}  // namespace pelta::host::uhdr
