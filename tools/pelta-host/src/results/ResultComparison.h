// A fresh result folder against an earlier one of the same capture (the golden result): every
// buffer in its own units (how much, how often, where), every metadata tag of every buffer, the
// status and the node results. What a team runs over a corpus of captures before a change goes
// to the phone, and what it reads to see where and why a result moved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/BufferDifference.h"

namespace pelta::host {

// What a buffer may differ by and still pass. Tags, status and node results must not change at all.
struct ComparisonTolerance {
    uint64_t maxDifference = 0;       // largest sample difference, in the buffer's own units
    std::optional<double> minPsnrDb;  // given: a buffer passes on PSNR instead (BLOBs must be identical)
};

struct BufferComparison {
    std::string file;    // e.g. "out_0_0.raw"
    std::string format;  // "Y8", "P010", ...
    uint32_t formatCode = 0;
    BufferDifference difference;
    bool beyondTolerance = false;
    std::optional<std::string> diffMap;  // name of the heat map written beside the fresh buffer
};

struct TagChange {
    std::string file;  // the buffer whose metadata holds it
    std::string tag;
    nlohmann::json oldValue;  // null when the golden result has no such tag
    nlohmann::json newValue;  // null when the fresh result has none
};

struct ResultFieldChange {
    size_t index = 0;   // in result.json's "results"
    std::string field;  // "exifInfo", "frameNumber", ...
    nlohmann::json oldValue;
    nlohmann::json newValue;
};

struct StatusChange {
    nlohmann::json oldValue;
    nlohmann::json newValue;
};

struct ResultComparison {
    std::string goldenDir;
    std::optional<std::string> problem;  // the golden result is missing or unreadable, sizes differ, ...
    std::optional<StatusChange> statusChange;
    std::vector<BufferComparison> buffers;  // every buffer compared, identical ones included
    std::vector<TagChange> tags;
    std::vector<ResultFieldChange> results;

    // No problem, no buffer beyond the tolerance it was compared with, no tag, status or node
    // result changed.
    bool withinTolerance() const;
    // One short line for the terminal table: "identical", or the first differing items.
    std::string summary() const;
    // The `compare` object of summary.json.
    nlohmann::ordered_json toJson() const;
};

// Compares and writes <stem>_diff.png into `freshDir` for every buffer beyond the tolerance.
ResultComparison compareResultFolders(const std::string& goldenDir, const std::string& freshDir,
                                      const ComparisonTolerance& tolerance = {});

}  // namespace pelta::host
