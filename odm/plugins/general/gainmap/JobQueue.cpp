/*
 * Passes row ranges to workers first in, first out, with one mutex guarding both the job list and
 * the end flag.
 */
#include "JobQueue.h"

#include <chrono>

namespace vualgo2 {
namespace gainmap {

void JobQueue::enqueueJob(size_t rowStart, size_t rowEnd) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.emplace_back(rowStart, rowEnd);
    }
    condition.notify_one();
}

bool JobQueue::dequeueJob(size_t& rowStart, size_t& rowEnd) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (!jobs.empty()) {
            rowStart = jobs.front().first;
            rowEnd = jobs.front().second;
            jobs.pop_front();
            return true;
        }
        // Tested only after the list is found empty, so jobs still queued at the end mark are
        // handed out first.
        if (queuedAllJobs) return false;
        // A bounded wait: a wake-up that slipped past costs at most this interval.
        condition.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void JobQueue::markQueueForEnd() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        queuedAllJobs = true;
    }
    condition.notify_all();
}

// Needed before reuse: with the end flag left set, a worker finding the queue briefly empty would
// quit.
void JobQueue::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.clear();
    queuedAllJobs = false;
}

}  // namespace gainmap
}  // namespace vualgo2
