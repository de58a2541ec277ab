// The order the deflicker jobs of one run must keep.
//
// A job corrects its target frame in place against a neighbouring reference frame, and the
// neighbour of one eligible frame is often another eligible frame. The result must be the one of
// running the jobs one after another in list order, so a job waits for every earlier job that
// writes its reference (it must read the corrected frame) and for every earlier job that reads its
// target (that job must see the frame before this one changes it). Jobs with no frame in common
// run at the same time.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

namespace vualgo2::deflicker {

struct JobFrames {
    int target;     // corrected in place
    int reference;  // only read
};

// For job k, the indices of the earlier jobs it must wait for, ascending. Each frame is the target
// of at most one job.
std::vector<std::vector<int>> earlierJobsToWaitFor(const std::vector<JobFrames>& jobs);

// Set once by the job that finishes (or by whoever gives it up), awaited by the jobs after it.
class JobDone {
public:
    void signal();
    void wait();

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mDone = false;
};

}  // namespace vualgo2::deflicker
