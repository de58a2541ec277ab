#include "common/Progress.h"

#include <atomic>
#include <cstdio>

namespace pelta::host {

namespace {
std::atomic<bool> gEnabled{true};
}

void setProgressEnabled(bool enabled) { gEnabled = enabled; }
bool progressEnabled() { return gEnabled; }

void progress(const std::string& line) {
    if (!gEnabled) return;
    std::fprintf(stderr, "  .. %s\n", line.c_str());
}

}  // namespace pelta::host
