// `pelta-host info LIBRARY`: loads a plugin library and prints its provider's name, type, version.
#pragma once

#include <string>

namespace pelta::host {

int infoCommand(const std::string& library);

}  // namespace pelta::host
