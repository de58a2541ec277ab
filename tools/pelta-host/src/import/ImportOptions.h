// What `pelta-host import` is asked to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

struct ImportOptions {
    std::string plugin;                       // gainmap, deflicker, rawhdr-anchor or idle
    std::vector<std::string> files;
    std::string out;                          // the capture folder to write
    std::optional<HdrTransfer> transfer;      // overrides what HDR files declare
    uint32_t sdrFormat = 35;                  // 35 YUV420 or 17 NV21
    std::vector<std::pair<std::string, std::string>> properties;  // added to the capture's
    std::optional<uint32_t> cameraId;         // frameworkCameraId; default from the frames, per plugin
    std::optional<uint32_t> operationMode;    // operationMode; default from the frames, per plugin
    uint32_t flickerHz = 0;                   // deflicker: 100 or 120 marks the burst as lit by it
    uint32_t flickerAmplitude = 1000;         // deflicker: banding amplitude recorded with it
};

}  // namespace pelta::host::import
