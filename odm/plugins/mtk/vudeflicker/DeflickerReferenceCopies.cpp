/*
 * Two passes over the job list find the shared frames: all targets are marked first, so a
 * reference matches whatever the job order.
 */
#include "DeflickerReferenceCopies.h"

#include <cstddef>

namespace vualgo2::deflicker {

std::vector<char> framesToCopy(const std::vector<JobFrames>& jobs, int frameCount) {
    std::vector<char> isTarget(static_cast<size_t>(frameCount), 0);
    for (const JobFrames& job : jobs)
        if (job.target >= 0 && job.target < frameCount) isTarget[job.target] = 1;
    std::vector<char> copy(static_cast<size_t>(frameCount), 0);
    // Jobs {1, 0} and {2, 1} flag only frame 1.
    for (const JobFrames& job : jobs)
        if (job.reference >= 0 && job.reference < frameCount && isTarget[job.reference]) copy[job.reference] = 1;
    return copy;
}

}  // namespace vualgo2::deflicker
