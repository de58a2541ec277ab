// Captures rebuilt from a plugin's dumps: which dumps belong to one request, and the capture that
// hands the plugin the same images again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dumps/DumpImportOptions.h"
#include "dumps/DumpName.h"
#include "import/PluginCaptures.h"

namespace pelta::host::dumps {

struct DumpFile {
    std::string path;
    DumpName name;
};

// The dumps of one request of the plugin.
struct DumpGroup {
    std::string name;  // names its capture folder when there are several
    std::vector<DumpFile> files;
};

// The requests whose dumps lie in `options.dir` (and below), in name order: for the gain map the
// one request whose inputs are there, for deflicker one per run (count, image name and camera),
// for idle one per dumped input. HostErrors: no such dumps, a burst with a frame missing, two
// dumps of one gain-map input.
std::vector<DumpGroup> findDumpGroups(const DumpImportOptions& options);

// The capture of one group. The plugin's input dumps become its inputs; what the names do not
// tell (a deflicker frame's flicker and exposure, the gain map's path) comes from what the dumps
// show or from the options. HostErrors name the dump concerned.
import::ImportedCapture dumpCapture(const DumpImportOptions& options, const DumpGroup& group);

// The plugin names `import-dumps` accepts: those whose plugins write dumps.
const std::vector<std::string>& dumpPluginNames();

}  // namespace pelta::host::dumps
