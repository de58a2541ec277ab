#include "discovery/InfoCommand.h"

#include <cstdio>
#include <filesystem>

#include "run/PluginLibrary.h"

namespace pelta::host {

int infoCommand(const std::string& library) {
    PluginLibrary loaded(library, std::filesystem::current_path().string(), library, "");
    const PluginWraperProvider& provider = loaded.provider();
    std::printf("library: %s\n", loaded.path().c_str());
    std::printf("name:    %s\n", provider.getName().c_str());
    std::printf("type:    %s\n", provider.plumaGetType().c_str());
    std::printf("version: %u\n", provider.getVersion());
    return 0;
}

}  // namespace pelta::host
