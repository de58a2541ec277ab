// The one-value capture readers: each reader with its tag present, missing, and without metadata.
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <system/camera_metadata.h>

#include "anchor_test_util.h"
#include "rawhdrbase.h"
#include "test_support.h"

using RawAlgoInputBase::ArcsoftRawBase;
using RawAlgoInputBase::MetadataRef;
using namespace anchor_test;
namespace pt = pelta::test;

namespace {

// Written to each output before the read, so an output the reader leaves alone comes back as 77.
// It must differ from each value and default in kCases, or an untouched output would pass for a
// written one, and it must be exact in every output type, which a small whole number is.
constexpr double kPreset = 77.0;

using Put = std::function<void(VuMetadata&)>;
using Run = std::function<double(ArcsoftRawBase&, MetadataRef, double preset)>;

// Brings readers with different output types under one signature, so that one table can hold them.
// T is deduced from the member function's reference parameter, so a row needs only the method's
// address.
template <class T>
Run reader(void (ArcsoftRawBase::*method)(MetadataRef, T&)) {
    return [method](ArcsoftRawBase& base, MetadataRef md, double preset) {
        // Starting from the preset rather than from T{} is what lets a test tell "wrote 0" from
        // "wrote nothing".
        T value = static_cast<T>(preset);
        (base.*method)(std::move(md), value);
        // A double holds each 32-bit int and each float exactly, so widening adds no error of its
        // own.
        return static_cast<double>(value);
    };
}

// These helpers return a deferred write, run later on the metadata of the test at hand. The lambda
// copies the name's pointer, not its characters, so pass a string literal or something else that
// outlives the table.
Put i32(const char* name, int32_t v) { return [=](VuMetadata& m) { pt::setI32(m, name, {v}); }; }
Put i32(uint32_t tag, int32_t v) { return [=](VuMetadata& m) { pt::setI32(m, tag, {v}); }; }
Put f32(const char* name, float v) { return [=](VuMetadata& m) { pt::setF32(m, name, {v}); }; }
Put f32(uint32_t tag, float v) { return [=](VuMetadata& m) { pt::setF32(m, tag, {v}); }; }
Put u8(const char* name, uint8_t v) { return [=](VuMetadata& m) { pt::setU8(m, name, {v}); }; }
Put i64(uint32_t tag, int64_t v) { return [=](VuMetadata& m) { pt::setI64(m, tag, {v}); }; }

// One row drives three tests: tag present, tag missing, and no metadata at all. A new reader is
// covered by adding a row.
struct ReaderCase {
    const char* reader;
    Put put;
    Run run;
    // In the units of the output, not of the tag: a raw gain of 2048 is expected as 2.0.
    double present;                        // output with the tag present
    // Applies only when metadata exists but lacks the tag; with null metadata the output is
    // expected to keep its preset in every row.
    std::optional<double> missingDefault;  // output with the tag missing; nullopt: left as preset
    const char* missingText;
    // The missing-tag line is looked up at exactly this level: 'W' for all rows but
    // getStylizationType, which uses 'D'.
    char missingLevel;
    // Where valueAlways is true the text must stop before the number, because the same text is
    // searched for after a missing tag, when the number is another one. Rows with false can
    // include the number and so check its formatting too.
    const char* valueText;  // start of the value line
    bool valueAlways;       // value line also after a missing tag
};

// GoogleTest finds this by argument-dependent lookup and prints the reader's name instead of the
// struct's raw bytes when a case fails.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.reader; }

const ReaderCase kCases[] = {
    {"getExpourseValue", i32(ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION, -2), reader(&ArcsoftRawBase::getExpourseValue),
     -2, 0.0, "Failed to ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION", 'W', "get ev-value:[", true},
    {"getExpIndex", i64(ANDROID_SENSOR_EXPOSURE_TIME, 10'000'000), reader(&ArcsoftRawBase::getExpIndex), 10'000'000,
     std::nullopt, "failed get ANDROID_SENSOR_EXPOSURE_TIME", 'W', "expIndex = 10000000", false},
    {"getShutter", i64(ANDROID_SENSOR_EXPOSURE_TIME, 10'000'000), reader(&ArcsoftRawBase::getShutter), 0.01f,
     std::nullopt, "failed get ANDROID_SENSOR_EXPOSURE_TIME.", 'W', "fshutter = 0.010000", false},
    {"getSensorGain", i32(MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE, 2048), reader(&ArcsoftRawBase::getSensorGain), 2.0,
     std::nullopt, "failed get MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE", 'W', "sensor gain: 2.000000", false},
    {"getIspGain", i32(MTK_3A_FEATURE_AE_ISP_GAIN_VALUE, 6144), reader(&ArcsoftRawBase::getIspGain), 1.5,
     std::nullopt, "failed get MTK_3A_FEATURE_AE_ISP_GAIN_VALUE.", 'W', "ISP gain: 1.500000", false},
    {"getLuxIndex", i32(MTK_3A_FEATURE_AE_LUX_INDEX_VALUE, 321), reader(&ArcsoftRawBase::getLuxIndex), 321,
     std::nullopt, "failed get MTK_3A_FEATURE_AE_LUX_INDEX_VALUE.", 'W', "luxindex: 321", false},
    {"getCCT", i32(MTK_3A_FEATURE_AWB_COLOR_TEMPERATURE, 5100), reader(&ArcsoftRawBase::getCCT), 5100, std::nullopt,
     "failed get MTK_3A_FEATURE_AWB_COLOR_TEMPERATURE.", 'W', "cct: ", true},
    {"getRefIndex", i32(MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX, 3), reader(&ArcsoftRawBase::getRefIndex), 3, 0.0,
     "failed get MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX.", 'W', "get refIndex = ", true},
    {"getZoomRatio", f32(ANDROID_CONTROL_ZOOM_RATIO, 2.5f), reader(&ArcsoftRawBase::getZoomRatio), 2.5, 0.0,
     "failed get ANDROID_CONTROL_ZOOM_RATIO", 'W', "zoomRatio = ", true},
    {"getMidToneGain", i32("korvan.ae.mid.tonegain", 1536), reader(&ArcsoftRawBase::getMidToneGain), 1.5, 1.0,
     "failed get korvan.ae.mid.tonegain.", 'W', "midToneGain: 1.50", false},
    {"getDarkBoostGain", i32("korvan.ae.dark.tonegain", 512), reader(&ArcsoftRawBase::getDarkBoostGain), 0.5,
     std::nullopt, "failed get korvan.ae.dark.tonegain.", 'W', "darkBoostGain: 0.500000", false},
    {"getBrightValue", i32("korvan.ae.brightness.value", 12), reader(&ArcsoftRawBase::getBrightValue), 12,
     std::nullopt, "failed get korvan.ae.brightness.value.", 'W', "brightValue: 12", false},
    {"getFrameLuma", i32("korvan.ae.average.frame.luma", 40), reader(&ArcsoftRawBase::getFrameLuma), 40,
     std::nullopt, "failed get korvan.ae.average.frame.luma.", 'W', "frameLuma: 40", false},
    {"getFaceLuma", i32("korvan.ae.average.face.luma", 41), reader(&ArcsoftRawBase::getFaceLuma), 41, std::nullopt,
     "failed get korvan.ae.average.face.luma", 'W', "faceLuma: 41", false},
    {"getCusB2M", i32("korvan.hdr.ae.dynamic.b2m", 42), reader(&ArcsoftRawBase::getCusB2M), 42, std::nullopt,
     "failed get korvan.hdr.ae.dynamic.b2m.", 'W', "b2m: 42", false},
    {"getCusFaceRatio", i32("korvan.hdr.custom.faceratio", 43), reader(&ArcsoftRawBase::getCusFaceRatio), 43,
     std::nullopt, "failed get korvan.hdr.custom.faceratio.", 'W', "faceRatio: 43", false},
    {"getCusBackLight", i32("korvan.hdr.custom.backlight", 44), reader(&ArcsoftRawBase::getCusBackLight), 44,
     std::nullopt, "failed get korvan.hdr.custom.backlight.", 'W', "backlight: 44", false},
    {"getCusDarkRatio", i32("korvan.hdr.custom.darkratio", 45), reader(&ArcsoftRawBase::getCusDarkRatio), 45,
     std::nullopt, "failed get korvan.hdr.custom.darkratio.", 'W', "darkratio: 45", false},
    {"getCusAdjustRatio", i32("korvan.hdr.custom.adjustratio", 46), reader(&ArcsoftRawBase::getCusAdjustRatio), 46,
     std::nullopt, "failed get korvan.hdr.custom.adjustratio.", 'W', "adjustratio: 46", false},
    {"getCusSafeEvindex", i32("korvan.hdr.custom.safe.evindex", 47), reader(&ArcsoftRawBase::getCusSafeEvindex), 47,
     std::nullopt, "failed get korvan.hdr.custom.safe.evindex.", 'W', "safe_evindex: 47", false},
    {"getAsdHaze", f32("korvan.ai.asd.Haze", 0.25f), reader(&ArcsoftRawBase::getAsdHaze), 0.25, std::nullopt,
     "failed get korvan.ai.asd.Haze.", 'W', "asdHaze: 0.250000", false},
    {"getPreviewFaceLuma", f32("korvan.ai.asd.FaceAverageBrightness", 88.5f),
     reader(&ArcsoftRawBase::getPreviewFaceLuma), 88.5, std::nullopt,
     "failed get korvan.ai.asd.FaceAverageBrightness.", 'W', "previewFaceLuma: 88.500000", false},
    {"getOffsetEv", i32("korvan.user.offset.ev", -1), reader(&ArcsoftRawBase::getOffsetEv), -1, 0.0,
     "failed get korvan.user.offset.ev.", 'W', "offset_ev = ", true},
    {"getInputNumber", i32("korvan.multiframe.inputNum", 5), reader(&ArcsoftRawBase::getInputNumber), 5,
     std::nullopt, "failed get korvan.multiframe.inputNum.", 'W', "inputNum = ", true},
    {"getMultiNumber", i32("korvan.multiframe.inputNum", 5), reader(&ArcsoftRawBase::getMultiNumber), 5, 0.0,
     "failed get korvan.multiframe.inputNum.", 'W', "get inputNum = ", true},
    {"getBokehRoleId", i32("korvan.bokeh.bokehRole", 2), reader(&ArcsoftRawBase::getBokehRoleId), 2, 0.0,
     "failed get korvan.bokeh.bokehRole.", 'W', "get roleid = ", true},
    {"getFallbackStatus", u8("korvan.bokeh.fallback", 1), reader(&ArcsoftRawBase::getFallbackStatus), 1, 0.0,
     "failed get korvan.bokeh.fallback.", 'W', "get isFallback = ", true},
    {"getNormalBokehMode", u8("com.korvan.sessionparams.BokehMode", 200),
     reader(&ArcsoftRawBase::getNormalBokehMode), 200, 0.0, "failed get com.korvan.sessionparams.BokehMode.", 'W',
     "get normalBokehMode = ", true},
    {"getMDBokehMode", u8("com.korvan.sessionparams.bokehMDmode", 4), reader(&ArcsoftRawBase::getMDBokehMode), 4,
     0.0, "failed get com.korvan.sessionparams.bokehMDmode.", 'W', "get mdBokehMode = ", true},
    {"getStylizationType", u8("com.korvan.sessionparams.stylizationType", 2),
     reader(&ArcsoftRawBase::getStylizationType), 2, 0.0, "failed get com.korvan.sessionparams.stylizationType.",
     'D', "effect_mode = ", true},
    {"getRecalcualteLsc", u8("korvan.re.calculate.lsc", 1), reader(&ArcsoftRawBase::getRecalcualteLsc), 1, 0.0,
     "failed get korvan.re.calculate.lsc.", 'W', "is recalculate lsc : ", true},
};

class CaptureReader : public ::testing::TestWithParam<ReaderCase> {
protected:
    // Log lines are counted exactly below, so lines left by an earlier test would break the
    // counts.
    void SetUp() override { pt::resetObservations(); }
    ArcsoftRawBase base;
};

TEST_P(CaptureReader, PresentTagIsConvertedAndLogged) {
    const ReaderCase& c = GetParam();
    auto md = pt::makeMetadata();
    c.put(*md);
    // The tolerance is relative above 1 and absolute below it: 1e-6 for a shutter of 0.01, but 10
    // for an exposure of 10,000,000. It absorbs float rounding.
    EXPECT_NEAR(c.run(base, md, kPreset), c.present, 1e-6 * std::max(1.0, std::abs(c.present)));
    EXPECT_TRUE(baseLogged('D', c.reader, c.valueText)) << c.valueText;
    EXPECT_FALSE(baseLogged(c.missingLevel, c.reader, c.missingText));
}

TEST_P(CaptureReader, MissingTagGivesDefaultOrLeavesOutput) {
    const ReaderCase& c = GetParam();
    auto md = pt::makeMetadata();
    const double out = c.run(base, md, kPreset);
    // With no default in the row the expected value is the preset, 77. No scaling happens on this
    // path, so the comparison needs no tolerance beyond rounding.
    EXPECT_DOUBLE_EQ(out, c.missingDefault.value_or(kPreset));
    // Exactly one line: a reader that warned twice would fail as well.
    EXPECT_EQ(lines(c.missingLevel, kBaseTag, c.reader, c.missingText).size(), 1u) << c.missingText;
    // Equality checks both directions: rows with valueAlways must log the value even now, and the
    // others must not.
    EXPECT_EQ(baseLogged('D', c.reader, c.valueText), c.valueAlways);
}

TEST_P(CaptureReader, EmptyMetadataWritesNothing) {
    const ReaderCase& c = GetParam();
    // No default is written here either: getZoomRatio gives 0 for a missing tag but leaves 77 when
    // there is no metadata.
    EXPECT_DOUBLE_EQ(c.run(base, nullptr, kPreset), kPreset);
    EXPECT_EQ(lines('W', kBaseTag, c.reader, "Error: pMetaData is nullptr").size(), 1u);
    // Holds for the valueAlways rows too, so the null check has to return before the value line.
    EXPECT_FALSE(baseLogged('D', c.reader, c.valueText));
}

// The reader's name becomes part of the test name. GoogleTest requires these to be unique and made
// of letters, digits and underscores, so a second row for the same reader needs a different name.
INSTANTIATE_TEST_SUITE_P(AllReaders, CaptureReader, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.reader); });

// Cases that do not fit the table: overflow, zero, readers that combine tags, and outputs that are
// not a single number.
class CaptureReaderEdges : public ::testing::Test {
protected:
    void SetUp() override { pt::resetObservations(); }
    ArcsoftRawBase base;
    // Starts without tags, so a test can check the missing-tag path first and then set the tag on
    // the same object.
    std::shared_ptr<VuMetadata> md = pt::makeMetadata();
};

// 3,000,000,000 ns does not fit a 32-bit int: less 4,294,967,296 it becomes -1,294,967,296. The
// shutter is expected to follow that wrapped value, about -1.295 s, and not 3 s.
TEST_F(CaptureReaderEdges, ExposureBeyondThirtyTwoBitsWrapsNegative) {
    pt::setI64(*md, ANDROID_SENSOR_EXPOSURE_TIME, {3'000'000'000LL});
    int expIndex = 0;
    float shutter = 0.0f;
    base.getExpIndex(md, expIndex);
    base.getShutter(md, shutter);
    EXPECT_EQ(expIndex, -1294967296);
    EXPECT_FLOAT_EQ(shutter, static_cast<float>(-1294967296.0 / 1e9));
}

// A tag that is present but 0 is handled like a missing one: the output keeps its 0.125 and the
// same warning appears.
TEST_F(CaptureReaderEdges, ZeroExposureLeavesShutterAndWarns) {
    pt::setI64(*md, ANDROID_SENSOR_EXPOSURE_TIME, {0});
    float shutter = 0.125f;
    base.getShutter(md, shutter);
    EXPECT_FLOAT_EQ(shutter, 0.125f);
    EXPECT_TRUE(baseLogged('W', "getShutter", "failed get ANDROID_SENSOR_EXPOSURE_TIME."));
    EXPECT_FALSE(baseLogged('W', "getExpIndex", "failed get"));  // the tag itself is there
}

TEST_F(CaptureReaderEdges, SafeExposure) {
    EXPECT_FALSE(base.isSafeExpEnable(md));
    // The result is logged even when the tag is absent, as 0.
    EXPECT_TRUE(baseLogged('D', "isSafeExpEnable", "isSafeExpEnable: 0"));
    EXPECT_EQ(count('W', kBaseTag, ""), 0u);  // a missing tag is not worth a warning
    pt::setI32(*md, "korvan.safe.exposure.enabled", {0});
    EXPECT_FALSE(base.isSafeExpEnable(md));
    // Any nonzero value enables it, not just 1.
    pt::setI32(*md, "korvan.safe.exposure.enabled", {3});
    EXPECT_TRUE(base.isSafeExpEnable(md));
    // The calls above logged the very line that must be absent after the null call, so the log has
    // to be cleared first.
    pt::resetObservations();
    EXPECT_FALSE(base.isSafeExpEnable(nullptr));
    EXPECT_TRUE(baseLogged('W', "isSafeExpEnable", "Error: pMetaData is nullptr"));
    EXPECT_FALSE(baseLogged('D', "isSafeExpEnable", "isSafeExpEnable:"));
}

// Safe exposure forces the gain to 1.0; otherwise the mid-tone gain passes through. With 1536
// stored the result is 1.5, but 1.0 once the safe tag is 1. A safe tag of 0 acts like a missing
// one, and with neither tag the mid-tone default of 1.0 shows.
TEST_F(CaptureReaderEdges, AdrcGainFollowsMidToneUnlessSafeExposure) {
    struct {
        std::optional<int32_t> safe, midTone;
        float expected;
    } cases[] = {{std::nullopt, 1536, 1.5f}, {0, 1536, 1.5f}, {1, 1536, 1.0f}, {std::nullopt, std::nullopt, 1.0f},
                 {0, 512, 0.5f}};
    for (const auto& c : cases) {
        // Fresh metadata per row, since a tag set by one row would otherwise still be there for a
        // row that needs it missing.
        auto m = pt::makeMetadata();
        if (c.safe) pt::setI32(*m, "korvan.safe.exposure.enabled", {*c.safe});
        if (c.midTone) pt::setI32(*m, "korvan.ae.mid.tonegain", {*c.midTone});
        // No row expects 9, so an output that was never written shows up.
        float adrc = 9.0f;
        base.getAdrcGain(m, adrc);
        EXPECT_FLOAT_EQ(adrc, c.expected);
    }
    // Two rows above end at 1.0, and their value lines could satisfy the last check without the
    // null call logging anything.
    pt::resetObservations();
    float adrc = 9.0f;
    base.getAdrcGain(nullptr, adrc);
    // Unlike the table's readers, this one writes its output even without metadata.
    EXPECT_FLOAT_EQ(adrc, 1.0f);
    // The count is not tied to a reader's name, so null warnings from the functions called on the
    // way add up; two are expected.
    EXPECT_EQ(count('W', kBaseTag, "Error: pMetaData is nullptr"), 2u);
    EXPECT_TRUE(baseLogged('D', "getAdrcGain", "adrcGain: 1.0000"));
}

// The metadata is empty here. Only the lux index keeps the caller's value; the other three
// overwrite it with 0, so a caller cannot preset a fallback for them.
TEST_F(CaptureReaderEdges, PresetOutputSurvivesOnlyForUnchangedReaders) {
    int lux = 77, ref = 77, offset = 77;
    float zoom = 77.0f;
    base.getLuxIndex(md, lux);
    base.getRefIndex(md, ref);
    base.getOffsetEv(md, offset);
    base.getZoomRatio(md, zoom);
    EXPECT_EQ(lux, 77);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(zoom, 0.0f);
}

TEST_F(CaptureReaderEdges, StylizationIsClearedBeforeTheLookupButNotWithoutMetadata) {
    int effect = 5;
    base.getStylizationType(md, effect);
    EXPECT_EQ(effect, 0);
    // The first call cleared the variable, so it needs a new nonzero value to show that the null
    // call leaves it alone.
    effect = 5;
    base.getStylizationType(nullptr, effect);
    EXPECT_EQ(effect, 5);
}

TEST_F(CaptureReaderEdges, SensorSize) {
    // Odd starting values, so that a size left alone is recognisable.
    vualgo2::VuDimension size{11, 12};
    base.getSensorSize(md, &size);
    EXPECT_EQ(size.width, 11u);
    EXPECT_TRUE(baseLogged('W', "getSensorSize", "failed get korvan.sensorSize.size."));
    pt::setI32(*md, "korvan.sensorSize.size", {8000, 6000});
    base.getSensorSize(md, &size);
    EXPECT_EQ(size.width, 8000u);
    EXPECT_EQ(size.height, 6000u);
    EXPECT_TRUE(baseLogged('I', "getSensorSize", "getSensorSize(w,h) = (8000, 6000)"));
    // One value is no size: nothing is read beyond it.
    pt::setI32(*md, "korvan.sensorSize.size", {4000});
    base.getSensorSize(md, &size);
    // The lone 4000 is not taken as a width either: both fields keep the size from the previous
    // read.
    EXPECT_EQ(size.width, 8000u);
    EXPECT_EQ(size.height, 6000u);
}

TEST_F(CaptureReaderEdges, ImageNameIsExactlyTheEntryBytes) {
    const uint8_t bytes[] = {'I', 'M', 'G', '_', '1'};  // no terminating zero
    // Stored with an explicit count of 5, so the entry's length is the only thing that marks where
    // the name ends.
    ASSERT_EQ(md->update(pt::tagOf("korvan.snapshot.imageName"), bytes, 5), 0);
    std::string name = "previous";
    base.getImageName(md, name);
    EXPECT_EQ(name, "IMG_1");
    EXPECT_TRUE(baseLogged('D', "getImageName", "image name: IMG_1"));
    // The shared metadata already holds the name, so the missing case needs an object of its own.
    // The previous name must survive it.
    auto missing = pt::makeMetadata();
    base.getImageName(missing, name);
    EXPECT_EQ(name, "IMG_1");
    EXPECT_TRUE(baseLogged('W', "getImageName", "failed get korvan.snapshot.imageName."));
}

TEST_F(CaptureReaderEdges, LinesCarryTheReaderPathAndTag) {
    float gain = 0;
    // 1024 is a gain of exactly 1, which gives the text searched for below.
    pt::setI32(*md, MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE, {1024});
    base.getSensorGain(md, gain);
    auto found = lines('D', kBaseTag, "getSensorGain", "sensor gain: 1.000000");
    // Must be an ASSERT: the next check reads found[0], which does not exist if no line matched.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find(kBasePath), std::string::npos) << found[0];
}

}  // namespace
