// The command line of `pelta-host import`, kept beside the command so that main only hooks it in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "import/ImportOptions.h"

namespace pelta::host::import {

class ImportCli {
public:
    explicit ImportCli(CLI::App& app);  // adds the subcommand
    bool parsed() const { return mCommand->parsed(); }
    int run();  // after parsing; HostErrors for bad input leave it

private:
    CLI::App* mCommand = nullptr;
    ImportOptions mOptions;
    std::string mTransfer;
    std::string mSdrFormat = "yuv420";
    std::vector<std::string> mProperties;
    uint32_t mCameraId = 0;
    uint32_t mOperationMode = 0;
};

// The KEY=VALUE texts of --property as pairs; a warning on stderr for a key no plugin reads.
// HostErrors for a text without '=' or a value too long for a property.
std::vector<std::pair<std::string, std::string>> propertyOptions(const std::vector<std::string>& texts);

}  // namespace pelta::host::import
