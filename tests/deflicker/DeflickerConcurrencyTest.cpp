// The jobs of one run share frames: one job's target is the next job's reference. These tests
// show that the jobs really run at the same time, that every job reads its reference as it was
// before the run, and that the result is bit for bit the result of running the jobs one after the
// other on the original frames. Built and run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST_P(DeflickerSharedFrames, JobsOverlapAndReadTheirReferenceAsItWasBeforeTheRun) {
    const SharedCase& c = GetParam();
    const BandedBurstSpec spec = specFor(c);
    auto plugin = makePlugin(1);
    Burst burst = makeBurst(c.exposureMs.size(), static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height));
    fillFromSynthetic(burst, spec);
    markBurst(burst, c.eligible);
    std::vector<std::vector<uint8_t>> original;
    for (size_t i = 0; i < burst.size(); ++i) original.push_back(burst.copyOf(i));

    // Every job must be inside the library before any may go on: a run that serialised its jobs
    // would leave the first one waiting out the timeout.
    pelta::deflicker::setRendezvous(static_cast<int>(c.eligible.size()), 20000);
    pelta::deflicker::setHashContent(true);
    ASSERT_EQ(plugin->processRequest(&burst.request), 0);
    auto calls = pelta::deflicker::calls();
    pelta::deflicker::reset();
    ASSERT_EQ(calls.size(), c.eligible.size());
    for (const auto& call : calls) EXPECT_TRUE(call.rendezvousMet);

    // The same jobs one after the other, each on private copies of the original frames.
    const TargetAddresses addresses = targetAddresses(*plugin, burst, c.eligible);
    std::vector<std::vector<uint8_t>> expected = original;
    for (int e : c.eligible) {
        const int reference = referenceOf(e);
        const auto found = std::find_if(calls.begin(), calls.end(),
                                        [&](const auto& k) { return addresses.frameOf(k.target) == e; });
        ASSERT_NE(found, calls.end()) << "no job corrected frame " << e;
        const auto& call = *found;
        EXPECT_EQ(call.reference, addresses.readAt[reference]) << "job of frame " << e;
        EXPECT_EQ(call.targetHash, pelta::deflicker::contentHash(original[e].data(), original[e].size()))
            << "job of frame " << e;
        EXPECT_EQ(call.referenceHash, pelta::deflicker::contentHash(original[reference].data(), original[reference].size()))
            << "job of frame " << e;
        std::vector<uint8_t> target = original[e];
        std::vector<uint8_t> referenceCopy = original[reference];
        auto params = call.params;
        mfnrDeflicker(target.data(), referenceCopy.data(), call.height, call.width, call.pixelLevel, params.data());
        EXPECT_EQ(params[3], call.score) << "job of frame " << e;
        expected[e] = target;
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
                      SharedCase{"GapThenPair", {2.5, 10, 2.5, 2.5}, {0.3, 0, 0.2, 0.25}, {0, 2, 3}}),
    [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

// One plugin object keeps its scratch memory between requests; a later burst of larger frames
// must not be corrected in the smaller memory of an earlier one.
TEST(DeflickerTargetScratch, GrowWithTheFramesAndGiveTheSameResultAsAFreshObject) {
    resetAll();
    const SharedCase c{"", {10, 2.5, 2.5, 2.5}, {0, 0.3, 0.2, 0.25}, {1, 2, 3}};
    auto reused = makePlugin(1);
    for (int size : {64, 160, 96}) {
        BandedBurstSpec spec = specFor(c);
        spec.width = size;
        spec.height = size * 3 / 4;
        Burst a = makeBurst(4, static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height));
        Burst b = makeBurst(4, static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height));
        fillFromSynthetic(a, spec);
        fillFromSynthetic(b, spec);
        markBurst(a, c.eligible);
        markBurst(b, c.eligible);
        const auto input2 = a.copyOf(2);
        ASSERT_EQ(reused->processRequest(&a.request), 0);
        auto fresh = makePlugin(1);
        ASSERT_EQ(fresh->processRequest(&b.request), 0);
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a.copyOf(i), b.copyOf(i)) << "size " << size << " frame " << i;
        EXPECT_NE(a.copyOf(2), input2);  // the frames were corrected, not merely left alike
    }
    reused->destroy();
}

TEST(DeflickerPluginObjects, RequestsOnSeveralObjectsAtOnceEachAdvanceTheRunCount) {
    resetAll();
    const SharedCase c{"", {10, 2.5, 10, 2.5}, {0, 0.25, 0, 0.25}, {1, 3}};
    const BandedBurstSpec spec = specFor(c);
    constexpr int kObjects = 3;
    std::vector<std::unique_ptr<vualgo2::Vudeflickerplugin>> plugins;
    std::vector<Burst> bursts;
    std::vector<ResultCatcher> catchers(kObjects);
    for (int k = 0; k < kObjects; ++k) {
        plugins.push_back(makePlugin(k == 0 ? 1u : 3u, 0, catchers[k].node()));
        bursts.push_back(makeBurst(4, static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height)));
        fillFromSynthetic(bursts.back(), spec);
        markBurst(bursts.back(), c.eligible);
    }
    const std::vector<uint8_t> banded = bursts[0].copyOf(1);
    const std::vector<uint8_t> clean = bursts[0].copyOf(0);
    const int32_t before = vualgo2::Vudeflickerplugin::deflickerRunCount();
    std::vector<std::thread> threads;
    for (int k = 0; k < kObjects; ++k)
        threads.emplace_back([&, k] { plugins[k]->processRequest(&bursts[k].request); });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(vualgo2::Vudeflickerplugin::deflickerRunCount(), before + kObjects);
    const double was = pelta::deflicker::measureBandingAmplitude(banded.data(), clean.data(), spec.width, spec.height,
                                                                 bursts[0].frame(1).stride, spec.blackLevel);
    for (int k = 0; k < kObjects; ++k) {
        ASSERT_EQ(catchers[k].results.size(), 1u) << k;
        const double now = pelta::deflicker::measureBandingAmplitude(
            bursts[k].copyOf(1).data(), clean.data(), spec.width, spec.height, bursts[k].frame(1).stride, spec.blackLevel);
        EXPECT_LT(now * 10.0, was) << "object " << k;
        EXPECT_EQ(bursts[k].copyOf(0), clean) << "object " << k;
    }
}

}  // namespace
