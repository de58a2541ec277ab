// The whole report page: one HTML file that needs nothing from elsewhere (inline style, inline
// SVG, no script, pictures by relative path beside it).
#pragma once

#include <string>

#include "report/ReportInputs.h"

namespace pelta::host::report {

// Marks a page as pelta-host's: only a report.html holding it is ever replaced.
constexpr const char* kGeneratorMeta = "<meta name=\"generator\" content=\"pelta-host report\">";

std::string reportPage(const ReportInputs& inputs);

}  // namespace pelta::host::report
