// The capture each plugin is given for imported pictures: ports, request form, tags and
// properties that let the plugin do its work on them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "capture/Capture.h"
#include "import/ImportOptions.h"
#include "import/InputPicture.h"

namespace pelta::host::import {

struct ImportedCapture {
    Capture capture;
    std::string description;  // what was imported and which path of the plugin it takes
};

// Errors (a combination of pictures the plugin cannot take, sizes that do not match) are
// HostErrors naming the file concerned.
ImportedCapture buildCapture(const ImportOptions& options, std::vector<InputPicture> pictures);

// Pieces shared with the captures rebuilt from dumps.
// A capture of `library` with the creation record filled (instance name "import").
Capture newCapture(const std::string& library, uint32_t cameraId, uint32_t width, uint32_t height);
// Sets a property, replacing an earlier value of the same key.
void addProperty(Capture& capture, const std::string& key, const std::string& value);
// The user's properties, added last so that they win over the ones chosen for the plugin.
void addProperties(Capture& capture, const std::vector<std::pair<std::string, std::string>>& properties);
// Appends `image` to the input port, naming its field.
void addInput(Capture& capture, uint32_t port, CaptureImage image);
// The deflicker plugin's flicker record on a frame of a burst lit by light flickering at `hz`:
// banded frames carry the motion capture type the plugin treats as banded, the others none.
void recordFlicker(CaptureImage& frame, uint32_t hz, uint32_t amplitude, bool banded);

// The plugin names `import` accepts.
const std::vector<std::string>& importPluginNames();

}  // namespace pelta::host::import
