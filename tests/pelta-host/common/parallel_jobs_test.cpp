// Jobs side by side when a thread cannot be started: every job still runs, exactly once, and the
// first error a job throws still comes back.
#include <atomic>
#include <functional>
#include <stdexcept>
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

}  // namespace
}  // namespace pelta::host
