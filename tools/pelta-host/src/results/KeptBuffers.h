// `run --compare GOLDEN --keep changed`: a corpus rerun over thousands of captures keeps only the
// buffers that moved. A buffer whose picture is identical to the golden one loses its file; its
// entry in result.json says so ("file": null, "identical_to": the golden file), so nothing reads
// the folder as if the buffer were there.
#pragma once

#include <string>
#include <vector>

#include "results/ResultComparison.h"

namespace pelta::host {

// Removes from `freshDir` (a result folder this run wrote) every buffer file `comparison` found
// identical to its golden counterpart and marks it in result.json. Nothing when the comparison
// could not be made. Returns the files removed.
std::vector<std::string> dropBuffersSameAsGolden(const std::string& freshDir, const ResultComparison& comparison);

}  // namespace pelta::host
