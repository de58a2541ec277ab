// The HDR rendition a gain-map result's map was made from, read back from the result folder for
// the fidelity figure: the P010 input of the ratio path and how the plugin's settings say to read
// it. The linear-YUV and RAW paths have no such rendition (the map comes from one picture, or from
// the sensor data), so there is nothing to compare the rebuilt HDR with.
#pragma once

#include <optional>
#include <string>

#include "capture/Capture.h"
#include "ultrahdr/HdrRebuild.h"

namespace pelta::host::uhdr {

struct HdrInput {
    CaptureImage p010;
    HdrInputSignal signal;
};

// The same without the bytes: the buffer file (checked to be a plain name inside the folder), its
// geometry as result.json gives it, and how to read it.
struct HdrInputFile {
    std::string path;
    std::string field;      // where result.json describes it ("inputs.1[0]")
    std::string shownName;  // the field that names the file, for messages
    ImageGeometry geometry;
    HdrInputSignal signal;
};
std::optional<HdrInputFile> findHdrInput(const std::string& dir, std::string* reason);

// From <dir>/result.json and the buffer file it names. Nothing, with `reason`, when the result
// has no HDR rendition of its own or it is not a P010 buffer; HostError when the folder cannot be
// read (as readGainMapResult).
std::optional<HdrInput> readHdrInput(const std::string& dir, std::string* reason);

}  // namespace pelta::host::uhdr
