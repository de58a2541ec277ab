// Progress lines for the steps that take a while (loading, running, writing previews). They go to
// standard output; errors go to standard error, so a script can tell them apart.
#pragma once

#include <string>

namespace pelta::host {

void setProgressEnabled(bool enabled);
void progress(const std::string& line);

}  // namespace pelta::host
