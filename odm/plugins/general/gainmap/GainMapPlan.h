// Geometry of a gain map and how its rows are cut into jobs: pure arithmetic, so that it can be
// checked for any processor count without the machine having those processors.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vualgo2 {
namespace gainmap {

struct MapGeometry {
    size_t width = 0;          // allocated row pitch: computed columns rounded up to a multiple of 64
    size_t height = 0;         // allocated rows: computed rows rounded up to even
    size_t computedCols = 0;   // columns that have a full source box
    size_t computedRows = 0;
};

// Source size w x h at scale s; a scale of 0 gives an empty map.
MapGeometry mapGeometry(size_t w, size_t h, size_t s);

struct JobPlan {
    size_t workers = 1;      // threads that run jobs, the caller included (1..4)
    size_t rowsPerJob = 0;
    std::vector<std::pair<size_t, size_t>> jobs;  // [rowStart, rowEnd) in map rows
};

// cpuCount as the system reports it; sourceHeight in source rows.
JobPlan planJobs(int cpuCount, size_t sourceHeight, size_t scale);

}  // namespace gainmap
}  // namespace vualgo2
