// A job whose thread cannot be started. The process is short of threads (pthread_create fails
// with EAGAIN), or the start throws (no memory for the thread's state, or anything else): the job
// does not run, its frame stays as it was, and the other jobs, which never wait for it, still run
// and the request ends. This executable replaces pthread_create, so it has a suite of its own.
#include <gtest/gtest.h>

#include "DeflickerTestHelpers.h"
#include "thread_start_fault.h"

namespace {

using namespace deflicker_test;

TEST(DeflickerThreadStart, AJobThatCannotStartLeavesItsFrameAndTheLaterJobsStillRun) {
    if (!pelta::test::threadStartFaultReachesStdThread()) GTEST_SKIP() << pelta::test::kNoThreadStartFault;
    resetAll();
    pelta::deflicker::BandedBurstSpec spec;
    spec.width = 128;
    spec.height = 96;
    spec.periodRows = 40.0;
    spec.exposureMs = {10, 2.5, 2.5, 2.5};
    spec.amplitude = {0, 0.3, 0.2, 0.25};
    auto plugin = makePlugin(1);
    Burst burst = makeBurst(4, 128, 96);
    const std::vector<std::vector<uint8_t>> truth = fillFromSynthetic(burst, spec);
    const std::vector<uint8_t> banded2 = burst.copyOf(2);
    setFlicker(burst.metadata(0), 4000, 100);

    pelta::test::clearThreadStartFault();
    // The second job's thread: the job for frame 2.
    pelta::test::failThreadStart(1, pelta::test::StartFault::ErrorCode);
    std::vector<double> scores(4, -1.0);
    plugin->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1, 2, 3}, scores.data());
    pelta::test::clearThreadStartFault();

    EXPECT_EQ(pelta::test::logLinesWith("E VUDEFLICKER_PLUGIN:", "job for frame 2 not started").size(), 1u);
    EXPECT_EQ(burst.copyOf(2), banded2);
    EXPECT_EQ(scores[2], 4000.0);
    EXPECT_LT(scores[1], 4000.0);
    EXPECT_LT(scores[3], 4000.0);
    EXPECT_EQ(pelta::deflicker::calls().size(), 2u);
    EXPECT_LT(bandingAgainstTruth(burst, burst.copyOf(1), truth[1], spec.blackLevel), 0.03);
    // Frame 3 was corrected against frame 2 as it was before the request, and ends clean.
    EXPECT_LT(bandingAgainstTruth(burst, burst.copyOf(3), truth[3], spec.blackLevel), 0.03);
}

// The same at the request: whatever the start of frame 1's job throws, the request succeeds with
// the frames that were corrected, the anchor goes to the best of them, the threads that did start
// are joined, and the log says which job did not run and why.
class DeflickerThreadStartRequest : public ::testing::TestWithParam<pelta::test::StartFault> {
protected:
    void SetUp() override {
        if (!pelta::test::threadStartFaultReachesStdThread()) GTEST_SKIP() << pelta::test::kNoThreadStartFault;
        resetAll();
    }
    void TearDown() override {
        pelta::test::clearThreadStartFault();
        pelta::deflicker::reset();
    }
};

TEST_P(DeflickerThreadStartRequest, TheJobIsLeftOutAndTheRequestEnds) {
    const pelta::test::StartFault fault = GetParam();
    ResultCatcher catcher;
    auto plugin = makePlugin(1, 0, catcher.node());
    Burst burst = makeBurst(3);
    for (size_t i = 0; i < 3; ++i) {
        markEligible(burst.metadata(i));
        setExposure(burst.physical(i), 10000000);
    }
    // Frame 1 would win; without its job, frame 2 is the best corrected frame.
    scriptScoresByFrame(burst, {300.0, 100.0, 200.0});
    const std::vector<uint8_t> before1 = burst.copyOf(1);

    pelta::test::failThreadStart(1, fault);  // the jobs start in frame order: frame 1's is the second
    ASSERT_EQ(plugin->processRequest(&burst.request), 0);

    EXPECT_EQ(pelta::test::logLinesWith("E VUDEFLICKER_PLUGIN:", std::string("job for frame 1 not started: ") +
                                                                      pelta::test::expectedText(fault))
                  .size(),
              1u);
    EXPECT_EQ(pelta::test::threadsStarted(), 2u);
    EXPECT_EQ(pelta::test::threadsNotJoined(), 0u);
    EXPECT_EQ(burst.copyOf(1), before1);
    const auto calls = pelta::deflicker::calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) EXPECT_NE(call.target, burst.plane(1));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(anchorInfoOf(burst.metadata(i)), 0x102) << "frame " << i;
    ASSERT_EQ(catcher.results.size(), 1u);
    const std::string& text = catcher.results[0].exifInfo;
    const std::string tail = " exptime{10000,10000,10000} finalIdx:2 isSuccess:1} ";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(EveryFault, DeflickerThreadStartRequest,
                         ::testing::Values(pelta::test::StartFault::ErrorCode, pelta::test::StartFault::BadAlloc,
                                           pelta::test::StartFault::RuntimeError,
                                           pelta::test::StartFault::NotAnException),
                         [](const auto& info) { return std::string(pelta::test::nameOf(info.param)); });

}  // namespace
