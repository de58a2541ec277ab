// A capture's comparison with its golden result (summary.json's `compare`): the diff maps and an
// old -> new table of buffers, tags, status and node results.
#pragma once

#include <string>

#include "report/ReportInputs.h"

namespace pelta::host::report {

// Empty when the capture was not compared.
std::string compareSection(const ReportInputs& inputs, const ReportCapture& capture);

// A word for the overview: "identical", "within tolerance", "differs", "no golden result"...
std::string compareVerdict(const nlohmann::json& compare);

}  // namespace pelta::host::report
