// Writes an in-memory capture as a capture folder that `pelta-host run` replays: capture.json
// and one buffer file per input image (in_<port>_<index>.<format>, planes back to back in the
// capture layout). Output buffers get no file: the plugin fills them, starting from zero.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "Capture.h"

namespace pelta::host::import {

// capture.json's content, naming the buffer files writeCaptureFolder writes.
nlohmann::ordered_json captureJson(const Capture& capture, const std::string& description);

// Writes into `dir`, which exists and is empty. Errors name the file that could not be written.
void writeCaptureFolder(const Capture& capture, const std::string& description, const std::string& dir);

}  // namespace pelta::host::import
