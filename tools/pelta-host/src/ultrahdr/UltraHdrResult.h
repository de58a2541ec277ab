// ultrahdr.jpg for a finished gain-map result folder: what `pelta-host run` and `demo` add to
// every gain-map result with an SDR input, and what `pelta-host ultrahdr` does on its own.
#pragma once

#include <string>

#include "ultrahdr/GainMapArea.h"

namespace pelta::host::uhdr {

constexpr const char* kUltraHdrFileName = "ultrahdr.jpg";
constexpr int kDefaultJpegQuality = 95;

struct UltraHdrOutcome {
    bool written = false;
    bool recordFound = false;  // the folder holds a published gain-map record
    std::string reason;  // why not, when not written
    MapArea area;        // of the map that went into the file
    size_t bytes = 0;
};

// Reads the result folder `dir` and, when it holds a gain-map result with an SDR input, writes
// the Ultra HDR file to `outFile` (through a temporary file beside it, so that a failure leaves
// nothing behind). A folder without such a result is no error: the outcome says why. A folder
// that cannot be read, and a failing write, throw HostError.
UltraHdrOutcome writeUltraHdrFromResult(const std::string& dir, const std::string& outFile, int quality);

}  // namespace pelta::host::uhdr
