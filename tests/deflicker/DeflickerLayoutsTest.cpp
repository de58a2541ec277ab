// Real deflicker runs on bursts whose eligible frames neighbour one another, measured against every
// frame's banding-free truth: every job reads its neighbour as it was before the request, and a
// banded frame ends clean whether that neighbour was clean or banded. The library's score grows
// with the banding it removed, so a frame scores worse than its own banding-free truth, and the
// anchor is a frame that really is clean.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "DeflickerTestHelpers.h"

namespace {

using namespace deflicker_test;
using pelta::deflicker::BandedBurstSpec;

constexpr int kNotEligible = -1;
constexpr int kEndsClean = 1;

struct Layout {
    const char* name;
    std::vector<double> exposureMs;
    std::vector<double> amplitude;  // the banding each frame was captured with
    std::vector<int> eligible;
    std::vector<int> ending;        // per frame: kEndsClean or kNotEligible
};

struct Depth {
    const char* name;
    uint32_t operationMode;  // selects the camera's tuning: sample depth and black level
    int blackLevel;
    int whiteLevel;
    double noiseDn;
};

const Layout kLayouts[] = {
    // Short banded frames after a clean long one: each is corrected against the one before it as
    // it was before the request.
    {"ChainAfterClean", {10, 2.5, 2.5, 2.5}, {0, 0.3, 0.2, 0.25}, {1, 2, 3},
     {kNotEligible, kEndsClean, kEndsClean, kEndsClean}},
    {"GapsAndChain", {2.5, 10, 2.5, 2.5, 10, 2.5}, {0.3, 0, 0.2, 0.25, 0, 0.2}, {0, 2, 3, 5},
     {kEndsClean, kNotEligible, kEndsClean, kEndsClean, kNotEligible, kEndsClean}},
    // Frame 1 is eligible but was not banded: it stays clean, the others are corrected.
    {"EveryFrameSecondClean", {2.5, 10, 2.5, 2.5}, {0.3, 0, 0.2, 0.25}, {0, 1, 2, 3},
     {kEndsClean, kEndsClean, kEndsClean, kEndsClean}},
    // Every frame banded, each against a banded neighbour: each still ends clean.
    {"EveryFrameBanded", {2.5, 2.5, 2.5, 2.5}, {0.3, 0.2, 0.25, 0.15}, {0, 1, 2, 3},
     {kEndsClean, kEndsClean, kEndsClean, kEndsClean}},
    {"FirstTwo", {2.5, 2.5, 10}, {0.3, 0.2, 0}, {0, 1}, {kEndsClean, kEndsClean, kNotEligible}},
    {"FirstTwoAndLast", {2.5, 2.5, 10, 2.5}, {0.3, 0.2, 0, 0.25}, {0, 1, 3},
     {kEndsClean, kEndsClean, kNotEligible, kEndsClean}},
};

const Depth kDepths[] = {{"TenBit", 0, 64, 1023, 1.5}, {"FourteenBit", 0x8001, 1024, 16383, 12.0}};

const double kPeriods[] = {20.0, 100.0, 1000.0};

using LayoutCase = std::tuple<Layout, double, Depth>;

struct Outcome {
    double was = 0.0;      // banding against the truth before the request
    double after = 0.0;    // and after it
    double score = 4000.0;  // what the library scored the frame's correction
};

std::vector<Outcome> outcomes(Burst& burst, const std::vector<std::vector<uint8_t>>& before,
                              const std::vector<std::vector<uint8_t>>& truth, int blackLevel) {
    std::vector<Outcome> result(burst.size());
    for (const auto& call : pelta::deflicker::calls())
        for (size_t i = 0; i < burst.size(); ++i)
            if (call.target == burst.plane(i)) result[i].score = call.score;
    for (size_t i = 0; i < burst.size(); ++i) {
        result[i].was = bandingAgainstTruth(burst, before[i], truth[i], blackLevel);
        result[i].after = bandingAgainstTruth(burst, burst.copyOf(i), truth[i], blackLevel);
    }
    return result;
}

class DeflickerLayouts : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { pelta::deflicker::reset(); }
};

TEST_P(DeflickerLayouts, EveryEligibleFrameEndsCleanAndTheScoreFollowsTheBandingRemoved) {
    const auto& [layout, period, depth] = GetParam();
    BandedBurstSpec spec;
    spec.width = 128;
    // At least two banding periods, so that banding and scene can be told apart.
    spec.height = std::max(192, 2 * static_cast<int>(1.2 * period + 0.5));
    spec.periodRows = period;
    spec.exposureMs = layout.exposureMs;
    spec.amplitude = layout.amplitude;
    spec.blackLevel = depth.blackLevel;
    spec.whiteLevel = depth.whiteLevel;
    spec.noiseDn = depth.noiseDn;

    ResultCatcher catcher;
    auto plugin = makePlugin(1, depth.operationMode, catcher.node());
    Burst burst = makeBurst(layout.exposureMs.size(), static_cast<uint32_t>(spec.width),
                            static_cast<uint32_t>(spec.height));
    const std::vector<std::vector<uint8_t>> truth = fillFromSynthetic(burst, spec);
    std::vector<char> isEligible(burst.size(), 0);
    for (int e : layout.eligible) isEligible[e] = 1;
    for (size_t i = 0; i < burst.size(); ++i) {
        setExposure(burst.physical(i), static_cast<int64_t>(layout.exposureMs[i] * 1e6));
        setFlicker(burst.metadata(i), 4000, 100);
        setMotionByte(burst.metadata(i), isEligible[i] ? 40 : 3);
    }
    std::vector<std::vector<uint8_t>> before;
    for (size_t i = 0; i < burst.size(); ++i) before.push_back(burst.copyOf(i));

    ASSERT_EQ(plugin->processRequest(&burst.request), 0);

    const std::vector<Outcome> outcome = outcomes(burst, before, truth, spec.blackLevel);
    std::ostringstream report;
    for (size_t i = 0; i < burst.size(); ++i) {
        if (!isEligible[i]) {
            EXPECT_EQ(burst.copyOf(i), before[i]) << "frame " << i << " is not eligible and must stay as it was";
            continue;
        }
        char line[128];
        std::snprintf(line, sizeof(line), " f%zu %.4f->%.4f score %.0f", i, outcome[i].was, outcome[i].after,
                      outcome[i].score);
        report << line;
        ASSERT_EQ(layout.ending[i], kEndsClean);
        EXPECT_LT(outcome[i].after, 0.03) << "frame " << i << " should end clean";
    }
    std::cout << "[ banding vs truth ]" << report.str() << std::endl;
    RecordProperty("banding", report.str());

    // A banded frame scores worse than the library scores the same frame's banding-free truth
    // corrected against its neighbour's truth: the score grows with the banding removed.
    for (size_t b = 0; b < burst.size(); ++b) {
        if (!isEligible[b] || layout.amplitude[b] <= 0.0) continue;
        const double score = outcome[b].score;
        EXPECT_LT(score, 4000.0) << "frame " << b << " was processed";
        const size_t reference = b == 0 ? 1 : b - 1;
        std::vector<uint8_t> cleanTarget = truth[b];
        std::vector<uint8_t> cleanReference = truth[reference];
        const auto calls = pelta::deflicker::calls();
        auto params = calls.front().params;
        mfnrDeflicker(cleanTarget.data(), cleanReference.data(), spec.height, spec.width, calls.front().pixelLevel,
                      params.data());
        EXPECT_GT(score, params[3]) << "frame " << b << " scores worse than its banding-free self";
        EXPECT_EQ(cleanTarget, truth[b]) << "frame " << b << ": the banding-free truth is left as it is";
    }

    // With a frame that ends clean, the anchor is one of those, flagged as success.
    bool anyClean = false;
    for (int e : layout.ending) anyClean |= e == kEndsClean;
    const int32_t anchorInfo = anchorInfoOf(burst.metadata(0));
    ASSERT_GE(anchorInfo, 0);
    if (anyClean) {
        EXPECT_EQ(anchorInfo & 0x100, 0x100);
        EXPECT_EQ(layout.ending[anchorInfo & 0xFF], kEndsClean) << "anchor " << (anchorInfo & 0xFF);
    }
    ASSERT_EQ(catcher.results.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bursts, DeflickerLayouts,
                         ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::ValuesIn(kPeriods),
                                            ::testing::ValuesIn(kDepths)),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(std::get<0>(info.param).name) + "_Period" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param))) + "_" +
                                    std::get<2>(info.param).name;
                         });

}  // namespace
