// A job whose thread cannot be started. The process is short of threads (pthread_create fails
// with EAGAIN): the job does not run, its frame stays as it was, and the jobs after it, which wait
// for it, still run and the request ends. This executable replaces pthread_create, so it has a
// suite of its own.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

#include <gtest/gtest.h>

#include "DeflickerTestHelpers.h"

namespace {

// Calls to let through before the one that fails; negative: none fails.
std::atomic<int> g_callsBeforeFailure{-1};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (g_callsBeforeFailure.fetch_sub(1) == 0) return EAGAIN;
    return next(thread, attr, start, arg);
}

namespace {

using namespace deflicker_test;

TEST(DeflickerThreadStart, AJobThatCannotStartLeavesItsFrameAndTheLaterJobsStillRun) {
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

    g_callsBeforeFailure = 1;  // the second job's thread: the job for frame 2
    std::vector<double> scores(4, -1.0);
    plugin->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1, 2, 3}, scores.data());
    g_callsBeforeFailure = -1;

    EXPECT_EQ(pelta::test::logLinesWith("E VUDEFLICKER_PLUGIN:", "job for frame 2 not started").size(), 1u);
    EXPECT_EQ(burst.copyOf(2), banded2);
    EXPECT_EQ(scores[2], 4000.0);
    EXPECT_LT(scores[1], 4000.0);
    EXPECT_LT(scores[3], 4000.0);
    EXPECT_EQ(pelta::deflicker::calls().size(), 2u);
    EXPECT_LT(bandingAgainstTruth(burst, burst.copyOf(1), truth[1], spec.blackLevel), 0.03);
    // Frame 3 was corrected against frame 2 as it was left: banded.
    EXPECT_GT(bandingAgainstTruth(burst, burst.copyOf(3), truth[3], spec.blackLevel), 0.1);
}

}  // namespace
