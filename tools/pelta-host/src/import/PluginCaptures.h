// The capture each plugin is given for imported pictures: ports, request form, tags and
// properties that let the plugin do its work on them.
#pragma once

#include <string>
#include <vector>

#include "Capture.h"
#include "ImportOptions.h"
#include "InputPicture.h"

namespace pelta::host::import {

struct ImportedCapture {
    Capture capture;
    std::string description;  // what was imported and which path of the plugin it takes
};

// Errors (a combination of pictures the plugin cannot take, sizes that do not match) are
// HostErrors naming the file concerned.
ImportedCapture buildCapture(const ImportOptions& options, std::vector<InputPicture> pictures);

// The plugin names `import` accepts.
const std::vector<std::string>& importPluginNames();

}  // namespace pelta::host::import
