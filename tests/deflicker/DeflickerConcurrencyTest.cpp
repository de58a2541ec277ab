// The jobs of one run share frames: one job's target is often another job's reference. These tests
// show that every job of a run is inside the library at the same time, and that the result is bit
// for bit the result of running each job alone on the burst as it was before the request: a job
// reads its reference unchanged, whichever job runs first. Built and run under ThreadSanitizer as
// well.
#include <gtest/gtest.h>

#include <thread>

#include "DeflickerTestHelpers.h"

namespace {

using namespace deflicker_test;
using pelta::deflicker::BandedBurstSpec;

struct SharedCase {
    const char* name;
    std::vector<double> exposureMs;
    std::vector<double> amplitude;
    std::vector<int> eligible;
};

BandedBurstSpec specFor(const SharedCase& c) {
    BandedBurstSpec spec;
    spec.width = 128;
    spec.height = 96;
    spec.periodRows = 40.0;
    spec.exposureMs = c.exposureMs;
    spec.amplitude = c.amplitude;
    return spec;
}

void markBurst(Burst& burst, const std::vector<int>& eligible) {
    for (size_t i = 0; i < burst.size(); ++i) {
        setFlicker(burst.metadata(i), 3000, 100);
        setMotionByte(burst.metadata(i), 2);
    }
    for (int e : eligible) setMotionByte(burst.metadata(e), 50);
}

class DeflickerSharedFrames : public ::testing::TestWithParam<SharedCase> {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { pelta::deflicker::reset(); }
};

TEST_P(DeflickerSharedFrames, AllJobsRunAtOnceAndEachReadsItsNeighbourAsItWasBeforeTheRequest) {
    const SharedCase& c = GetParam();
    const BandedBurstSpec spec = specFor(c);
    auto plugin = makePlugin(1);
    Burst burst = makeBurst(c.exposureMs.size(), static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height));
    fillFromSynthetic(burst, spec);
    markBurst(burst, c.eligible);
    std::vector<std::vector<uint8_t>> original;
    for (size_t i = 0; i < burst.size(); ++i) original.push_back(burst.copyOf(i));
    std::vector<char> isTarget(burst.size(), 0);
    for (int e : c.eligible) isTarget[e] = 1;

    // Every job must be inside the library before any may go on: a run that made one job wait for
    // another would leave the first one waiting out the timeout.
    pelta::deflicker::setRendezvous(static_cast<int>(c.eligible.size()), 20000);
    pelta::deflicker::setHashContent(true);
    ASSERT_EQ(plugin->processRequest(&burst.request), 0);
    auto calls = pelta::deflicker::calls();
    pelta::deflicker::reset();
    ASSERT_EQ(calls.size(), c.eligible.size());
    for (const auto& call : calls) EXPECT_TRUE(call.rendezvousMet);

    // Each job alone, on the burst as it was before the request.
    std::vector<std::vector<uint8_t>> expected = original;
    for (int e : c.eligible) {
        const int reference = e == 0 ? 1 : e - 1;
        const pelta::deflicker::DeflickerCall* call = nullptr;
        for (const auto& k : calls)
            if (k.target == burst.plane(e)) call = &k;
        ASSERT_NE(call, nullptr) << "no job corrected frame " << e;
        const uint64_t referenceBefore =
            pelta::deflicker::contentHash(original[reference].data(), original[reference].size());
        EXPECT_EQ(call->referenceHash, referenceBefore) << "job of frame " << e << " read its reference changed";
        // A reference that another job corrects is read from a copy; any other is read in place.
        if (isTarget[reference]) {
            for (size_t i = 0; i < burst.size(); ++i)
                EXPECT_NE(call->reference, burst.plane(i)) << "job of frame " << e << " reads frame " << i;
        } else {
            EXPECT_EQ(call->reference, burst.plane(reference)) << "job of frame " << e;
        }
        std::vector<uint8_t> referenceCopy = original[reference];
        auto params = call->params;
        mfnrDeflicker(expected[e].data(), referenceCopy.data(), call->height, call->width, call->pixelLevel,
                      params.data());
        EXPECT_EQ(params[3], call->score) << "job of frame " << e;
    }
    for (size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(burst.copyOf(i), expected[i]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, DeflickerSharedFrames,
    ::testing::Values(SharedCase{"Chain", {10, 2.5, 2.5, 2.5}, {0, 0.3, 0.2, 0.25}, {1, 2, 3}},
                      SharedCase{"FirstTwo", {2.5, 2.5, 10}, {0.3, 0.2, 0}, {0, 1}},
                      SharedCase{"EveryFrame", {2.5, 2.5, 2.5, 2.5}, {0.3, 0.1, 0.2, 0.25}, {0, 1, 2, 3}},
                      // Frame 1 is read by jobs 0 and 2 and corrected by job 1; frame 0 is read by job 1.
                      SharedCase{"FirstThree", {2.5, 2.5, 2.5}, {0.3, 0.2, 0.25}, {0, 1, 2}},
                      // Jobs 0 and 2 only read frame 1, which no job corrects; job 3 reads frame 2.
                      SharedCase{"GapThenPair", {2.5, 10, 2.5, 2.5}, {0.3, 0, 0.2, 0.25}, {0, 2, 3}},
                      SharedCase{"GapThenChainAndOne", {2.5, 10, 2.5, 2.5, 10, 2.5}, {0.3, 0, 0.2, 0.25, 0, 0.2},
                                 {0, 2, 3, 5}},
                      SharedCase{"LongShortAlternating", {10, 2.5, 10, 2.5, 10, 2.5}, {0, 0.3, 0, 0.2, 0, 0.25},
                                 {1, 3, 5}}),
    [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

TEST(DeflickerPluginObjects, RequestsOnSeveralObjectsAtOnceEachAdvanceTheRunCount) {
    resetAll();
    const SharedCase c{"", {10, 2.5, 10, 2.5}, {0, 0.25, 0, 0.25}, {1, 3}};
    const BandedBurstSpec spec = specFor(c);
    constexpr int kObjects = 3;
    std::vector<std::unique_ptr<vualgo2::Vudeflickerplugin>> plugins;
    std::vector<Burst> bursts;
    std::vector<std::vector<uint8_t>> truth;
    std::vector<ResultCatcher> catchers(kObjects);
    for (int k = 0; k < kObjects; ++k) {
        plugins.push_back(makePlugin(k == 0 ? 1u : 3u, 0, catchers[k].node()));
        bursts.push_back(makeBurst(4, static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height)));
        truth = fillFromSynthetic(bursts.back(), spec);
        markBurst(bursts.back(), c.eligible);
    }
    const double was = bandingAgainstTruth(bursts[0], bursts[0].copyOf(1), truth[1], spec.blackLevel);
    const std::vector<uint8_t> clean = bursts[0].copyOf(0);
    const int32_t before = vualgo2::Vudeflickerplugin::deflickerRunCount();
    std::vector<std::thread> threads;
    for (int k = 0; k < kObjects; ++k)
        threads.emplace_back([&, k] { plugins[k]->processRequest(&bursts[k].request); });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(vualgo2::Vudeflickerplugin::deflickerRunCount(), before + kObjects);
    for (int k = 0; k < kObjects; ++k) {
        ASSERT_EQ(catchers[k].results.size(), 1u) << k;
        for (int banded : {1, 3}) {
            const double now = bandingAgainstTruth(bursts[k], bursts[k].copyOf(banded), truth[banded], spec.blackLevel);
            EXPECT_LT(now * 10.0, was) << "object " << k << " frame " << banded;
        }
        EXPECT_EQ(bursts[k].copyOf(0), clean) << "object " << k;
    }
}

}  // namespace
