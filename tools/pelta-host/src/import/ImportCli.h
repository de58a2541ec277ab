// The command line of `pelta-host import`, kept beside the command so that main only hooks it in.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ImportOptions.h"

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
};

}  // namespace pelta::host::import
