// The gamuts an SDR rendition can be in, and what each means for the primary image: its ICC
// profile and how its 8-bit Y'CbCr turns into R'G'B'.
#pragma once

namespace pelta::host::uhdr {

enum class SdrGamut {
    DisplayP3,  // the gain-map plugin's SDR: Display P3 primaries, Y'CbCr with BT.601 coefficients
    Bt709,      // sRGB primaries, Y'CbCr with BT.709 coefficients
};

const char* gamutName(SdrGamut gamut);

}  // namespace pelta::host::uhdr
