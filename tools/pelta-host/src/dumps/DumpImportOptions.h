// What `pelta-host import-dumps` is asked to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pictures/DecodedImage.h"

namespace pelta::host::dumps {

struct DumpImportOptions {
    std::string plugin;  // gainmap, deflicker or idle: the plugins that dump
    std::string dir;     // searched with its sub-folders
    std::string out;     // the capture folder; with several captures the folder they go below
    std::vector<std::pair<std::string, std::string>> properties;  // win over the ones chosen here
    std::optional<uint32_t> cameraId;                               // default from the dumps
    uint32_t sdrFormat = 35;                                        // 8-bit dumps: 35 YUV420 or 17 NV21
    std::optional<import::HdrTransfer> transfer;                    // gain map: the P010's transfer
    uint32_t format = 0;                                            // idle: the dump's format, 0 from its size
    // Deflicker: the flicker the burst was lit by, each frame's exposure, the frames it banded.
    uint32_t flickerHz = 100;
    uint32_t flickerAmplitude = 1000;
    std::vector<double> exposureMs;
    std::optional<std::vector<uint32_t>> banded;
};

}  // namespace pelta::host::dumps
