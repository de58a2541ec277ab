// The EXIF text the plugin hands back through the result callback, and the per-request state
// that feeds it.
#include <gtest/gtest.h>

#include "DeflickerTestHelpers.h"

namespace {

using namespace deflicker_test;

class DeflickerExif : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { pelta::deflicker::reset(); }
};

TEST_F(DeflickerExif, ProcessedTwoFrameBurstByteForByte) {
    ResultCatcher catcher;
    auto plugin = makePlugin(1, 0, catcher.node());
    Burst burst = makeBurst(2);
    burst.request.frameNumber = 42;
    burst.request.timestamp = 987654321;
    // The motion factors become 5 | 12 << 8, which prints as 0xc05.
    setMotionByte(burst.metadata(0), 5);  // not eligible, but counted in motionFactors
    setFlicker(burst.metadata(0), 4000, 100);
    setMotionByte(burst.metadata(1), 12);
    setExposure(burst.physical(0), 10000000);
    // Exposures are printed in whole microseconds with the rest cut off: 2500999 ns appears as
    // 2500, not 2501.
    setExposure(burst.physical(1), 2500999);
    scriptScoresByFrame(burst, {-1, 120.0});

    ASSERT_EQ(plugin->processRequest(&burst.request), 0);

    // The cost time differs from run to run, so it is taken from the log and put into the expected
    // text. Everything else, including the closing brace and trailing space, must match exactly.
    auto cost = logValueAfter("deflicker costTime:");
    ASSERT_TRUE(cost.has_value());
    const std::string expected = " motionFactors:0xc05 costTime:" + *cost + " exptime{10000,2500} finalIdx:1 isSuccess:1} ";
    ASSERT_EQ(catcher.results.size(), 1u);
    const auto& result = catcher.results[0];
    EXPECT_EQ(result.exifInfo, expected);
    EXPECT_EQ(result.owner, &catcher);
    EXPECT_EQ(result.kind, 0u);
    EXPECT_EQ(result.frameNumber, 42u);
    EXPECT_EQ(result.timestamp, 987654321u);
    EXPECT_FALSE(result.hadMetadata);
    EXPECT_TRUE(pelta::test::logContains("update vudeflicker exif info: " + expected));
    // Building the text uses up the exposure list; otherwise it would still be there when the next
    // request begins.
    EXPECT_TRUE(plugin->expTimes().empty());
    EXPECT_EQ(anchorInfoOf(burst.metadata(0)), 0x101);
    EXPECT_EQ(anchorInfoOf(burst.metadata(1)), 0x101);
}

TEST_F(DeflickerExif, ThreeFramesOfTenMillisecondsAndNoCallbackWithoutAReceiver) {
    ResultCatcher catcher;
    auto plugin = makePlugin(1, 0, catcher.node());
    Burst burst = makeBurst(3);
    for (size_t i = 0; i < 3; ++i) {
        markEligible(burst.metadata(i));
        setExposure(burst.physical(i), 10000000);
    }
    scriptScoresByFrame(burst, {300.0, 100.0, 200.0});
    ASSERT_EQ(plugin->processRequest(&burst.request), 0);
    ASSERT_EQ(catcher.results.size(), 1u);
    const std::string& text = catcher.results[0].exifInfo;
    const std::string tail = " exptime{10000,10000,10000} finalIdx:1 isSuccess:1} ";
    // The cost time sits in the middle, so the text is checked from both ends. This guard keeps
    // the subtraction below from wrapping around when the text is too short. Score 100 is the
    // lowest, hence finalIdx 1.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.rfind(" motionFactors:0xc0c0c costTime:", 0), 0u) << text;

    // Without a receiver no text is built; the exposure list waits for the next request.
    auto silent = makePlugin(1);
    ASSERT_EQ(silent->processRequest(&burst.request), 0);
    EXPECT_EQ(silent->expTimes().size(), 3u);
    EXPECT_EQ(catcher.results.size(), 1u);
}

TEST_F(DeflickerExif, MotionAndBandingTypeDescribeOneRequestOnly) {
    ResultCatcher catcher;
    pelta::test::ScopedProperty sku("ro.boot.product.hardware.sku", "lumbo");
    // One instance serves both bursts, because the point is what remains in its members between
    // requests.
    auto plugin = makePlugin(1, 0, catcher.node());

    // First burst: a ZSL motion capture with strong motion on frame 1.
    Burst first = makeBurst(3);
    // ZSL value 0x102 on frame 0 marks the motion capture. The two motion bytes of 0x30 sit at
    // bits 8 and 16, giving 0x303000.
    setZsl(first.metadata(0), 0x102);
    setFlicker(first.metadata(0), 4000, 100);
    setMotionByte(first.metadata(1), 0x30);
    setMotionByte(first.metadata(2), 0x30);
    ASSERT_EQ(plugin->processRequest(&first.request), 0);
    EXPECT_TRUE(plugin->isZslMcBanding());
    EXPECT_EQ(plugin->motionFactorsValue(), 0x303000u);

    // Second burst: no ZSL, motion only on frame 0. Frame 2 scores best, the latency anchor sits
    // on frame 0; left-over ZSL state would pick frame 0's neighbour instead of the best score.
    Burst second = makeBurst(3);
    markEligible(second.metadata(0));
    setMotionByte(second.metadata(1), 0);
    setMotionByte(second.metadata(2), 0);
    // ZSL value 0x101 makes frame 1 eligible without motion, but it does not turn the request into
    // a ZSL motion capture. The 0 on the next frame stops the value from carrying over.
    setZsl(second.metadata(1), 0x101);
    setZsl(second.metadata(2), 0);
    setMotion(second.metadata(2), 0x10000002u);
    for (size_t i = 0; i < 3; ++i) setTimestamp(second.metadata(i), 1000 * static_cast<int64_t>(i + 1));
    pelta::test::setI64(second.metadata(0), vualgo2::kAnchorTimestampTag, {1000});
    // Frame 0 gets 800 and frame 1 gets 50, so index 1 leads the ranking.
    scriptScoresByFrame(second, {800.0, 50.0});
    // Drops the result of the first burst, so that the single entry expected below belongs to the
    // second.
    catcher.results.clear();
    ASSERT_EQ(plugin->processRequest(&second.request), 0);
    EXPECT_FALSE(plugin->isZslMcBanding());
    EXPECT_EQ(plugin->motionFactorsValue(), 0x0Cu);
    ASSERT_EQ(catcher.results.size(), 1u);
    EXPECT_EQ(catcher.results[0].exifInfo.rfind(" motionFactors:0xc costTime:", 0), 0u) << catcher.results[0].exifInfo;
    // Index 1 is the best score. The nearest-to-anchor rule for ZSL motion captures would have
    // favoured frame 0, whose timestamp equals the anchor's.
    EXPECT_EQ(anchorInfoOf(second.metadata(0)), 0x101);
}

}  // namespace
