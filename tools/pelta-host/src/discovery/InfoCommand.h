// `pelta-host info LIBRARY`: loads a plugin library and prints its provider's name, type, version.
// The library's load-time code is the plugin's, so it runs in a child process, as `run` and
// `plugins` run it: a library that crashes is reported as a crash, one that hangs is stopped.
#pragma once

#include <string>

namespace pelta::host {

// Exit code 0; a library that cannot be loaded throws HostError, one whose process dies or does
// not finish loading within `timeoutSeconds` (it is then stopped) throws PluginCrash.
int infoCommand(const std::string& library, int timeoutSeconds);

}  // namespace pelta::host
