// The demos `pelta-host demo` runs, in order. Each lives in its own file; add a line here (and the
// file to CMakeLists.txt) for a new one.
#include "Demos.h"
#include "demo/Demo.h"

namespace pelta::host {

const std::vector<Demo>& demoList() {
    static const std::vector<Demo> demos = {
        idleDemo(),
        gainMapDemo(),
#ifdef PELTA_HOST_HAS_DEFLICKER_BURST
        deflickerDemo(),
#endif
#ifdef PELTA_HOST_HAS_RAWHDR_BURST
        rawHdrAnchorDemo(),
#endif
    };
    return demos;
}

}  // namespace pelta::host
