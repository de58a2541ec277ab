/*
 * Works out which earlier jobs each deflicker job must wait for, and provides the one-shot signal
 * for that waiting.
 */
#include "DeflickerJobOrder.h"

namespace vualgo2::deflicker {

std::vector<std::vector<int>> earlierJobsToWaitFor(const std::vector<JobFrames>& jobs) {
    std::vector<std::vector<int>> waits(jobs.size());
    // Jobs (target, reference) of (1,0), (2,1), (3,0) give {}, {0}, {}: only the second needs a
    // frame that another job writes.
    for (size_t k = 0; k < jobs.size(); ++k) {
        for (size_t j = 0; j < k; ++j) {
            const bool writesMyReference = jobs[j].target == jobs[k].reference;
            const bool readsMyTarget = jobs[j].reference == jobs[k].target;
            if (writesMyReference || readsMyTarget) waits[k].push_back(static_cast<int>(j));
        }
    }
    return waits;
}

void JobDone::signal() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mDone = true;
    }
    mChanged.notify_all();
}

void JobDone::wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate handles spurious wakeups and a signal sent before the wait.
    mChanged.wait(lock, [this] { return mDone; });
}

}  // namespace vualgo2::deflicker
