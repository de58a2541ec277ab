// The camera id and operation mode import gives a RAW burst, from the levels its DNG declares. The
// expected cameras are the deflicker plugin's tuning sets as it defines them (10-bit above black 64
// on cameras 1, 2, 3, 0x301, 0x302; 14-bit above black 1024 on camera 1 in mode 0x8001) and the
// colour filter order each camera's dumps are named after; dng_tuning_test runs the plugin on
// such bursts.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "import/BurstChecks.h"
#include "import/CameraChoice.h"

namespace pelta::host::import {
namespace {

constexpr uint8_t kRggb = 0, kGrbg = 1, kGbrg = 2, kBggr = 3;

struct ChoiceCase {
    const char* name;
    uint32_t white;
    double black;
    uint8_t arrangement;
    std::optional<uint32_t> givenCamera, givenMode;
    uint32_t cameraId, operationMode;
    const char* warningSays;  // nullptr: no warning
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class DeflickerCamera : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DeflickerCamera, TheTuningSetOfTheFramesLevels) {
    const ChoiceCase& c = GetParam();
    RawLevels levels{c.white, bitDepthOfWhite(c.white), c.black, c.arrangement};
    const CameraChoice choice = chooseDeflickerCamera(levels, c.givenCamera, c.givenMode);
    EXPECT_EQ(choice.cameraId, c.cameraId);
    EXPECT_EQ(choice.operationMode, c.operationMode);
    EXPECT_FALSE(choice.reason.empty());
    if (c.warningSays == nullptr) {
        EXPECT_EQ(choice.warning, "");
        // What the progress line names is the set the plugin runs, and that set fits the frames.
        const auto tuning = deflickerTuningFor(choice.cameraId, choice.operationMode);
        ASSERT_TRUE(tuning.has_value());
        EXPECT_EQ(tuning->bits, levels.bits);
        EXPECT_TRUE(blackLevelFits(levels.black, tuning->black));
        EXPECT_NE(choice.reason.find(std::to_string(tuning->bits) + "-bit"), std::string::npos) << choice.reason;
    } else {
        EXPECT_NE(choice.warning.find(c.warningSays), std::string::npos) << choice.warning;
        // The warning names the camera it falls back to.
        EXPECT_NE(choice.warning.find("camera id " + idText(choice.cameraId)), std::string::npos) << choice.warning;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, DeflickerCamera,
    ::testing::Values(
        ChoiceCase{"Bits10Rggb", 1023, 64, kRggb, {}, {}, 1, 0, nullptr},
        ChoiceCase{"Bits10Bggr", 1023, 64, kBggr, {}, {}, 2, 0, nullptr},
        ChoiceCase{"Bits10Grbg", 1023, 64, kGrbg, {}, {}, 2, 0, nullptr},
        ChoiceCase{"Bits10Gbrg", 1023, 66.5, kGbrg, {}, {}, 2, 0, nullptr},
        ChoiceCase{"Bits14Rggb", 16383, 1024, kRggb, {}, {}, 1, 0x8001, nullptr},
        ChoiceCase{"Bits14Bggr", 16383, 1024, kBggr, {}, {}, 1, 0x8001, nullptr},
        // A sensor that clips below full scale is still of its depth.
        ChoiceCase{"Bits14WhiteBelowFullScale", 15800, 1000, kGrbg, {}, {}, 1, 0x8001, nullptr},
        ChoiceCase{"Bits12", 4095, 256, kRggb, {}, {}, 2, 0, "no deflicker tuning set is made for it"},
        ChoiceCase{"Bits16", 65535, 4096, kBggr, {}, {}, 2, 0, "no deflicker tuning set is made for it"},
        ChoiceCase{"Bits14BlackOff", 16383, 64, kRggb, {}, {}, 1, 0x8001, "fits its black level"},
        ChoiceCase{"Bits10BlackZero", 1023, 0, kBggr, {}, {}, 2, 0, "fits its black level"},
        // Overrides: the user's camera and mode, warned about when their set reads other frames.
        ChoiceCase{"GivenCameraOfOtherDepth", 16383, 1024, kRggb, 2u, {}, 2, 0, "reads 10-bit"},
        ChoiceCase{"GivenCameraTakesItsFittingMode", 16383, 1024, kRggb, 1u, {}, 1, 0x8001, nullptr},
        ChoiceCase{"GivenModeOfOtherDepth", 16383, 1024, kRggb, {}, 0u, 1, 0, "reads 10-bit"},
        ChoiceCase{"GivenCameraWithoutTuning", 1023, 64, kRggb, 0u, {}, 0, 0, "no tuning set"},
        ChoiceCase{"GivenBoth", 1023, 64, kBggr, 0x302u, 7u, 0x302, 7, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnchorCamera, NeitherIsReadSoCameraZeroAndAWarningOffFourteenBit) {
    const CameraChoice fourteen = chooseAnchorCamera({16383, 14, 1024, kRggb}, std::nullopt, std::nullopt);
    EXPECT_EQ(fourteen.cameraId, 0u);
    EXPECT_EQ(fourteen.operationMode, 0u);
    EXPECT_EQ(fourteen.warning, "");
    const CameraChoice ten = chooseAnchorCamera({1023, 10, 64, kRggb}, 3u, 0x8001u);
    EXPECT_EQ(ten.cameraId, 3u);
    EXPECT_EQ(ten.operationMode, 0x8001u);
    EXPECT_NE(ten.warning.find("14-bit above black 1024"), std::string::npos) << ten.warning;
}

TEST(BitDepthOfWhite, BitsThatHoldTheWhiteLevel) {
    EXPECT_EQ(bitDepthOfWhite(0), 0);
    EXPECT_EQ(bitDepthOfWhite(255), 8);
    EXPECT_EQ(bitDepthOfWhite(1023), 10);
    EXPECT_EQ(bitDepthOfWhite(1024), 11);
    EXPECT_EQ(bitDepthOfWhite(16383), 14);
    EXPECT_EQ(bitDepthOfWhite(65535), 16);
}

// Samples within 1/64 of the range below white count as clipped; more than half such makes the
// warning.
TEST(ClippedFrame, ShareAtWhiteAndTheHalfThreshold) {
    RawFrame frame;
    frame.width = 10;
    frame.height = 10;
    frame.whiteLevel = 1023;
    frame.blackLevel = {64, 64, 64, 64};
    frame.samples.assign(100, 500);
    // 1023 - 959 / 64 = 1008.02: 1009 is clipped, 1008 is not.
    for (int i = 0; i < 50; ++i) frame.samples[i] = i % 2 ? 1023 : 1009;
    frame.samples[50] = 1008;
    EXPECT_DOUBLE_EQ(clippedShare(frame), 0.5);
    EXPECT_FALSE(clippedFrameWarning(frame, "half.dng").has_value());
    frame.samples[50] = 1010;
    const auto warning = clippedFrameWarning(frame, "most.dng");
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->rfind("most.dng: 51% of the samples clipped at white (1023)", 0), 0u) << *warning;
}

}  // namespace
}  // namespace pelta::host::import
