// Asks a plugin for the format of its output, as the engine does when it configures the
// pipeline (customizeOutBufferFormats), so that an imported capture carries the output buffer
// the plugin itself would be given.
#pragma once

#include "capture/Capture.h"

namespace pelta::host::import {

// Loads the capture's library with the capture's properties set, creates and initialises one
// plugin object with its CreateInfo and hands it the formats of the capture's input ports. The
// answer for output port 0 is returned; a plugin that leaves it unset gives a zero format.
// Errors (a library that does not load, a plugin that cannot be created or throws) are
// HostErrors naming the library.
vualgo2::VuaFrameInfo askOutputFormat(const Capture& capture);

}  // namespace pelta::host::import
