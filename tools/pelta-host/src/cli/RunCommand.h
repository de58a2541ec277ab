// `pelta-host run CAPTURE.json [--out DIR]`: replays one captured request.
#pragma once

#include <string>

namespace pelta::host {

// `outDir` empty: ./pelta-out/<capture name>. Returns the exit code; bad input throws HostError.
// `jpegQuality`: of ultrahdr.jpg, written for a gain-map result with an SDR input.
int runCommand(const std::string& capturePath, const std::string& outDir, int jpegQuality);

}  // namespace pelta::host
