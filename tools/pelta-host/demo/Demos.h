// One factory per plugin demo (each in its own file in this folder).
#pragma once

#include "demo/Demo.h"

namespace pelta::host {

Demo idleDemo();
Demo gainMapDemo();
#ifdef PELTA_HOST_HAS_DEFLICKER_BURST
Demo deflickerDemo();
#endif
#ifdef PELTA_HOST_HAS_RAWHDR_BURST
Demo rawHdrAnchorDemo();
#endif

}  // namespace pelta::host
