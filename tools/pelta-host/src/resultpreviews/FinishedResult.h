// A finished result folder read back for its previews: result.json's buffers (geometry, metadata
// in its readable form, which reads back to the same entries), their .raw files, the properties
// the capture ran with and the dump records. The folder is read as untrusted input: result.json
// bounded in size and checked field by field, every buffer file the one pelta-host names for its
// place (<stem>.raw, a plain file of the folder, no link; or, for one a run with --keep changed
// did not keep, the golden file result.json says it was identical to, read only when it is a plain
// file of a pelta-host result folder) and of exactly the size its geometry gives, checked before
// anything is allocated, their sum bounded as a capture's is.
#pragma once

#include <string>
#include <vector>

#include "capture/Capture.h"
#include "pluginutils_testing.h"

namespace pelta::host {

struct FinishedResult {
    std::string resultFile;  // <dir>/result.json, as messages name it
    // The buffers after the request, with their metadata, and the properties; nothing else.
    Capture capture;
    std::vector<pelta::pluginutils::DumpRecord> dumps;  // paths inside the folder start with `dir`
};

// result.json read and checked, the buffers' memory not yet allocated. Anything wrong is one
// HostError naming result.json and the field.
FinishedResult readFinishedResult(const std::string& dir);

// Every buffer's bytes read from its file (HostErrors name result.json, the field and the file). A
// not-kept buffer whose golden file is refused is said on one line and left without memory: it
// gets no preview.
void loadFinishedBuffers(FinishedResult& result, const std::string& dir);

}  // namespace pelta::host
