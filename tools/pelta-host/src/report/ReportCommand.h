// `pelta-host report DIR`: DIR/report.html, one self-contained page of a result folder or of a
// corpus or demo output folder, made from its summary.json and the result folders it lists.
#pragma once

#include <string>

namespace pelta::host::report {

// 0 when the page is written; bad input throws HostError (exit 2).
int reportCommand(const std::string& dir);

}  // namespace pelta::host::report
