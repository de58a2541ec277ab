// ICC profiles of the SDR gamuts, made with Little CMS: D65 white, the gamut's primaries and the
// sRGB transfer curve that the SDR rendition is encoded with.
#pragma once

#include <cstdint>
#include <vector>

#include "ultrahdr/SdrGamut.h"

namespace pelta::host::uhdr {

// The profile as it goes into the file (ICC v4, about half a kilobyte).
std::vector<uint8_t> iccProfileFor(SdrGamut gamut);

}  // namespace pelta::host::uhdr
