// One capture's part of the report: what ran and how it ended, the decision line, the charts of
// its kind (deflicker, rawhdr-anchor, gainmap), its previews and, after --compare, how it
// differs from the golden result.
#pragma once

#include <string>

#include "report/ReportInputs.h"

namespace pelta::host::report {

// The id of capture `index`'s section, for the links from the overview.
std::string captureAnchor(size_t index);

std::string captureSection(const ReportInputs& inputs, const ReportCapture& capture, size_t index);

}  // namespace pelta::host::report
