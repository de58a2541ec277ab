#include "common/TextTable.h"

#include <algorithm>
#include <cstdio>

namespace pelta::host {

void printTextTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
    const size_t columns = headers.size();
    std::vector<size_t> width(columns);
    for (size_t c = 0; c < columns; ++c) {
        width[c] = headers[c].size();
        for (const auto& row : rows) width[c] = std::max(width[c], c < row.size() ? row[c].size() : 0);
    }
    auto line = [&](const std::vector<std::string>& row) {
        std::string text;
        for (size_t c = 0; c < columns; ++c) {
            const std::string cell = c < row.size() ? row[c] : "";
            text += cell;
            if (c + 1 < columns) text += std::string(width[c] - cell.size() + 2, ' ');
        }
        std::printf("%s\n", text.c_str());
    };
    line(headers);
    std::string rule;
    for (size_t c = 0; c < columns; ++c) rule += std::string(width[c], '-') + (c + 1 < columns ? "  " : "");
    std::printf("%s\n", rule.c_str());
    for (const auto& row : rows) line(row);
}

}  // namespace pelta::host
