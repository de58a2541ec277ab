// The plugins `pelta-host soak` drives, in order. Add a line here (and the file to
// CMakeLists.txt) for a new one.
#include "SoakInputs.h"

namespace pelta::host {

const std::vector<SoakPlugin>& soakPlugins() {
    static const std::vector<SoakPlugin> plugins = {
        idleSoak(),
        gainMapSoak(),
#ifdef PELTA_HOST_HAS_DEFLICKER_BURST
        deflickerSoak(),
#endif
#ifdef PELTA_HOST_HAS_RAWHDR_BURST
        rawHdrAnchorSoak(),
#endif
    };
    return plugins;
}

}  // namespace pelta::host
