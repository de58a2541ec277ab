// Which frames of a run need a private copy before the jobs start.
//
// A job corrects its target in place and reads its reference. When the reference is itself the
// target of another job, the two jobs would share a buffer that one writes while the other reads.
// Such a frame is copied once before any job starts and the reading job gets the copy, so every job
// reads its reference as it was before the request, the jobs need not wait for one another, and
// the result does not depend on which job runs first. Every other frame is used in place.
#pragma once

#include <vector>

namespace vualgo2::deflicker {

struct JobFrames {
    int target;     // corrected in place
    int reference;  // only read
};

// For every frame of a burst of `frameCount`, whether it is both the target of one job and the
// reference of another. Each frame is the target of at most one job.
std::vector<char> framesToCopy(const std::vector<JobFrames>& jobs, int frameCount);

}  // namespace vualgo2::deflicker
