// report.html written into a folder of the user's: only a file pelta-host's report wrote is ever
// replaced, a symbolic link by that name is never followed, and the page is written beside it
// and renamed into place, so a failed write leaves the old page as it was.
#pragma once

#include <string>

namespace pelta::host::report {

// Throws HostError naming `path` when it exists and is not a page the report wrote.
void checkReplaceable(const std::string& path);

// Writes `page` to `path` (checked again just before it is replaced).
void writeReportFile(const std::string& path, const std::string& page);

}  // namespace pelta::host::report
