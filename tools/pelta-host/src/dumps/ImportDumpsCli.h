// The command line of `pelta-host import-dumps`, kept beside the command so that main only hooks
// it in.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "dumps/DumpImportOptions.h"

namespace pelta::host::dumps {

class ImportDumpsCli {
public:
    explicit ImportDumpsCli(CLI::App& app);  // adds the subcommand
    bool parsed() const { return mCommand->parsed(); }
    int run();  // after parsing; HostErrors for bad input leave it

private:
    CLI::App* mCommand = nullptr;
    DumpImportOptions mOptions;
    std::string mTransfer;
    std::string mSdrFormat = "yuv420";
    std::string mFormat;
    std::vector<std::string> mProperties;
    uint32_t mCameraId = 0;
    std::vector<uint32_t> mBanded;
};

}  // namespace pelta::host::dumps
