// Plain-text tables for the summaries pelta-host prints: columns padded to their widest cell,
// separated by two spaces, a rule under the header.
#pragma once

#include <string>
#include <vector>

namespace pelta::host {

void printTextTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

}  // namespace pelta::host
