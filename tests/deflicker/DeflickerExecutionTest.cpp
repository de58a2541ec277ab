// The deflicker jobs: which frame each job corrects against which neighbour, the parameter block
// the library receives, and the runs that stop early.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "DeflickerTestHelpers.h"

namespace {

using namespace deflicker_test;
using pelta::deflicker::DeflickerCall;

// Calls deflickerForAIS on small bursts and compares what reached the library with the frames
// handed in. The run helper marks frame 0 with a flicker amplitude, passes one score slot per
// frame and returns the slots; the library side records each call with its buffers, parameters and
// content hashes. Jobs run at the same time, so tests find a call by its target address rather
// than by its position. The slots tell the outcomes apart: 4000 means the frame was not processed,
// 3999 that its job was skipped for weak banding, and another value comes from the library.
class DeflickerExecution : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        // The hashes capture the pixels at the moment of the call. They cannot be worked out
        // afterwards, since the targets are overwritten in place.
        pelta::deflicker::setHashContent(true);
    }
    void TearDown() override { pelta::deflicker::reset(); }

    // Runs deflickerForAIS with frame 0 carrying a strong 100 Hz flicker amplitude.
    std::vector<double> run(vualgo2::Vudeflickerplugin& plugin, Burst& burst, std::vector<int> eligible,
                            uint32_t amplitude = 4000) {
        setFlicker(burst.metadata(0), amplitude, 100);
        // The filler -1 is none of the expected scores, so a slot that the plugin forgot to
        // initialise stands out.
        std::vector<double> scores(burst.size(), -1.0);
        plugin.deflickerForAIS(burst.request.inputBuffersMap.at(0), eligible, scores.data());
        return scores;
    }
};

// In the index lines, preIdx is the lower index of the pair, and the strategy is 0 when the target
// is that lower frame and 1 when it is the later one. Target 0 with reference 1 gives "0,
// expStrategyFor2F:0"; target 2 with reference 1 gives "1, expStrategyFor2F:1".
struct JobCase {
    const char* name;
    size_t frames;
    std::vector<int> eligible;
    std::vector<std::pair<int, int>> jobs;  // target, reference
    std::vector<std::string> indexLines;    // "preIdx, strategy"
};

class DeflickerJobs : public DeflickerExecution, public ::testing::WithParamInterface<JobCase> {};

TEST_P(DeflickerJobs, EachEligibleFrameIsCorrectedInPlaceAgainstItsNeighbourAsItWasBeforeTheRequest) {
    const JobCase& c = GetParam();
    auto plugin = makePlugin(1);
    Burst burst = makeBurst(c.frames);
    std::vector<uint64_t> originalHash;
    for (size_t i = 0; i < burst.size(); ++i) {
        originalHash.push_back(pelta::deflicker::contentHash(burst.plane(i), burst.bytes(i)));
        // Each frame gets its own score, 100 plus its index, so a score stored in the wrong slot
        // is noticed.
        pelta::deflicker::scriptScoreFor(burst.plane(i), 100.0 + static_cast<double>(i));
    }

    std::vector<double> scores = run(*plugin, burst, c.eligible);

    std::vector<DeflickerCall> calls = pelta::deflicker::calls();
    ASSERT_EQ(calls.size(), c.jobs.size());
    // Two calls on one target would fall into one entry. As the number of calls already matches,
    // another expected target would then be missing and fail the lookup below.
    std::map<int, DeflickerCall> byTarget;
    for (const DeflickerCall& call : calls)
        for (size_t i = 0; i < burst.size(); ++i)
            if (call.target == burst.plane(i)) byTarget[static_cast<int>(i)] = call;
    std::vector<char> isTarget(burst.size(), 0);
    for (const auto& job : c.jobs) isTarget[job.first] = 1;
    for (size_t k = 0; k < c.jobs.size(); ++k) {
        const auto [target, reference] = c.jobs[k];
        // Must stop the test here, because the subscript below would otherwise insert an empty
        // record and compare against that.
        ASSERT_EQ(byTarget.count(target), 1u) << "no job corrected frame " << target;
        const DeflickerCall& call = byTarget[target];
        EXPECT_EQ(call.targetHash, originalHash[target]) << "frame " << target;
        // Every job reads its reference as it was before the request: from the frame itself when no
        // job corrects it, else from a copy taken before the jobs started.
        EXPECT_EQ(call.referenceHash, originalHash[reference]) << "frame " << target;
        if (isTarget[reference]) {
            for (size_t i = 0; i < burst.size(); ++i)
                EXPECT_NE(call.reference, burst.plane(i)) << "frame " << target << " reads frame " << i << " in place";
        } else {
            EXPECT_EQ(call.reference, burst.plane(reference)) << "frame " << target;
        }
        EXPECT_EQ(call.height, 32);
        EXPECT_EQ(call.width, 64);
    }
    for (size_t i = 0; i < burst.size(); ++i)
        EXPECT_EQ(scores[i], isTarget[i] ? 100.0 + static_cast<double>(i) : 4000.0) << "slot " << i;
    // The thread count in the line equals the number of jobs, so FirstThree expects "Index:0,
    // expStrategyFor2F:0, threadNum:3" exactly once.
    for (const std::string& piece : c.indexLines)
        EXPECT_EQ(pelta::test::logLinesWith("<deflickeralgo> Index:" + piece + ", threadNum:" +
                                            std::to_string(c.jobs.size()))
                      .size(),
                  1u)
            << piece;
}

// The reference is the frame before the target, and frame 1 for frame 0. In GapThenChainAndOne,
// jobs 0 and 2 both read frame 1 in place, job 3 reads a copy of frame 2 because job 2 corrects
// it, and job 5 reads frame 4 in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeflickerJobs,
    ::testing::Values(JobCase{"FirstFrame", 3, {0}, {{0, 1}}, {"0, expStrategyFor2F:0"}},
                      JobCase{"LastFrame", 3, {2}, {{2, 1}}, {"1, expStrategyFor2F:1"}},
                      JobCase{"Separate", 5, {1, 3}, {{1, 0}, {3, 2}}, {"0, expStrategyFor2F:1", "2, expStrategyFor2F:1"}},
                      JobCase{"GapThenChainAndOne", 6, {0, 2, 3, 5}, {{0, 1}, {2, 1}, {3, 2}, {5, 4}},
                              {"0, expStrategyFor2F:0", "1, expStrategyFor2F:1", "2, expStrategyFor2F:1",
                               "4, expStrategyFor2F:1"}},
                      JobCase{"FirstTwoReadEachOther", 3, {0, 1}, {{0, 1}, {1, 0}},
                              {"0, expStrategyFor2F:0", "0, expStrategyFor2F:1"}},
                      JobCase{"Chain", 4, {1, 2, 3}, {{1, 0}, {2, 1}, {3, 2}},
                              {"0, expStrategyFor2F:1", "1, expStrategyFor2F:1", "2, expStrategyFor2F:1"}},
                      JobCase{"FirstThree", 3, {0, 1, 2}, {{0, 1}, {1, 0}, {2, 1}},
                              {"0, expStrategyFor2F:0", "0, expStrategyFor2F:1", "1, expStrategyFor2F:1"}},
                      JobCase{"EveryFrame", 4, {0, 1, 2, 3}, {{0, 1}, {1, 0}, {2, 1}, {3, 2}},
                              {"0, expStrategyFor2F:0", "0, expStrategyFor2F:1", "1, expStrategyFor2F:1",
                               "2, expStrategyFor2F:1"}}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

// Jobs of neighbouring frames run at the same time, so a job's log line cannot show its
// neighbour's score, which may be being written: it shows the neighbour's slot as it stood before
// the run, and its own slot as the library left it.
TEST_F(DeflickerExecution, EachJobLogsItsNeighboursSlotAsItStoodBeforeTheRun) {
    auto plugin = makePlugin(1);
    Burst burst = makeBurst(2);
    scriptScoresByFrame(burst, {100.0, 101.0});
    std::vector<double> scores = run(*plugin, burst, {0, 1});
    EXPECT_EQ(scores, (std::vector<double>{100.0, 101.0}));
    // This is the job of frame 0: its own slot already shows the library's 100, while its
    // neighbour's still shows the initial 4000. The next line is the job of frame 1, with the
    // roles exchanged.
    EXPECT_EQ(pelta::test::logLinesWith("preScore: 100.000000, nextScore: 4000.000000, preIdx:0, nextIdx:1").size(), 1u);
    EXPECT_EQ(pelta::test::logLinesWith("preScore: 4000.000000, nextScore: 101.000000, preIdx:0, nextIdx:1").size(), 1u);
}

// The three factors are float values widened to double, hence 0.8999999761581421 for 0.9f. They
// are compared exactly, so writing 0.9 here would fail.
struct TuningCase {
    const char* name;
    uint32_t cameraId;
    uint32_t operationMode;
    const char* sku;
    const char* hwc;
    double rawFormat;
    int pixelLevel;
    double deflkMode;
    double factorA;
    double factorB;
    double factorC;
};

class DeflickerTuningSets : public DeflickerExecution, public ::testing::WithParamInterface<TuningCase> {};

TEST_P(DeflickerTuningSets, ParameterBlockCarriesTheCameraTuning) {
    const TuningCase& c = GetParam();
    // Both properties are set before the plugin is made and stay in force until the test ends, so
    // they cover its construction as well as the run.
    pelta::test::ScopedProperty sku("ro.boot.product.hardware.sku", c.sku);
    pelta::test::ScopedProperty hwc("ro.boot.hwc", c.hwc);
    auto plugin = makePlugin(c.cameraId, c.operationMode);
    Burst burst = makeBurst(3, 64, 32);
    // Frames 0 and 2 get different exposures so that slot 6 shows whose was used: 33333333 ns is
    // 3333 whole units of 10 us, whereas frame 0 would give 1000.
    setExposure(burst.physical(0), 10000000);
    setExposure(burst.physical(2), 33333333);
    pelta::test::setU8(burst.metadata(0), "korvan.sensorinfo.colorFilterArrangement", {1});
    // An amplitude of 5000 instead of the default 4000 keeps slot 5 distinguishable from slot 7,
    // which holds 4000.
    run(*plugin, burst, {2}, 5000);

    auto calls = pelta::deflicker::calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& p = calls[0].params;
    EXPECT_EQ(calls[0].pixelLevel, c.pixelLevel);
    EXPECT_EQ(p[0], c.rawFormat);
    // 64 samples of two bytes make a row of 128 bytes.
    EXPECT_EQ(p[1], 128.0);  // pitch of frame 0
    EXPECT_EQ(p[2], 2.0);    // GRBG
    // The score slot is zero on entry; the library returns its score through it.
    EXPECT_EQ(p[3], 0.0);
    EXPECT_EQ(p[4], c.deflkMode);
    EXPECT_EQ(p[5], 5000.0);
    EXPECT_EQ(p[6], 3333.0);  // the target's exposure in 10 us
    EXPECT_EQ(p[7], 4000.0);
    EXPECT_EQ(p[8], static_cast<double>(plugin->strongBandingThre()));
    EXPECT_EQ(p[9], c.factorA);
    // Nine values for slots 10 to 18, the same for every camera. They are plain doubles, so the
    // 0.8 in slot 12 is not equal to the widened 0.8f that some sets carry in slot 19.
    const double fixed[] = {1.1, 0.0, 0.8, 1.5, 35.0, 0.8, 1.8, 1.7, 0.15};
    for (int slot = 10; slot <= 18; ++slot) EXPECT_EQ(p[slot], fixed[slot - 10]) << "slot " << slot;
    EXPECT_EQ(p[19], c.factorB);
    EXPECT_EQ(p[20], c.factorC);
    EXPECT_EQ(p[21], 0.0);
    EXPECT_EQ(p[22], 1000.0);
}

// Operation mode 0x8001 changes the format and pixel level for camera 1 but not for camera 2. The
// hwc value "IN" selects another set for camera 0x302, while camera 3 keeps its set with the same
// value.
INSTANTIATE_TEST_SUITE_P(
    Cameras, DeflickerTuningSets,
    ::testing::Values(
        TuningCase{"Wide", 1, 0, "tarvel", "", 5.0, 64, 4.0, 0.25, 0.8999999761581421, 1.600000023841858},
        TuningCase{"Wide14Bit", 1, 0x8001, "tarvel", "", 6.0, 1024, 4.0, 0.25, 0.8999999761581421, 1.600000023841858},
        TuningCase{"Tele", 2, 0x8001, "tarvel", "", 5.0, 64, 4.0, 0.25, 0.8999999761581421, 1.600000023841858},
        TuningCase{"WideTele", 0x301, 0, "tarvel", "", 5.0, 64, 4.0, 0.25, 0.8999999761581421, 1.600000023841858},
        TuningCase{"UltraWide", 3, 0, "pescal", "IN", 5.0, 64, 3.0, 0.17000000178813934, 0.800000011920929,
                   0.4000000059604645},
        TuningCase{"WideUltraWide", 0x302, 0, "pescal", "CN", 5.0, 64, 3.0, 0.17000000178813934, 0.800000011920929,
                   0.4000000059604645},
        TuningCase{"WideUltraWideVariant2", 0x302, 0, "pescal", "IN", 5.0, 64, 6.0, 0.5, 0.949999988079071,
                   1.600000023841858}),
    [](const ::testing::TestParamInfo<TuningCase>& info) { return std::string(info.param.name); });

struct BayerCase {
    int arrangement;  // -1: absent
    double code;
};

class DeflickerBayerCode : public DeflickerExecution, public ::testing::WithParamInterface<BayerCase> {};

TEST_P(DeflickerBayerCode, FollowsTheColourFilterArrangement) {
    auto plugin = makePlugin(3);
    Burst burst = makeBurst(2);
    // A negative arrangement leaves the tag out altogether, which tests the fallback code.
    if (GetParam().arrangement >= 0)
        pelta::test::setU8(burst.metadata(0), "korvan.sensorinfo.colorFilterArrangement",
                           {static_cast<uint8_t>(GetParam().arrangement)});
    run(*plugin, burst, {1});
    auto calls = pelta::deflicker::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params[2], GetParam().code);
}

// Arrangements 0 to 3 map to 3 minus the value. Arrangement 4 gets the code of arrangement 0, and
// an absent tag gets 0, the same as arrangement 3.
INSTANTIATE_TEST_SUITE_P(Arrangements, DeflickerBayerCode,
                         ::testing::Values(BayerCase{0, 3.0}, BayerCase{1, 2.0}, BayerCase{2, 1.0}, BayerCase{3, 0.0},
                                           BayerCase{4, 3.0}, BayerCase{-1, 0.0}));

struct WeakCase {
    const char* name;
    const char* sku;  // threshold
    std::optional<uint32_t> amplitude;  // absent: no flicker tag on frame 0
    bool runs;
};

class DeflickerWeakBanding : public DeflickerExecution, public ::testing::WithParamInterface<WeakCase> {};

TEST_P(DeflickerWeakBanding, AmplitudeNotAboveTheThresholdSkipsEveryJob) {
    const WeakCase& c = GetParam();
    pelta::test::ScopedProperty sku("ro.boot.product.hardware.sku", c.sku);
    auto plugin = makePlugin(1);
    Burst burst = makeBurst(3);
    auto before1 = burst.copyOf(1);
    auto before2 = burst.copyOf(2);
    if (c.amplitude) setFlicker(burst.metadata(0), *c.amplitude, 100);
    // Calls the plugin directly because the run helper would put a flicker tag on frame 0, and one
    // case needs it absent.
    std::vector<double> scores(3, -1.0);
    plugin->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1, 2}, scores.data());
    if (c.runs) {
        EXPECT_EQ(pelta::deflicker::calls().size(), 2u);
        // The library's score is not scripted here, so the test checks just that the slot holds
        // neither the initial 4000 nor the weak-banding mark 3999.
        EXPECT_LT(scores[1], 4000.0);
        EXPECT_NE(scores[1], 3999.0);
        EXPECT_FALSE(pelta::test::logContains("Not run deflicker for weak baning!"));
    } else {
        EXPECT_TRUE(pelta::deflicker::calls().empty());
        // Frame 0 was not eligible and keeps the initial 4000; the two skipped jobs leave 3999 in
        // their slots.
        EXPECT_EQ(scores, (std::vector<double>{4000.0, 3999.0, 3999.0}));
        EXPECT_EQ(pelta::test::logLinesWith("D VUDEFLICKER_PLUGIN:", "Not run deflicker for weak baning!").size(), 2u);
        EXPECT_EQ(burst.copyOf(1), before1);
        EXPECT_EQ(burst.copyOf(2), before2);
    }
}

// The comparison is strict: 3500 against a threshold of 3500 does not run and 3501 does. With a
// threshold of 0, a missing tag counts as not above it, while an amplitude of 1 is enough.
INSTANTIATE_TEST_SUITE_P(Cases, DeflickerWeakBanding,
                         ::testing::Values(WeakCase{"AtThreshold", "tarvel", 3500u, false},
                                           WeakCase{"OneAbove", "tarvel", 3501u, true},
                                           WeakCase{"ZeroThresholdNoTag", "orvik", std::nullopt, false},
                                           WeakCase{"ZeroThresholdAmplitudeOne", "orvik", 1u, true}),
                         [](const ::testing::TestParamInfo<WeakCase>& info) { return std::string(info.param.name); });

TEST_F(DeflickerExecution, CameraWithoutTuningSetRunsNothingAndKeepsTheCount) {
    auto plugin = makePlugin(0);
    Burst burst = makeBurst(3);
    const int32_t count = vualgo2::Vudeflickerplugin::deflickerRunCount();
    std::vector<double> scores = run(*plugin, burst, {1, 2});
    EXPECT_TRUE(pelta::deflicker::calls().empty());
    // The slots hold 4000 rather than -1 or 3999, so they are initialised before the tuning lookup
    // fails, and the result differs from a weak-banding skip.
    EXPECT_EQ(scores, (std::vector<double>{4000.0, 4000.0, 4000.0}));
    EXPECT_EQ(pelta::test::logLinesWith("E VUDEFLICKER_PLUGIN:", "<deflickeralgo> no matched cameraId:0").size(), 1u);
    EXPECT_EQ(vualgo2::Vudeflickerplugin::deflickerRunCount(), count);

    auto withTuning = makePlugin(1);
    // A run on a camera with tuning adds one, which shows that the failed run left the counter
    // usable.
    run(*withTuning, burst, {1});
    EXPECT_EQ(vualgo2::Vudeflickerplugin::deflickerRunCount(), count + 1);
}

TEST_F(DeflickerExecution, BurstOfOneFrameIsNotProcessed) {
    // Declared before the plugin that receives its node, so it is destroyed after the plugin.
    ResultCatcher catcher;
    auto plugin = makePlugin(1, 0, catcher.node());
    Burst burst = makeBurst(1);
    // The frame would qualify for correction, so the lack of a neighbour is what stops the run.
    markEligible(burst.metadata(0));
    setExposure(burst.physical(0), 8000000);
    auto before = burst.copyOf(0);
    ASSERT_EQ(plugin->processRequest(&burst.request), 0);
    EXPECT_TRUE(pelta::deflicker::calls().empty());
    EXPECT_TRUE(pelta::test::logContains("numOfSequence:1, can't do deflicker!"));
    EXPECT_EQ(anchorInfoOf(burst.metadata(0)), 0x000);
    EXPECT_EQ(burst.copyOf(0), before);
    ASSERT_EQ(catcher.results.size(), 1u);
    const std::string& text = catcher.results[0].exifInfo;
    // The result is still delivered: 8000000 ns appears as 8000 us, and isSuccess is 0.
    EXPECT_NE(text.find(" exptime{8000} finalIdx:0 isSuccess:0} "), std::string::npos) << text;
}

TEST_F(DeflickerExecution, FramesTooSmallForTheFirstFrameGeometryAreNotHandedToTheLibrary) {
    auto plugin = makePlugin(1);
    Burst burst = makeBurst(3);
    // The size needed comes from frame 0, so a later frame that is short by a single two-byte
    // sample is refused instead of being read past its end.
    burst.frame(1).bufferSize = static_cast<uint32_t>(burst.bytes(1) - 2);  // one sample short
    burst.frame(2).plane[0] = nullptr;
    auto before1 = burst.copyOf(1);
    std::vector<double> scores = run(*plugin, burst, {1, 2});
    EXPECT_TRUE(pelta::deflicker::calls().empty());
    EXPECT_EQ(scores, (std::vector<double>{4000.0, 4000.0, 4000.0}));
    // A short buffer and a null plane give the same message, once for each job.
    EXPECT_EQ(pelta::test::logLinesWith("E VUDEFLICKER_PLUGIN:", "<deflickeralgo> buffer is null").size(), 2u);
    EXPECT_EQ(burst.copyOf(1), before1);
}

TEST_F(DeflickerExecution, EligibleIndicesOutsideTheBurstOrRepeatedAreSkipped) {
    auto plugin = makePlugin(1);
    Burst burst = makeBurst(3);
    // In a burst of three, -1 lies below the range and 3 just past it, and the second 2 is a
    // repeat. That makes three skipped entries and one job; a repeat let through would have two
    // jobs writing the same frame at once.
    std::vector<double> scores = run(*plugin, burst, {-1, 2, 2, 3});
    auto calls = pelta::deflicker::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, burst.plane(2));
    EXPECT_EQ(pelta::test::logLinesWith("E VUDEFLICKER_PLUGIN:", "skipped").size(), 3u);
    EXPECT_EQ(scores[0], 4000.0);
    EXPECT_EQ(scores[1], 4000.0);
}

}  // namespace
