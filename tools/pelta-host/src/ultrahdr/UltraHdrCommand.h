// `pelta-host ultrahdr RESULT_DIR [--out FILE] [--jpeg-quality Q]`: the Ultra HDR JPEG of a
// finished gain-map result, assembled again.
#pragma once

#include <string>

namespace pelta::host {

// `outFile` empty: <resultDir>/ultrahdr.jpg. Returns the exit code: 0 written, 1 when the folder
// holds no gain-map result that can make one (the reason printed); a folder that cannot be read
// throws HostError.
int ultraHdrCommand(const std::string& resultDir, const std::string& outFile, int quality);

}  // namespace pelta::host
