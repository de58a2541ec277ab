// Which frames the deflicker plugin takes on, how near each frame lies to the earlier anchor, the
// ranking by score and the anchor choice for ZSL motion captures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "DeflickerTestHelpers.h"

namespace {

using namespace deflicker_test;

// An empty optional leaves the tag unwritten, which is not the same as writing zero. A frame
// without a ZSL tag keeps the value of an earlier frame, while an explicit 0 clears it.
struct FrameTags {
    std::optional<uint32_t> motionCaptureType = std::nullopt;
    std::optional<std::pair<uint32_t, uint32_t>> flicker = std::nullopt;  // amplitude, main frequency
    std::optional<int32_t> zsl = std::nullopt;
    std::optional<int64_t> exposureNs = std::nullopt;
};

struct EligibilityCase {
    const char* name;
    std::vector<FrameTags> frames;
    std::vector<int> eligible;
    // One bit per frame, bit i for frame i, so frames 0, 1 and 2 give 0x07. Eight bits cover
    // frames 0 to 7; a later frame can be in the eligible list without showing up here.
    uint8_t expSTT;
    // Bits 8 to 15 of the capture type are the motion byte, and frame i adds it shifted left by 8
    // * i whether it is eligible or not. Types 0x10C02 and 0x10D02 on frames 0 and 1 give 0x0D0C.
    uint64_t motionFactors;
};

// Writes just the tags a case sets. Exposure goes into the physical metadata and the other three
// into the frame's own metadata, because the plugin is expected to find them there.
void applyTags(Burst& burst, const std::vector<FrameTags>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameTags& t = frames[i];
        if (t.motionCaptureType) setMotion(burst.metadata(i), *t.motionCaptureType);
        if (t.flicker) setFlicker(burst.metadata(i), t.flicker->first, t.flicker->second);
        if (t.zsl) setZsl(burst.metadata(i), *t.zsl);
        if (t.exposureNs) setExposure(burst.physical(i), *t.exposureNs);
    }
}

class DeflickerEligibility : public ::testing::TestWithParam<EligibilityCase> {
protected:
    void SetUp() override { resetAll(); }
};

TEST_P(DeflickerEligibility, ListsTheEligibleFrames) {
    const EligibilityCase& c = GetParam();
    auto plugin = makePlugin();
    Burst burst = makeBurst(c.frames.size(), 8, 4);
    applyTags(burst, c.frames);
    uint8_t expSTT = 0;
    std::vector<int> eligible;
    const bool result = plugin->isCanDoDeflicker(&burst.request, expSTT, eligible);
    EXPECT_EQ(eligible, c.eligible);
    EXPECT_EQ(expSTT, c.expSTT);
    // The return value follows the bit mask, not the list: with frame 8 as the sole eligible frame
    // the list holds {8}, yet the mask is 0 and the result is false.
    EXPECT_EQ(result, c.expSTT != 0);
    EXPECT_EQ(plugin->motionFactorsValue(), c.motionFactors);
    // Stops the test on a size mismatch, so that the loop below cannot index past the end of the
    // exposure list.
    ASSERT_EQ(plugin->expTimes().size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i)
        EXPECT_EQ(plugin->expTimes()[i], c.frames[i].exposureNs.value_or(0)) << i;
    EXPECT_EQ(pelta::test::logLinesWith("<deflickeralgo> MC_CAP_TYPE:").size(), c.frames.size());
}

const std::pair<uint32_t, uint32_t> k100Hz{40, 100};
const std::pair<uint32_t, uint32_t> k120Hz{40, 120};
const std::pair<uint32_t, uint32_t> k50Hz{40, 50};

// Frame 8 lies beyond the eight byte positions of the 64-bit motion factors, so its byte lands on
// that of frame 0. Both are ORed together: 0x0A | 0x0C is 0x0E.
std::vector<FrameTags> nineFramesOnlyLastEligible() {
    std::vector<FrameTags> frames(9);
    frames[0] = {0x10A02u, k100Hz, std::nullopt, 1000};  // motion 10: not enough
    frames[8] = {0x10C02u, std::nullopt, std::nullopt, 2000};
    return frames;
}

// Without ZSL a frame needs low byte 0x02, a 1 in bits 16 to 19, enough motion (10 fails, 12
// passes) and a frequency of 100 or 120. ZSL value 0x101 qualifies a frame by itself, even at 50
// Hz or without motion. Higher bits do not count: 0xABC11402 behaves like 0x11402.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeflickerEligibility,
    ::testing::Values(
        EligibilityCase{"Motion12At100Hz", {{0x10C02u, k100Hz, std::nullopt, 10000000}}, {0}, 0x01, 0x0C},
        EligibilityCase{"Motion10IsNotEnough", {{0x10A02u, k100Hz, std::nullopt, std::nullopt}}, {}, 0x00, 0x0A},
        EligibilityCase{"At120Hz", {{0x11402u, k120Hz, std::nullopt, std::nullopt}}, {0}, 0x01, 0x14},
        EligibilityCase{"At50HzNever", {{0x1FF02u, k50Hz, std::nullopt, std::nullopt}}, {}, 0x00, 0xFF},
        EligibilityCase{"At50HzWithZsl", {{0x1FF02u, k50Hz, 0x101, std::nullopt}}, {0}, 0x01, 0xFF},
        EligibilityCase{"ZslAlone", {{std::nullopt, std::nullopt, 0x101, std::nullopt}}, {0}, 0x01, 0x00},
        EligibilityCase{"OtherZslValue", {{std::nullopt, std::nullopt, 0x102, std::nullopt}}, {}, 0x00, 0x00},
        EligibilityCase{"WrongCaptureType", {{0x11403u, k100Hz, std::nullopt, std::nullopt}}, {}, 0x00, 0x14},
        EligibilityCase{"WrongCaptureFlag", {{0x21402u, k100Hz, std::nullopt, std::nullopt}}, {}, 0x00, 0x14},
        EligibilityCase{"UpperBitsIgnored", {{0xABC11402u, k100Hz, std::nullopt, std::nullopt}}, {0}, 0x01, 0x14},
        EligibilityCase{"NoTags", {{}, {}}, {}, 0x00, 0x00},
        // Type and frequency carry over from frame 0, the motion byte does not.
        EligibilityCase{"CarryOverWithoutMotion",
                        {{0x11402u, k120Hz, std::nullopt, 1}, {}, {std::nullopt, std::nullopt, std::nullopt, 3}},
                        {0}, 0x01, 0x14},
        EligibilityCase{"CarryOverFrequency", {{0x10C02u, k100Hz, std::nullopt, std::nullopt}, {0x10D02u}}, {0, 1}, 0x03,
                        0x0D0C},
        EligibilityCase{"CarryOverZsl", {{std::nullopt, std::nullopt, 0x101, std::nullopt}, {}, {0x10502u}}, {0, 1, 2},
                        0x07, 0x050000},
        EligibilityCase{"ZslClearedLater",
                        {{std::nullopt, std::nullopt, 0x101, std::nullopt}, {std::nullopt, std::nullopt, 0}},
                        {0}, 0x01, 0x00},
        EligibilityCase{"NineFramesOnlyTheLast", nineFramesOnlyLastEligible(), {8}, 0x00, 0x0A | 0x0C}),
    [](const ::testing::TestParamInfo<EligibilityCase>& info) { return std::string(info.param.name); });

TEST(DeflickerEligibilityMissing, FramesWithoutMetadataReadAsWithoutTags) {
    resetAll();
    auto plugin = makePlugin();
    Burst burst = makeBurst(3, 8, 4);
    markEligible(burst.metadata(0));
    setExposure(burst.physical(0), 5000);
    // Both metadata holders are dropped. Frame 1 then has no motion of its own and cannot qualify,
    // but the frequency carried from frame 0 must survive the gap so that frame 2, which sets just
    // its motion byte, still does.
    burst.frame(1).metadata.reset();
    burst.frame(1).physicalMetadata.reset();
    setMotionByte(burst.metadata(2), 30);
    uint8_t expSTT = 0;
    std::vector<int> eligible;
    EXPECT_TRUE(plugin->isCanDoDeflicker(&burst.request, expSTT, eligible));
    EXPECT_EQ(eligible, (std::vector<int>{0, 2}));
    EXPECT_EQ(expSTT, 0x05);
    EXPECT_EQ(plugin->expTimes(), (std::vector<int64_t>{5000, 0, 0}));
}

struct LatencyCase {
    const char* name;
    // An empty entry writes no timestamp, and the frame is then measured with the last timestamp
    // seen before it.
    std::vector<std::optional<int64_t>> timestamps;
    std::optional<int64_t> anchorTs;
    std::vector<uint64_t> latencies;
    int minIndex;
};

class DeflickerLatency : public ::testing::TestWithParam<LatencyCase> {};

// Expected for frames that come before the first known timestamp. It is also the largest real
// distance, so a minimum search cannot tell the two apart and must fall back on the earliest
// index.
constexpr uint64_t kFar = std::numeric_limits<uint64_t>::max();

TEST_P(DeflickerLatency, MeasuresEveryFrameAgainstTheAnchorTimestamp) {
    const LatencyCase& c = GetParam();
    resetAll();
    auto plugin = makePlugin();
    Burst burst = makeBurst(c.timestamps.size(), 8, 4);
    for (size_t i = 0; i < c.timestamps.size(); ++i)
        if (c.timestamps[i]) setTimestamp(burst.metadata(i), *c.timestamps[i]);
    // The anchor timestamp is read from frame 0 alone. If it is absent, distances are measured
    // from 0 and equal the timestamps themselves.
    if (c.anchorTs) pelta::test::setI64(burst.metadata(0), vualgo2::kAnchorTimestampTag, {*c.anchorTs});
    std::vector<uint64_t> latencies;
    EXPECT_EQ(plugin->getFrameLatency(&burst.request, latencies), c.minIndex);
    EXPECT_EQ(latencies, c.latencies);
}

// With the anchor at 1400, timestamps 1000, 1500 and 1200 lie 400, 100 and 200 away, so index 1
// wins. EqualDistance is the real tie, 400 against 400, and keeps index 0. FarApart spans the
// whole int64_t range: the first distance is 2^64 - 1 and the second 2^63 - 5, which signed
// subtraction could not hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeflickerLatency,
    ::testing::Values(
        LatencyCase{"Nearest", {1000, 1500, 1200}, 1400, {400, 100, 200}, 1},
        LatencyCase{"TieKeepsEarliest", {1000, 1800, 1400}, 1400 - 0, {400, 400, 0}, 2},
        LatencyCase{"EqualDistance", {1000, 1800}, 1400, {400, 400}, 0},
        LatencyCase{"NoAnchorMeasuresFromZero", {3000, 2000, 5000}, std::nullopt, {3000, 2000, 5000}, 1},
        LatencyCase{"MissingTimestampKeepsPrevious", {1000, std::nullopt, 1300}, 1250, {250, 250, 50}, 2},
        LatencyCase{"MissingFirstTimestamp", {std::nullopt, 1000}, 0, {kFar, 1000}, 1},
        LatencyCase{"NoTimestamps", {std::nullopt, std::nullopt}, 10, {kFar, kFar}, 0},
        LatencyCase{"FarApart",
                    {std::numeric_limits<int64_t>::max(), -5},
                    std::numeric_limits<int64_t>::min(),
                    {kFar, (uint64_t{1} << 63) - 5},
                    1}),
    [](const ::testing::TestParamInfo<LatencyCase>& info) { return std::string(info.param.name); });

struct SortCase {
    std::vector<double> scores;
    std::vector<int> order;
};

class DeflickerScoreSort : public ::testing::TestWithParam<SortCase> {};

TEST_P(DeflickerScoreSort, AscendingScoreWithTiesByIndex) {
    auto plugin = makePlugin();
    std::vector<double> scores = GetParam().scores;
    std::vector<int> order(scores.size());
    // The order starts as 0, 1, 2 and so on; the call rearranges these indices in place and the
    // scores stay where they are.
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    plugin->anchorPickDeflickerBased(order, scores.data());
    EXPECT_EQ(order, GetParam().order);
}

// Lower scores come first and equal ones keep index order: 812.5 at indices 1 and 3 yields 1, 3.
// NaN goes last, even behind 4000, and needs its own handling because a plain less-than on NaN is
// not a valid sort ordering.
INSTANTIATE_TEST_SUITE_P(Cases, DeflickerScoreSort,
                         ::testing::Values(SortCase{{4000, 812.5, 3999, 812.5}, {1, 3, 2, 0}},
                                           SortCase{{4000, 4000, 4000}, {0, 1, 2}},
                                           SortCase{{5, 4, 3, 2, 1, 0, 1, 2, 3}, {5, 4, 6, 3, 7, 2, 8, 1, 0}},
                                           SortCase{{std::nan(""), 4000, 10}, {2, 1, 0}},
                                           SortCase{{7}, {0}}));

struct ZslCase {
    const char* name;
    bool zsl;
    uint32_t cameraId;             // 0: no tuning set, nothing processed
    std::vector<double> scripted;  // per frame, negative: none
    int64_t anchorTs;              // frames at 1000, 2000, 3000
    // The low byte is the chosen frame index, and 0x100 is added when at least one frame was
    // processed. 0x102 means frame 2 after a successful run, 0x001 means frame 1 with nothing
    // processed.
    int32_t anchorInfo;
};

class DeflickerZslAnchor : public ::testing::TestWithParam<ZslCase> {};

TEST_P(DeflickerZslAnchor, PicksTheBestScoredFrameNearestToTheEarlierAnchor) {
    const ZslCase& c = GetParam();
    resetAll();
    pelta::test::ScopedProperty sku("ro.boot.product.hardware.sku", "lumbo");  // threshold 500
    auto plugin = makePlugin(c.cameraId);
    Burst burst = makeBurst(3);
    setMotionByte(burst.metadata(0), 10);  // not eligible
    // Frames 1 and 2 carry no flicker tag and depend on the 100 Hz carried over from here. The
    // amplitude of 4000 is above the threshold, so their jobs are not skipped as weak.
    setFlicker(burst.metadata(0), 4000, 100);
    setMotionByte(burst.metadata(1), 12);
    setMotionByte(burst.metadata(2), 12);
    if (c.zsl) setZsl(burst.metadata(0), 0x102);  // a ZSL motion capture, not eligible by itself
    for (size_t i = 0; i < 3; ++i) setTimestamp(burst.metadata(i), 1000 * static_cast<int64_t>(i + 1));
    pelta::test::setI64(burst.metadata(0), vualgo2::kAnchorTimestampTag, {c.anchorTs});
    scriptScoresByFrame(burst, c.scripted);
    ASSERT_EQ(plugin->processRequest(&burst.request), 0);
    EXPECT_EQ(plugin->isZslMcBanding(), c.zsl);
    // Each frame of the burst receives the same anchor info, not just the chosen one.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(anchorInfoOf(burst.metadata(i)), c.anchorInfo) << i;
}

// For ZSL motion captures the score alone does not decide. Scores 4000, 900 and 950 give the order
// 1, 2, 0, and the candidates are 1 and 2. A timestamp of 3000 points at frame 2, so 2 wins
// although 1 scores better; a timestamp of 1000 points at frame 0, and the closest candidate is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeflickerZslAnchor,
    ::testing::Values(
        // Scores (4000, 900, 950), latency anchor at frame 2: order 1, 2, 0, target 2.
        ZslCase{"NearestAmongProcessed", true, 1, {-1, 900, 950}, 3000, 0x102},
        ZslCase{"WithoutZslTheBestScore", false, 1, {-1, 900, 950}, 3000, 0x101},
        ZslCase{"LatencyAnchorOnTheBest", true, 1, {-1, 900, 950}, 2000, 0x101},
        // Frame 0 is nearest but was not processed: it is not a candidate.
        ZslCase{"UnprocessedNotACandidate", true, 1, {-1, 900, 950}, 1000, 0x101},
        // Nothing processed: candidates are the first two positions of the unchanged order.
        ZslCase{"NothingProcessed", true, 0, {}, 2000, 0x001},
        ZslCase{"NothingProcessedFarAnchor", true, 0, {}, 3000, 0x001}),
    [](const ::testing::TestParamInfo<ZslCase>& info) { return std::string(info.param.name); });

}  // namespace
