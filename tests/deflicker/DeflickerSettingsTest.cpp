// Settings of the deflicker plugin: the device table, the load-time threshold override, the
// fixed answers of the unused operations and the two forms of the anchor information.
#include <gtest/gtest.h>

#include <optional>

#include "DeflickerTestHelpers.h"

namespace {

using namespace deflicker_test;
using pelta::test::ScopedProperty;

// One row of the device table. An empty optional leaves its property unset, which is a different
// case from a property set to "". Where changes is false, threshold and variant are not read, so
// those rows carry zeros.
struct DeviceCase {
    const char* name;
    std::optional<std::string> sku;
    std::optional<std::string> hwc;
    std::optional<std::string> sensor;
    bool changes;  // false: the values from before stay
    int32_t threshold;
    int32_t variant;
};

class DeflickerDeviceTable : public ::testing::TestWithParam<DeviceCase> {
protected:
    void SetUp() override { resetAll(); }
};

// Each case initializes the same object twice. The first pass on "lumbo" gives 500 and 3, so a
// second pass that matches no device must still show 500 and 3 rather than zeros.
TEST_P(DeflickerDeviceTable, ChoosesThresholdAndVariant) {
    const DeviceCase& c = GetParam();
    auto plugin = std::make_unique<vualgo2::Vudeflickerplugin>();
    vualgo2::CreateInfo info;
    info.frameworkCameraId = 1;
    {
        // A first initialize on another device leaves known values that "unchanged" must keep.
        ScopedProperty sku("ro.boot.product.hardware.sku", "lumbo");
        // The inner scope ends before the case's own properties are set. The NoDevice row relies
        // on that, since it needs the SKU to be unset again.
        plugin->initialize(&info, {});
    }
    // The rows that expect no change compare against exactly these two values, so the test stops
    // here if the first pass did not set them.
    ASSERT_EQ(plugin->strongBandingThre(), 500);
    ASSERT_EQ(plugin->deviceVariant(), 3);

    // Held through pointers so that the properties outlive the if statements below and are still
    // set when initialize reads them.
    std::vector<std::unique_ptr<ScopedProperty>> props;
    if (c.sku) props.push_back(std::make_unique<ScopedProperty>("ro.boot.product.hardware.sku", *c.sku));
    if (c.hwc) props.push_back(std::make_unique<ScopedProperty>("ro.boot.hwc", *c.hwc));
    if (c.sensor) props.push_back(std::make_unique<ScopedProperty>("vendor.camera.flicker.sensor.name", *c.sensor));
    // Drops the log of the first initialize. On the Lumbo row both passes print 500, and the count
    // below would otherwise find two lines.
    pelta::test::resetObservations();
    plugin->initialize(&info, {});
    EXPECT_EQ(plugin->strongBandingThre(), c.changes ? c.threshold : 500);
    EXPECT_EQ(plugin->deviceVariant(), c.changes ? c.variant : 3);
    // The trailing comma ends the number, so a search for 500 cannot match a longer value that
    // starts with the same digits.
    const std::string line = "mStrongBandingThre:" + std::to_string(plugin->strongBandingThre()) + ",";
    EXPECT_EQ(pelta::test::logLinesWith("D VUDEFLICKER_PLUGIN:", line).size(), 1u);
}

// The pescal rows show how the choice narrows. Region CN gives variant 1, with 900 for the sip1328
// sensor and 3500 for another, empty or unset one; region IN gives 500 and variant 2 even with the
// sip1328 sensor. With the region unset or empty nothing is chosen and the earlier 500 and 3 stay.
// SKU, region and sensor are matched without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Devices, DeflickerDeviceTable,
    ::testing::Values(
        DeviceCase{"Tarvel", "tarvel", std::nullopt, std::nullopt, true, 3500, 0},
        DeviceCase{"TarvelUpperCase", "TARVEL", "CN", "sip1328_flkraw", true, 3500, 0},
        DeviceCase{"PescalChinaSip", "pescal", "CN", "sip1328_flkraw", true, 900, 1},
        DeviceCase{"PescalChinaSipMixedCase", "Pescal", "cn", "SIP1328_FLKRAW", true, 900, 1},
        DeviceCase{"PescalChinaTsl", "pescal", "CN", "tsl2522_flkraw", true, 3500, 1},
        DeviceCase{"PescalChinaOtherSensor", "pescal", "CN", "imx", true, 3500, 1},
        DeviceCase{"PescalChinaLowerNoSensor", "pescal", "cn", std::nullopt, true, 3500, 1},
        DeviceCase{"PescalChinaEmptySensor", "pescal", "CN", "", true, 3500, 1},
        DeviceCase{"PescalElsewhere", "pescal", "IN", "sip1328_flkraw", true, 500, 2},
        DeviceCase{"PescalNoRegion", "pescal", std::nullopt, "sip1328_flkraw", false, 0, 0},
        DeviceCase{"PescalEmptyRegion", "pescal", "", std::nullopt, false, 0, 0},
        DeviceCase{"Lumbo", "LUMBO", std::nullopt, std::nullopt, true, 500, 3},
        DeviceCase{"OtherDevice", "orvik", "CN", std::nullopt, false, 0, 0},
        DeviceCase{"NoDevice", std::nullopt, "CN", std::nullopt, false, 0, 0},
        DeviceCase{"EmptyDevice", "", std::nullopt, std::nullopt, false, 0, 0}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

// Counterpart of the unchanged rows above: with no earlier initialize to keep values from, an
// unmatched device ends with zeros.
TEST(DeflickerDeviceTableFresh, UnknownDeviceLeavesZeroThreshold) {
    resetAll();
    auto plugin = makePlugin();
    EXPECT_EQ(plugin->strongBandingThre(), 0);
    EXPECT_EQ(plugin->deviceVariant(), 0);
}

// A property text and the threshold it must lead to. "1" is the smallest value that overrides;
// "0", "-7" and the non-number "many" leave the device's 3500 in force.
struct OverrideCase {
    const char* value;
    int32_t expected;  // on a "tarvel" device (3500 without override)
};

class DeflickerThresholdOverride : public ::testing::TestWithParam<OverrideCase> {};

// The override is read when the library is loaded, so every case loads it afresh.
TEST_P(DeflickerThresholdOverride, PositiveValueReplacesTheDeviceThresholdOfEveryObject) {
    resetAll();
    ScopedProperty sku("ro.boot.product.hardware.sku", "tarvel");
    // Must be set before the library is loaded on the next line, because a value set later would
    // not be read.
    ScopedProperty overrideValue("vendor.debug.camera.deflicker.strongBandingThre", GetParam().value);
    pelta::test::LoadedPlugin library("com.korvan.plugin.vudeflicker");
    ASSERT_TRUE(library.ok()) << library.error();
    EXPECT_EQ(library.provider()->getName(), "com.korvan.plugin.vudeflicker");
    // Two objects from one load show that the override holds for every object and is not used up
    // by the first.
    auto first = library.create();
    auto second = library.create();
    vualgo2::CreateInfo info;
    info.frameworkCameraId = 2;
    info.operationMode = 0x8001;
    ASSERT_EQ(first->initialize(&info, {}), 0);
    ASSERT_EQ(second->initialize(&info, {}), 0);
    // The threshold is checked through the log line, which also carries the camera id and the
    // operation mode in hex as set above.
    const std::string line = "m_fwkCameraID:2, mStrongBandingThre:" + std::to_string(GetParam().expected) +
                             ", operationMd:0x8001";
    // One line from each of the two initialize calls.
    EXPECT_EQ(pelta::test::logLinesWith(line).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Values, DeflickerThresholdOverride,
                         ::testing::Values(OverrideCase{"1234", 1234}, OverrideCase{"1", 1}, OverrideCase{"0", 3500},
                                           OverrideCase{"-7", 3500}, OverrideCase{"many", 3500}));

// The metadata is marked eligible, so the false from isEnabled cannot be put down to a frame
// without banding.
TEST(DeflickerFixedAnswers, IsEnabledIsFalseAndTheBufferFormDoesNothing) {
    resetAll();
    auto plugin = makePlugin();
    vualgo2::VuaParams params;
    params.metadata = pelta::test::makeMetadata();
    markEligible(*params.metadata);
    EXPECT_FALSE(plugin->isEnabled(params));
    EXPECT_FALSE(plugin->isEnabled({}));
    // The cast picks the overload, since a bare nullptr would fit both forms of processRequest.
    EXPECT_EQ(plugin->processRequest(static_cast<vualgo2::ProcessRequestInfo*>(nullptr)), 0);
    EXPECT_EQ(plugin->flushRequest(nullptr), 0);
    plugin->destroy();
    EXPECT_TRUE(pelta::deflicker::calls().empty());
}

// Only frame 1 carries flicker and motion data, yet all three frames must receive the same value.
// In 0x100 the low byte is frame index 0 and the bit above it is the flag.
TEST(DeflickerAnchorInfo, BurstWithoutBandingGetsFrameZeroWithTheFlagOnEveryFrame) {
    resetAll();
    ResultCatcher catcher;
    auto plugin = makePlugin(1, 0, catcher.node());
    Burst burst = makeBurst(3);
    setFlicker(burst.metadata(1), 40, 50);  // 50 Hz does not qualify
    setMotionByte(burst.metadata(1), 40);
    auto before = burst.copyOf(1);
    EXPECT_EQ(plugin->processRequest(&burst.request), 0);
    for (size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(anchorInfoOf(burst.metadata(i)), 0x100) << i;
    EXPECT_TRUE(pelta::deflicker::calls().empty());
    // A burst that does not qualify is not reported through the callback either, although the
    // request itself returns 0.
    EXPECT_TRUE(catcher.results.empty());
    EXPECT_EQ(burst.copyOf(1), before);
    EXPECT_TRUE(pelta::test::logContains("anchorInfo:0x100 ret: 0"));
    // Motion byte 40 is 0x28, and setMotionByte shifts it up by 8 bits, hence 0x2800 in the log.
    EXPECT_TRUE(pelta::test::logContains("expSTT:0x0, isEnableDeflk:0, motionFactors:0x2800"));
}

// Only port 1 is filled. The out_of_range that std::map::at throws for a missing key must reach
// the caller instead of becoming an error code.
TEST(DeflickerAnchorInfo, RequestWithoutPortZeroIsRejectedByTheMapLookup) {
    resetAll();
    auto plugin = makePlugin();
    vualgo2::ProcessRequestInfoV2 request;
    request.inputBuffersMap[1] = {};
    EXPECT_THROW(plugin->processRequest(&request), std::out_of_range);
}

// One burst of three frames and its expected outcome. The SKU fixes the threshold the amplitude is
// compared with, and the scripted scores take the place of computed ones, so the best frame is
// known beforehand.
struct SuccessCase {
    const char* name;
    uint32_t cameraId;
    const char* sku;         // sets the threshold
    uint32_t amplitude;      // flicker amplitude of frame 0
    std::vector<double> scripted;  // per frame, negative: none
    int32_t anchorInfo;
    const char* isSuccess;
};

class DeflickerSuccessRules : public ::testing::TestWithParam<SuccessCase> {};

// The lowest score wins. With 900, 300 and 600 the best is frame 1, so every frame gets 0x100 plus
// 1, which is 0x101.
TEST_P(DeflickerSuccessRules, AnchorInfoAndSuccessFollowTheBestScore) {
    const SuccessCase& c = GetParam();
    resetAll();
    ScopedProperty sku("ro.boot.product.hardware.sku", c.sku);
    ResultCatcher catcher;
    auto plugin = makePlugin(c.cameraId, 0, catcher.node());
    Burst burst = makeBurst(3);
    markEligible(burst.metadata(0), c.amplitude);
    markEligible(burst.metadata(1), c.amplitude);
    markEligible(burst.metadata(2), c.amplitude);
    // Scores are tied to plane addresses, so they must be scripted after the burst is built and
    // before the request runs.
    scriptScoresByFrame(burst, c.scripted);
    ASSERT_EQ(plugin->processRequest(&burst.request), 0);
    for (size_t i = 0; i < burst.size(); ++i) EXPECT_EQ(anchorInfoOf(burst.metadata(i)), c.anchorInfo) << i;
    // One result for the whole request, not one for each frame.
    ASSERT_EQ(catcher.results.size(), 1u);
    // The closing brace and space are part of the search text, so the flag must be the last entry
    // in its group.
    EXPECT_NE(catcher.results[0].exifInfo.find(std::string(" isSuccess:") + c.isSuccess + "} "), std::string::npos)
        << catcher.results[0].exifInfo;
}

// The cases sit on both sides of each limit. On "tarvel" an amplitude of 3500 is still weak and
// 3501 is processed. A weak job's 3999 lies just below the untouched 4000, which is enough for the
// flag and a success of 1, while a best score of 4000 gives 0x000 and 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeflickerSuccessRules,
    ::testing::Values(
        // Camera 0 has no tuning set: nothing is processed, every score stays 4000.
        SuccessCase{"Untouched", 0, "tarvel", 4000, {}, 0x000, "0"},
        // Amplitude at the threshold: every job is skipped as weak banding (3999).
        SuccessCase{"WeakBanding", 1, "tarvel", 3500, {}, 0x100, "1"},
        SuccessCase{"BestScoreWins", 1, "tarvel", 3501, {900.0, 300.0, 600.0}, 0x101, "1"},
        SuccessCase{"TieKeepsLowerIndex", 1, "lumbo", 4000, {700.0, 250.0, 250.0}, 0x101, "1"},
        SuccessCase{"LibraryReportsNothingDone", 1, "lumbo", 4000, {4000.0, 4000.0, 4000.0}, 0x000, "0"}),
    [](const ::testing::TestParamInfo<SuccessCase>& info) { return std::string(info.param.name); });

}  // namespace
