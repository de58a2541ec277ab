// What a capture's run read, as one content hash: the capture file's bytes, every buffer and EXIF
// block it loaded, the plugin library's file, and what every run reads (pelta-host, the libraries
// beside it, the PELTA_PROPERTIES file). Two runs with the same hash ran the same build on the
// same request, so `run --resume` can keep the earlier result.
#pragma once

#include <string>

#include "capture/Capture.h"

namespace pelta::host {

// "xxh3-128:" and 32 hex digits. `capturePath`: the file `capture` was read from; `libraryPath`:
// the library it names, resolved. A file that cannot be read counts as absent (its name and the
// word "unreadable" are hashed), so such a capture never matches one whose file could be read.
std::string captureContentHash(const Capture& capture, const std::string& capturePath, const std::string& libraryPath);

}  // namespace pelta::host
