// `pelta-host import`: pictures, HDR images and DNGs in, a capture folder out that
// `pelta-host run` replays.
#pragma once

#include "import/ImportOptions.h"

namespace pelta::host::import {

// Reads and checks every file, builds the plugin's capture and writes it to a temporary folder
// that is renamed to options.out at the end: a bad file leaves no output behind. Errors are
// HostErrors naming the file; returns 0.
int importCommand(const ImportOptions& options);

}  // namespace pelta::host::import
