// Progress lines for the steps that take a while (loading, running, writing previews). They go to
// standard error with the errors, so that standard output holds only the summary a script reads.
#pragma once

#include <string>

namespace pelta::host {

void setProgressEnabled(bool enabled);
bool progressEnabled();
void progress(const std::string& line);

}  // namespace pelta::host
