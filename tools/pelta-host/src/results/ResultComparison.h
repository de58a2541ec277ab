// A fresh result folder against an earlier one of the same capture (the golden result): every
// buffer file, byte for byte or by its largest sample difference and PSNR, and every metadata tag
// of every buffer. What a team runs over a corpus of captures before a change goes to the phone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelta::host {

struct BufferComparison {
    std::string file;            // e.g. "out_0_0.raw"
    bool identical = false;
    uint64_t maxDifference = 0;  // largest absolute sample difference
    double psnrDb = 0;           // over all samples, peak the format's largest sample; infinite when identical
    std::vector<std::string> changedTags;  // added, removed or with other values
};

struct ResultComparison {
    std::optional<std::string> problem;  // the golden result is missing or unreadable, sizes differ, ...
    std::optional<std::string> statusChange;  // "0 -> -1"
    std::vector<BufferComparison> buffers;

    // Nothing beyond `tolerance` (largest sample difference allowed), no tag and no status changed.
    bool withinTolerance(uint64_t tolerance) const;
    // One line: "identical", or what differs.
    std::string summary() const;
};

ResultComparison compareResultFolders(const std::string& goldenDir, const std::string& freshDir);

}  // namespace pelta::host
