// Jobs side by side when a thread cannot be started: every job still runs, exactly once, and the
// first error a job throws still comes back. A job that runs jobs of its own (a buffer's preview
// made in bands among the other buffers' previews) has them run side by side too.
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/ParallelJobs.h"
#include "thread_start_fault.h"

namespace pelta::host {
namespace {

using pelta::test::StartFault;

class ParallelJobsStart : public ::testing::TestWithParam<StartFault> {
protected:
    void TearDown() override { pelta::test::clearThreadStartFault(); }
};

TEST_P(ParallelJobsStart, EveryJobRunsOnceWhenAThreadCannotStart) {
    if (!pelta::test::threadStartFaultReachesStdThread()) GTEST_SKIP() << pelta::test::kNoThreadStartFault;
    if (usableProcessors() < 2) GTEST_SKIP() << "one processor: no helper thread is started";
    std::vector<std::atomic<int>> runs(64);
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < runs.size(); ++i) jobs.push_back([&runs, i] { ++runs[i]; });
    pelta::test::failThreadStart(0, GetParam());
    runParallelJobs(jobs);
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;

    pelta::test::failThreadStart(0, GetParam());
    jobs.push_back([] { throw std::runtime_error("job failed"); });
    EXPECT_THROW(runParallelJobs(jobs), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Faults, ParallelJobsStart,
                         ::testing::Values(StartFault::ErrorCode, StartFault::BadAlloc, StartFault::RuntimeError,
                                           StartFault::NotAnException),
                         [](const auto& info) { return std::string(pelta::test::nameOf(info.param)); });

// How many jobs run at this moment, and the most that ever did.
struct Concurrency {
    std::atomic<size_t> now{0}, most{0};
    void enter() {
        const size_t n = ++now;
        size_t seen = most.load();
        while (n > seen && !most.compare_exchange_weak(seen, n)) {
        }
    }
    void leave() { --now; }
};

// One long job among short ones: its own jobs run side by side (a budget of helper threads that
// the short ones had taken would leave it to one thread once they are done).
TEST(ParallelJobsNested, ALongJobGetsTheProcessorsTheOthersLeft) {
    const size_t processors = usableProcessors();
    if (processors < 2) GTEST_SKIP() << "one processor: nothing runs side by side";
    Concurrency longJobs;
    std::vector<std::function<void()>> outer;
    outer.push_back([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the short jobs finish meanwhile
        std::vector<std::function<void()>> inner;
        for (size_t i = 0; i < 4 * processors; ++i)
            inner.push_back([&] {
                longJobs.enter();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                longJobs.leave();
            });
        runParallelJobs(inner);
    });
    for (size_t i = 0; i < 2 * processors; ++i) outer.push_back([] {});
    runParallelJobs(outer);
    EXPECT_GE(longJobs.most.load(), 2u);
    EXPECT_LE(longJobs.most.load(), processors);
}

}  // namespace
}  // namespace pelta::host
