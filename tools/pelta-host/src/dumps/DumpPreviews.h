// PNG previews of the dump files a run left in its result folder, so that a plugin's dumps can be
// looked at like its buffers: <dump file>.png beside each dump whose name a plugin writes.
#pragma once

#include <string>
#include <vector>

#include "dumps/DumpName.h"
#include "pluginutils_testing.h"

namespace pelta::host::dumps {

struct DumpPreview {
    std::string dumpPath;     // the dump file
    std::string previewPath;  // <dumpPath>.png
    DumpName name;
};

// The dumps of `records` that were written inside `dir` and whose names a plugin writes. Others
// (a JPEG dump, a file of some other name) get no preview.
std::vector<DumpPreview> plannedDumpPreviews(const std::vector<pelta::pluginutils::DumpRecord>& records,
                                             const std::string& dir);

// Reads the dump and writes its preview (reduced like a buffer's). HostErrors name the dump: a
// size no layout fits, a file that cannot be read or written.
void writeDumpPreview(const DumpPreview& preview);

}  // namespace pelta::host::dumps
