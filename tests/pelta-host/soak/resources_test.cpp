// The counters `pelta-host soak` judges leaks by: each sees what it is meant to see, comes back
// when the resource is given back, and the comparison flags exactly what did not come back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "soak/ProcessResources.h"

namespace pelta::host {
namespace {

TEST(ProcessResources, SeesAnOpenFileDescriptorAndItsClosing) {
    const ResourceSnapshot before = takeResourceSnapshot();
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ResourceSnapshot open = takeResourceSnapshot();
    ::close(fd);
    const ResourceSnapshot closed = takeResourceSnapshot();
    EXPECT_EQ(open.openFds, before.openFds + 1);
    EXPECT_EQ(closed.openFds, before.openFds);
    EXPECT_GE(before.openFds, 3);  // at least stdin, stdout, stderr; the reader's own fd not counted
}

TEST(ProcessResources, SeesAThreadAndItsJoin) {
    // The first thread a process starts may bring a runtime's own helper thread along for good
    // (ThreadSanitizer does): start and join one before the baseline, as the soak's warm-up does.
    // A joined thread can stay listed under /proc/self/task for a moment after join returns:
    // wait for the warm-up thread's own entry to go, or the baseline counts it.
    pid_t warmupTid = 0;
    std::thread([&] { warmupTid = ::gettid(); }).join();
    const std::string warmupTask = "/proc/self/task/" + std::to_string(warmupTid);
    for (int i = 0; i < 400 && ::access(warmupTask.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ResourceSnapshot before = takeResourceSnapshot();
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return stop; });
    });
    const ResourceSnapshot running = takeResourceSnapshot();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    cv.notify_all();
    worker.join();
    waitForThreadsToLeave(before.threads);
    const ResourceSnapshot joined = takeResourceSnapshot();
    EXPECT_EQ(running.threads, before.threads + 1);
    EXPECT_EQ(joined.threads, before.threads);
}

TEST(ProcessResources, SeesHeapInUseAndItsRelease) {
    const ResourceSnapshot before = takeResourceSnapshot();
    ASSERT_TRUE(before.heapBytes.has_value()) << heapSource();
    constexpr size_t kBytes = 4 << 20;
    auto block = std::make_unique<char[]>(kBytes);
    std::memset(block.get(), 7, kBytes);
    const ResourceSnapshot held = takeResourceSnapshot();
    block.reset();
    const ResourceSnapshot released = takeResourceSnapshot();
    EXPECT_GE(*held.heapBytes - *before.heapBytes, static_cast<int64_t>(kBytes));
    EXPECT_LT(*released.heapBytes - *before.heapBytes, 64 * 1024);
    EXPECT_GT(held.rssBytes, 0);
}

// The comparison on given values: what counts as a leak and what is said about it.
struct ComparisonCase {
    const char* name;
    ResourceSnapshot before, after;
    std::vector<std::string> pieces;  // one per expected problem, in order
};

ResourceSnapshot snap(std::optional<int64_t> heap, int fds, int threads) {
    ResourceSnapshot s;
    s.heapBytes = heap;
    s.rssBytes = 1 << 20;
    s.openFds = fds;
    s.threads = threads;
    return s;
}

TEST(ProcessResources, ComparisonFlagsWhatDidNotComeBack) {
    const ResourceTolerance tolerance{1000};
    const ComparisonCase cases[] = {
        {"unchanged", snap(5000, 5, 1), snap(5000, 5, 1), {}},
        {"heap within tolerance", snap(5000, 5, 1), snap(6000, 5, 1), {}},
        {"heap shrank", snap(5000, 5, 1), snap(100, 5, 1), {}},
        {"heap one byte over", snap(5000, 5, 1), snap(6001, 5, 1),
         {"heap grew by 1001 bytes, more than the 1000 allowed"}},
        {"heap not measured", snap(std::nullopt, 5, 1), snap(std::nullopt, 5, 1), {}},
        {"fd left open", snap(5000, 5, 1), snap(5000, 6, 1), {"open file descriptors 5 -> 6"}},
        {"fd closed that was not ours", snap(5000, 5, 1), snap(5000, 4, 1), {"open file descriptors 5 -> 4"}},
        {"thread left running", snap(5000, 5, 1), snap(5000, 5, 2), {"threads 1 -> 2"}},
        {"everything", snap(0, 5, 1), snap(1 << 20, 7, 3),
         {"heap grew by 1048576 bytes", "open file descriptors 5 -> 7", "threads 1 -> 3"}},
    };
    for (const ComparisonCase& c : cases) {
        const std::vector<std::string> problems = resourceProblems(c.before, c.after, tolerance);
        ASSERT_EQ(problems.size(), c.pieces.size()) << c.name;
        for (size_t i = 0; i < problems.size(); ++i)
            EXPECT_NE(problems[i].find(c.pieces[i]), std::string::npos) << c.name << ": " << problems[i];
    }
}

}  // namespace
}  // namespace pelta::host
