#include "GainMapPlan.h"

#include <algorithm>

namespace vualgo2 {
namespace gainmap {

namespace {
constexpr size_t kMaxWorkers = 4;
constexpr size_t kSourceRowsPerJob = 16;
}  // namespace

MapGeometry mapGeometry(size_t w, size_t h, size_t s) {
    MapGeometry g;
    if (s == 0) return g;
    g.computedCols = w / s;
    g.computedRows = h / s;
    g.width = (g.computedCols + 63) / 64 * 64;
    g.height = g.computedRows + (g.computedRows & 1);
    return g;
}

JobPlan planJobs(int cpuCount, size_t sourceHeight, size_t scale) {
    JobPlan plan;
    plan.workers = cpuCount < 1 ? 1 : std::min(static_cast<size_t>(cpuCount), kMaxWorkers);
    if (scale == 0) return plan;
    // Several processors: jobs of 16 source rows keep the workers evenly loaded. One processor:
    // a single job over the whole map, no hand-over at all.
    const size_t sourceRows = cpuCount >= 2 ? kSourceRowsPerJob : sourceHeight;
    plan.rowsPerJob = std::max<size_t>(sourceRows / scale, 1);
    const size_t mapRows = sourceHeight / scale;
    for (size_t start = 0; start < mapRows; start += plan.rowsPerJob)
        plan.jobs.emplace_back(start, std::min(start + plan.rowsPerJob, mapRows));
    return plan;
}

}  // namespace gainmap
}  // namespace vualgo2
