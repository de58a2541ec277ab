/*
 * Gives each gamut the name that also goes into its ICC profile's description.
 */
#include "ultrahdr/SdrGamut.h"

namespace pelta::host::uhdr {

const char* gamutName(SdrGamut gamut) { return gamut == SdrGamut::DisplayP3 ? "Display P3" : "sRGB"; }

}  // namespace pelta::host::uhdr
