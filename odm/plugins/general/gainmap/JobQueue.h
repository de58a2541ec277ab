// The queue of map-row ranges that the workers of one gain-map call share.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace vualgo2 {
namespace gainmap {

class JobQueue {
public:
    // Appends a job covering map rows [rowStart, rowEnd) and wakes one waiting worker.
    void enqueueJob(size_t rowStart, size_t rowEnd);
    // Takes the oldest job. Waits (re-checking at least every 100 ms) while the queue is empty
    // and not yet ended; returns false once it is empty and ended.
    bool dequeueJob(size_t& rowStart, size_t& rowEnd);
    // No more jobs will come; wakes every waiting worker.
    void markQueueForEnd();
    // Back to empty and not ended.
    void reset();

private:
    bool queuedAllJobs = false;
    std::deque<std::pair<size_t, size_t>> jobs;
    std::mutex mutex;
    std::condition_variable condition;
};

}  // namespace gainmap
}  // namespace vualgo2
