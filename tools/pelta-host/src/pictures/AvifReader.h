// 10- and 12-bit AVIF files through libavif, decoded to R'G'B' at the file's own depth with the
// colour information of its nclx box.
#pragma once

#include <string>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// Errors are HostErrors naming `path`: damaged or truncated files, 8-bit AVIF (not an HDR
// picture) and sizes beyond pelta-host's limits.
HdrImage readAvif(const std::string& path);

}  // namespace pelta::host::import
