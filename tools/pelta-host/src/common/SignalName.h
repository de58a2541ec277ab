// A signal as messages name it: "SIGSEGV", or "signal 40" for one without a name.
#pragma once

#include <string.h>

#include <string>

namespace pelta::host {

inline std::string signalName(int sig) {
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

}  // namespace pelta::host
