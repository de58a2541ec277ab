// Told the name of each plugin call (and of each step of loading the library) just before it is
// made, so that a crash can be placed in the call it happened in.
#pragma once

#include <functional>
#include <string>

namespace pelta::host {

using CallObserver = std::function<void(const std::string& call)>;

}  // namespace pelta::host
