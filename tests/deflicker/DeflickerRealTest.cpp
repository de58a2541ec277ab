// A real deflicker run through the plugin: banded short exposures next to clean longer ones, as
// flickering light leaves a burst.
#include <gtest/gtest.h>

#include "DeflickerTestHelpers.h"

namespace {

using namespace deflicker_test;
using pelta::deflicker::BandedBurstSpec;

// Runs whole bursts through the plugin and checks both the pixels and the reported results. Each
// test fills a Burst with synthetic frames, sets exposure, flicker and motion metadata per frame,
// saves copies and then calls processRequest, which corrects the frames in place. Eligible frames
// must lose at least nine tenths of their banding against the truth, while the others must stay
// identical byte for byte. The anchor is read from the metadata, and the text result arrives
// through a ResultCatcher. The parameterised test builds the plugin with makePlugin, while the
// last one loads it as a shared library.
struct RealCase {
    const char* name;
    uint32_t cameraId;
    // Must agree with the two levels below, because the frames are synthesised from those while
    // the plugin goes by its tuning. Mode 0x8001 goes with 1024 and 16383, mode 0 with 64 and
    // 1023.
    uint32_t operationMode;
    int blackLevel;  // what the camera's tuning set gives
    int whiteLevel;
    int width;
    int height;
    double periodRows;
    std::vector<double> exposureMs;
    std::vector<double> amplitude;
    // Indices of the frames to be corrected. Each needs a nonzero amplitude, since the test
    // demands a tenfold drop in banding.
    std::vector<int> eligible;
};

class DeflickerReal : public ::testing::TestWithParam<RealCase> {
protected:
    void SetUp() override { resetAll(); }
};

TEST_P(DeflickerReal, BandedFramesComeOutCleanAndOthersUntouched) {
    const RealCase& c = GetParam();
    BandedBurstSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.periodRows = c.periodRows;
    spec.exposureMs = c.exposureMs;
    spec.amplitude = c.amplitude;
    spec.blackLevel = c.blackLevel;
    spec.whiteLevel = c.whiteLevel;
    spec.noiseDn = c.whiteLevel > 1023 ? 12.0 : 1.5;

    ResultCatcher catcher;
    // Set before the plugin is created and kept until the test ends, so the plugin sees this value
    // whenever it reads the property.
    pelta::test::ScopedProperty sku("ro.boot.product.hardware.sku", "lumbo");  // threshold 500
    auto plugin = makePlugin(c.cameraId, c.operationMode, catcher.node());
    Burst burst = makeBurst(c.exposureMs.size(), static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height));
    const std::vector<std::vector<uint8_t>> truth = fillFromSynthetic(burst, spec);
    std::vector<char> isEligible(burst.size(), 0);
    for (int e : c.eligible) isEligible[e] = 1;
    for (size_t i = 0; i < burst.size(); ++i) {
        // Converts milliseconds to nanoseconds: 2.5 becomes 2500000.
        setExposure(burst.physical(i), static_cast<int64_t>(c.exposureMs[i] * 1e6));
        setFlicker(burst.metadata(i), 2000, 100);
        // The flicker values are the same for all frames, so it is this byte that marks the
        // eligible ones: 40 for those to correct, 3 for the rest.
        setMotionByte(burst.metadata(i), isEligible[i] ? 40 : 3);
    }
    std::vector<std::vector<uint8_t>> before;
    // These copies must be taken before the request, which overwrites the frames.
    for (size_t i = 0; i < burst.size(); ++i) before.push_back(burst.copyOf(i));
    auto banding = [&](size_t i, const std::vector<uint8_t>& frame) {
        return bandingAgainstTruth(burst, frame, truth[i], c.blackLevel);
    };

    ASSERT_EQ(plugin->processRequest(&burst.request), 0);

    for (size_t i = 0; i < burst.size(); ++i) {
        if (!isEligible[i]) {
            EXPECT_EQ(burst.copyOf(i), before[i]) << "frame " << i << " is not eligible and must stay as it was";
            continue;
        }
        const double was = banding(i, before[i]);
        const double now = banding(i, burst.copyOf(i));
        EXPECT_GT(was, 0.8 * c.amplitude[i]) << "frame " << i;
        EXPECT_LT(now * 10.0, was) << "frame " << i << " banding " << was << " -> " << now;
    }
    // One library call per eligible frame: none is skipped or corrected twice.
    EXPECT_EQ(pelta::deflicker::calls().size(), c.eligible.size());
    // The anchor is one of the corrected frames, flagged as success, on every frame.
    const int32_t anchorInfo = anchorInfoOf(burst.metadata(0));
    // The value is the success flag 0x100 plus a frame index, so 0x103 means frame 3. Stopping
    // here when the flag is absent keeps the index below from going negative.
    ASSERT_GE(anchorInfo, 0x100);
    EXPECT_TRUE(isEligible[anchorInfo - 0x100]);
    for (size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(anchorInfoOf(burst.metadata(i)), anchorInfo);
    ASSERT_EQ(catcher.results.size(), 1u);
    EXPECT_NE(catcher.results[0].exifInfo.find(" isSuccess:1} "), std::string::npos);
}

// The cases put the clean frames on different sides: in FirstFrameBanded they only follow the
// banded frame, while in the others a clean frame comes before each banded one.
INSTANTIATE_TEST_SUITE_P(
    Bursts, DeflickerReal,
    ::testing::Values(
        RealCase{"ShortBetweenLong", 1, 0, 64, 1023, 256, 192, 64.0, {10, 2.5, 10, 2.5}, {0, 0.25, 0, 0.25}, {1, 3}},
        RealCase{"FirstFrameBanded", 3, 0, 64, 1023, 320, 240, 90.0, {4, 16, 16}, {0.3, 0, 0}, {0}},
        RealCase{"FourteenBit", 1, 0x8001, 1024, 16383, 256, 160, 50.0, {20, 5, 20}, {0, 0.15, 0}, {1}},
        RealCase{"WideUltraWide", 0x302, 0, 64, 1023, 200, 300, 120.0, {8, 2, 8, 2, 8}, {0, 0.2, 0, 0.35, 0},
                 {1, 3}}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.name); });

// The shared library as the engine loads it: dlopen, peltaconnect, provider, create, initialize,
// processRequest, destroy, delete.
TEST(DeflickerLoadedLibrary, BandedBurstComesBackDeflickeredWithAnchorAndExifText) {
    // This test has no fixture, so it has to clear the shared state itself.
    resetAll();
    // Declared before the plugin so that it is destroyed after it, since the plugin's code comes
    // from this library.
    pelta::test::LoadedPlugin library("com.korvan.plugin.vudeflicker");
    ASSERT_TRUE(library.ok()) << library.error();
    auto plugin = library.create();
    ASSERT_NE(plugin, nullptr);
    ResultCatcher catcher;
    vualgo2::CreateInfo info;
    info.frameworkCameraId = 1;
    ASSERT_EQ(plugin->initialize(&info, catcher.node()), 0);

    BandedBurstSpec spec;  // clean 10 ms frames 0 and 2, banded 2.5 ms frames 1 and 3
    Burst burst = makeBurst(4, static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height));
    const std::vector<std::vector<uint8_t>> truth = fillFromSynthetic(burst, spec);
    for (size_t i = 0; i < burst.size(); ++i) {
        setExposure(burst.physical(i), static_cast<int64_t>(spec.exposureMs[i] * 1e6));
        setFlicker(burst.metadata(i), 1500, 120);
        setMotionByte(burst.metadata(i), spec.amplitude[i] > 0 ? 20 : 1);
    }
    const auto clean0 = burst.copyOf(0);
    const auto clean2 = burst.copyOf(2);
    const auto banded1 = burst.copyOf(1);
    const auto banded3 = burst.copyOf(3);
    // processRequest must do its work even though isEnabled answers false for an empty argument.
    EXPECT_FALSE(plugin->isEnabled({}));
    ASSERT_EQ(plugin->processRequest(&burst.request), 0);
    // Everything below is read after destroy, so the pixels, metadata and text result must all
    // have been delivered by then.
    plugin->destroy();

    auto amp = [&](const std::vector<uint8_t>& f, size_t i) {
        return bandingAgainstTruth(burst, f, truth[i], spec.blackLevel);
    };
    EXPECT_LT(amp(burst.copyOf(1), 1) * 10.0, amp(banded1, 1));
    EXPECT_LT(amp(burst.copyOf(3), 3) * 10.0, amp(banded3, 3));
    EXPECT_EQ(burst.copyOf(0), clean0);
    EXPECT_EQ(burst.copyOf(2), clean2);
    const int32_t anchorInfo = anchorInfoOf(burst.metadata(0));
    // Frames 1 and 3 are equally valid anchors, so the test accepts either and builds the expected
    // text from the one chosen.
    EXPECT_TRUE(anchorInfo == 0x101 || anchorInfo == 0x103) << anchorInfo;
    for (size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(anchorInfoOf(burst.metadata(i)), anchorInfo);
    ASSERT_EQ(catcher.results.size(), 1u);
    const std::string& text = catcher.results[0].exifInfo;
    // The text gives exposure times in microseconds, so 10 ms reads 10000, and the bare frame
    // index without the flag: 0x103 becomes finalIdx:3.
    EXPECT_NE(text.find(" exptime{10000,2500,10000,2500} finalIdx:" + std::to_string(anchorInfo - 0x100) +
                        " isSuccess:1} "),
              std::string::npos)
        << text;
    EXPECT_TRUE(pelta::test::logContains("odm/plugins/mtk/vudeflicker/VuDeflickerPlugin:"));
}

}  // namespace
