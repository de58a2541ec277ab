// Dump files a plugin wrote with plain file calls below the dump folder (the gain-map plugin's
// JPEG dumps) never pass the dump service, so a run also looks at the folder itself, when the
// folder is its own (new with the result): in a shared root the files are anybody's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pluginutils_testing.h"

namespace pelta::host {

// Regular files below `root` last written at or after `since`, in path order; `name` is the
// path relative to `root`. A missing root gives nothing.
std::vector<pelta::pluginutils::DumpRecord> dumpFilesSince(const std::string& root,
                                                           std::filesystem::file_time_type since);

// Appends to `records` the files of `found` that no record already names.
void mergeDumpFiles(std::vector<pelta::pluginutils::DumpRecord>& records,
                    const std::vector<pelta::pluginutils::DumpRecord>& found);

}  // namespace pelta::host
