// One factory per plugin soak source (each in its own file in this folder, beside the demos whose
// sample builders they reuse).
#pragma once

#include "soak/SoakPlugin.h"

namespace pelta::host {

SoakPlugin idleSoak();
SoakPlugin gainMapSoak();
#ifdef PELTA_HOST_HAS_DEFLICKER_BURST
SoakPlugin deflickerSoak();
#endif
#ifdef PELTA_HOST_HAS_RAWHDR_BURST
SoakPlugin rawHdrAnchorSoak();
#endif

}  // namespace pelta::host
