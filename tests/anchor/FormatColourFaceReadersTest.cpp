// RAW format, colour data, faces, orientation and crop readers.
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <system/camera_metadata.h>

#include "anchor_test_util.h"
#include "rawhdrbase.h"
#include "test_support.h"

using RawAlgoInputBase::ArcsoftRawBase;
using namespace anchor_test;
namespace pt = pelta::test;

namespace {

// Checks how ArcsoftRawBase turns camera metadata into the plain numbers and structs of its
// outputs, and what it does when a tag is absent, too short or out of range. Each test starts with
// a fresh reader object and empty metadata, sets the tags it needs, calls a reader and compares
// both the output and the lines logged. Outputs are often preset to odd values so that an unwanted
// write, or a default written on purpose, can be told apart. The parameterized fixtures build on
// this one and run a single test body over a table of cases. The log outlives a single call, so
// tests that count or exclude lines depend on it being cleared first.
class Readers : public ::testing::Test {
protected:
    // Clears what earlier tests logged. Otherwise an old line could satisfy a baseLogged check or
    // upset a count in this test.
    void SetUp() override { pt::resetObservations(); }
    ArcsoftRawBase base;
    std::shared_ptr<VuMetadata> md = pt::makeMetadata();
};

// ---- RAW format codes ----

struct RawTypeCase {
    // In the cases below 0 is RGGB, 1 GRBG, 2 GBRG and 3 BGGR. 5 has no code.
    uint8_t arrangement;
    // The format picks the bit depth: in these cases 0x20 gives the RAW14 codes, 0x26 RAW12, and
    // both 0x25 and 0x2B RAW10.
    uint32_t format;
    // Within one depth the codes follow the arrangement number: for 0x20, arrangement 0 gives
    // 0xD41 and arrangement 3 gives 0xD44.
    int code;
    const char* name;
};

class RawType : public Readers, public ::testing::WithParamInterface<RawTypeCase> {};

TEST_P(RawType, MapsArrangementAndDepth) {
    const RawTypeCase& c = GetParam();
    // The reader leaves this value alone for a layout it does not map, so the last case gets its 0
    // back from here.
    int rawType = 0;
    base.getArcsoftRawType(c.arrangement, c.format, rawType);
    EXPECT_EQ(rawType, c.code);
    char expected[96];
    // %x prints lower-case digits, so code 0xD13 is expected in the log as 0xd13. For the unmapped
    // case the name is empty and the text ends in "[0x0 ]".
    std::snprintf(expected, sizeof(expected), "get arcsoft rawtype: [0x%x %s]", c.code, c.name);
    EXPECT_TRUE(baseLogged('D', "getArcsoftRawType", expected)) << expected;
}

INSTANTIATE_TEST_SUITE_P(Codes, RawType,
                         ::testing::Values(RawTypeCase{2, 0x26, 0xD13, "ASVL_PAF_RAW12_GBRG_16B"},
                                           RawTypeCase{0, 0x25, 0xD09, "ASVL_PAF_RAW10_RGGB_16B"},
                                           RawTypeCase{3, 0x20, 0xD44, "ASVL_PAF_RAW14_BGGR_16B"},
                                           RawTypeCase{1, 0x20, 0xD42, "ASVL_PAF_RAW14_GRBG_16B"},
                                           RawTypeCase{0, 0x20, 0xD41, "ASVL_PAF_RAW14_RGGB_16B"},
                                           RawTypeCase{3, 0x26, 0xD14, "ASVL_PAF_RAW12_BGGR_16B"},
                                           RawTypeCase{1, 0x2B, 0xD0A, "ASVL_PAF_RAW10_GRBG_16B"},
                                           // Monochrome and other layouts leave the code alone.
                                           RawTypeCase{5, 0x20, 0, ""}));

// With no arrangement tag the reader warns and falls back to 3, so format 0x20 gives 0xD44. The
// warning is logged under getBayerFormat, the reader that getBayerPattern gets the arrangement
// from.
TEST_F(Readers, BayerPatternDefaultsToBggrWithoutArrangement) {
    int rawType = 0;
    base.getBayerPattern(md, 0x20, rawType);
    EXPECT_EQ(rawType, 0xD44);
    EXPECT_TRUE(baseLogged('W', "getBayerFormat", "failed to get korvan.sensorinfo.colorFilterArrangement."));
    EXPECT_TRUE(baseLogged('D', "getBayerPattern", "bayerPattern :3 rawFormat:32 rawtype :0xd44"));

    // The same object and format now give 0xD43, because the arrangement is read again from the
    // metadata on each call.
    pt::setU8(*md, "korvan.sensorinfo.colorFilterArrangement", {2});
    base.getBayerPattern(md, 0x20, rawType);
    EXPECT_EQ(rawType, 0xD43);

    // A preset that is not a code from the table shows that null metadata leaves the output
    // untouched instead of giving the BGGR default.
    rawType = 0x123;
    base.getBayerPattern(nullptr, 0x20, rawType);
    EXPECT_EQ(rawType, 0x123);
    EXPECT_TRUE(baseLogged('W', "getBayerPattern", "Error: pMetaData is nullptr"));
}

// There are two different fallbacks: an unknown arrangement such as 7 is named RGGB, while an
// absent tag is named BGGR, in line with the default of 3 in getBayerPattern.
TEST_F(Readers, BayerSuffixNamesTheArrangement) {
    const std::pair<std::optional<uint8_t>, const char*> cases[] = {
        {0, "RGGB"}, {1, "GRBG"}, {2, "GBRG"}, {3, "BGGR"}, {7, "RGGB"}, {std::nullopt, "BGGR"}};
    for (const auto& [arrangement, expected] : cases) {
        auto m = pt::makeMetadata();
        if (arrangement) pt::setU8(*m, "korvan.sensorinfo.colorFilterArrangement", {*arrangement});
        std::string name;
        base.getBayerSuffix(m, name);
        EXPECT_EQ(name, expected);
        // The reader also keeps the name in the object, where later calls can use it, so each case
        // must replace the name left by the one before.
        EXPECT_EQ(base.bayerPatternName(), expected);
    }
    // Starts empty, so the BGGR below must come from the call: with null metadata this reader
    // still writes a name.
    std::string name;
    base.getBayerSuffix(nullptr, name);
    EXPECT_EQ(name, "BGGR");
    EXPECT_TRUE(baseLogged('D', "getBayerSuffix", "bayerPattern: BGGR "));
}

// ---- White balance ----

struct GainCase {
    int rawType;
    // The gains in the order of the mosaic's 2 x 2 cell, read row by row.
    std::array<float, 4> expected;
    // True where the raw type matches no known mosaic and the gains stay in tag order.
    bool warns;
};

class WhiteBalance : public Readers, public ::testing::WithParamInterface<GainCase> {};

// The tag holds red, green, green, blue. For 0xD42 (GRBG) the result is the second, first, fourth
// and third value: 1.0, 2.0, 1.5, 1.1.
TEST_P(WhiteBalance, ReordersIntoMosaicOrder) {
    const GainCase& c = GetParam();
    // All four gains differ, the two greens included, so that any swap shows up in the result.
    pt::setF32(*md, ANDROID_COLOR_CORRECTION_GAINS, {2.0f, 1.0f, 1.1f, 1.5f});
    float gains[4] = {0, 0, 0, 0};
    base.getWhiteBalanceGain(md, c.rawType, gains, 4);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(gains[i], c.expected[i]) << i;
    // Comparing with the flag checks both ways: the warning must appear for the unknown type and
    // must be absent for the others.
    EXPECT_EQ(baseLogged('W', "getWhiteBalanceGain", " =======================awbGainMapping dont have the matched format"),
              c.warns);
    EXPECT_TRUE(baseLogged('D', "getWhiteBalanceGain", "bayerpattern:"));
}

// The order depends on the mosaic and not on the depth: 0xD44 and 0xD0C are both BGGR and give the
// same result. Code 0 matches nothing, so the four values come back as stored, with the warning.
INSTANTIATE_TEST_SUITE_P(Mosaics, WhiteBalance,
                         ::testing::Values(GainCase{0xD42, {1.0f, 2.0f, 1.5f, 1.1f}, false},
                                           GainCase{0xD43, {1.0f, 1.5f, 2.0f, 1.1f}, false},
                                           GainCase{0xD44, {1.5f, 1.0f, 1.1f, 2.0f}, false},
                                           GainCase{0xD41, {2.0f, 1.0f, 1.1f, 1.5f}, false},
                                           GainCase{0xD0C, {1.5f, 1.0f, 1.1f, 2.0f}, false},
                                           GainCase{0xD12, {1.0f, 2.0f, 1.5f, 1.1f}, false},
                                           GainCase{0xD23, {1.0f, 1.5f, 2.0f, 1.1f}, false},
                                           GainCase{0, {2.0f, 1.0f, 1.1f, 1.5f}, true}));

// A tag with fewer than four gains is treated like an absent one: no entry is written, not even
// the two that are there. The check on the gains comes after both calls and so covers both.
TEST_F(Readers, WhiteBalanceMissingOrShortLeavesGains) {
    float gains[4] = {9, 8, 7, 6};
    base.getWhiteBalanceGain(md, 0xD41, gains, 4);
    EXPECT_TRUE(baseLogged('W', "getWhiteBalanceGain", "failed get ANDROID_COLOR_CORRECTION_GAINS."));
    pt::setF32(*md, ANDROID_COLOR_CORRECTION_GAINS, {2.0f, 1.0f});
    base.getWhiteBalanceGain(md, 0xD41, gains, 4);
    EXPECT_EQ(std::vector<float>(gains, gains + 4), (std::vector<float>{9, 8, 7, 6}));
    // The line with the result must be absent too, as neither call had gains to report.
    EXPECT_FALSE(baseLogged('D', "getWhiteBalanceGain", "bayerpattern:"));
}

TEST_F(Readers, WhiteBalanceLineNamesThePatternOfTheLastSuffix) {
    pt::setU8(*md, "korvan.sensorinfo.colorFilterArrangement", {1});
    pt::setF32(*md, ANDROID_COLOR_CORRECTION_GAINS, {2.0f, 1.0f, 1.0f, 1.5f});
    std::string name;
    // This call must come first: it stores the name GRBG in the object, and the white balance line
    // below prints that name.
    base.getBayerSuffix(md, name);
    float gains[4];
    base.getWhiteBalanceGain(md, 0xD42, gains, 4);
    // For GRBG the tag's 2.0, 1.0, 1.0, 1.5 become 1.0, 2.0, 1.5, 1.0.
    EXPECT_TRUE(baseLogged('D', "getWhiteBalanceGain", "bayerpattern:GRBG awbgain :[1.000000 2.000000 1.500000 1.000000]"));
}

// ---- Levels ----

TEST_F(Readers, BlackLevelTruncatesTowardZero) {
    pt::setF32(*md, ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL, {64.9f, 64.2f, 63.7f, -3.7f});
    int black[4] = {};
    base.getBlackLevel(md, black, 4);
    EXPECT_EQ(std::vector<int>(black, black + 4), (std::vector<int>{64, 64, 63, -3}));
    EXPECT_TRUE(baseLogged('D', "getBlackLevel", "black_level :[64 64 63 -3]"));
}

// Unlike the white balance gains, a short tag is used as far as it goes: one value of 100.5 gives
// 100 for the first channel and 256 for the other three.
TEST_F(Readers, BlackLevelDefaultsTo256ForWhatIsMissing) {
    int black[4] = {1, 2, 3, 4};
    base.getBlackLevel(md, black, 4);
    EXPECT_EQ(std::vector<int>(black, black + 4), (std::vector<int>{256, 256, 256, 256}));
    EXPECT_TRUE(baseLogged('W', "getBlackLevel", "failed get MTK_SENSOR_DYNAMIC_BLACK_LEVEL, force set 256"));
    pt::setF32(*md, ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL, {100.5f});
    base.getBlackLevel(md, black, 4);
    EXPECT_EQ(std::vector<int>(black, black + 4), (std::vector<int>{100, 256, 256, 256}));
    // The default of 256 is for a missing tag or channel. Null metadata leaves the caller's values
    // as they were.
    int untouched[4] = {1, 2, 3, 4};
    base.getBlackLevel(nullptr, untouched, 4);
    EXPECT_EQ(untouched[0], 1);
}

// A black level no int can hold: held at the nearest end of the int range, NaN at the default
// 256, each with a warning naming the channel; the other channels are read as usual.
struct BlackLevelCase {
    // Becomes the suffix of the test name, so it must be unique in the table and use characters
    // gtest accepts there.
    const char* name;
    float value;
    int expected;
    const char* shown;  // the value as the warning prints it, null: no warning
};

// gtest finds this through the argument's type, so it must stay in the same namespace as
// BlackLevelCase. Without it a failure would show the case as raw bytes.
void PrintTo(const BlackLevelCase& c, std::ostream* os) { *os << c.name; }

class BlackLevelOutsideInt : public Readers, public ::testing::WithParamInterface<BlackLevelCase> {};

TEST_P(BlackLevelOutsideInt, SaturatesWithAWarning) {
    const BlackLevelCase& c = GetParam();
    // The value under test sits in the second channel between ordinary ones, which shows that an
    // odd value does not disturb its neighbours.
    pt::setF32(*md, ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL, {64.9f, c.value, 63.7f, 1.0f});
    int black[4] = {};
    base.getBlackLevel(md, black, 4);
    EXPECT_EQ(std::vector<int>(black, black + 4), (std::vector<int>{64, c.expected, 63, 1}));
    const std::vector<std::string> warnings = lines('W', kBaseTag, "getBlackLevel", "ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL[");
    if (c.shown == nullptr) {
        EXPECT_TRUE(warnings.empty());
    } else {
        // Exactly one warning, so the three ordinary channels were not reported as well.
        ASSERT_EQ(warnings.size(), 1u);
        const std::string expected = std::string("ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL[1] = ") + c.shown +
                                     " does not fit an int, set to " + std::to_string(c.expected);
        EXPECT_TRUE(baseLogged('W', "getBlackLevel", expected)) << warnings[0];
    }
    char line[96];
    std::snprintf(line, sizeof(line), "black_level :[64 %d 63 1]", c.expected);
    EXPECT_TRUE(baseLogged('D', "getBlackLevel", line)) << line;
}

// The cases sit on the edges of what a float can hold near 2^31. Just below it floats are 128
// apart, so 2147483520 is the largest that fits an int. Just beyond -2^31 they are 256 apart, so
// -2147483904 is the first that does not. INT_MAX itself turns into 2^31 as a float, so a plain
// "greater than INT_MAX" test in float would let 2147483648 through. NaN compares false with every
// number and needs a branch of its own.
INSTANTIATE_TEST_SUITE_P(
    Values, BlackLevelOutsideInt,
    ::testing::Values(
        BlackLevelCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 256, "nan"},
        BlackLevelCase{"PlusInfinity", std::numeric_limits<float>::infinity(), INT_MAX, "inf"},
        BlackLevelCase{"MinusInfinity", -std::numeric_limits<float>::infinity(), INT_MIN, "-inf"},
        BlackLevelCase{"EightBillion", 8e9f, INT_MAX, "8000000000.000000"},
        BlackLevelCase{"MinusEightBillion", -8e9f, INT_MIN, "-8000000000.000000"},
        BlackLevelCase{"TwoPow31JustOutside", 2147483648.0f, INT_MAX, "2147483648.000000"},
        BlackLevelCase{"LargestFloatInside", 2147483520.0f, 2147483520, nullptr},
        BlackLevelCase{"IntMinInside", -2147483648.0f, INT_MIN, nullptr},
        BlackLevelCase{"NextFloatBelowIntMinOutside", -2147483904.0f, INT_MIN, "-2147483904.000000"},
        BlackLevelCase{"Ordinary", 1023.99f, 1023, nullptr}),
    [](const ::testing::TestParamInfo<BlackLevelCase>& info) { return std::string(info.param.name); });

// The tag holds one value, which is copied to as many entries as the caller asks for.
TEST_F(Readers, BrightLevelFillsCountEntries) {
    pt::setI32(*md, "korvan.supernight.brightlevel", {1023});
    int bright[4] = {};
    base.getBrightLevel(md, bright, 4);
    EXPECT_EQ(std::vector<int>(bright, bright + 4), (std::vector<int>{1023, 1023, 1023, 1023}));
    // With a count of 2 the last two entries must keep their 5, so the count is also the limit on
    // what is written.
    int two[4] = {5, 5, 5, 5};
    base.getBrightLevel(md, two, 2);
    EXPECT_EQ(std::vector<int>(two, two + 4), (std::vector<int>{1023, 1023, 5, 5}));
    auto missing = pt::makeMetadata();
    // The array still holds 1023 from the first call, so 4096 shows that the default replaces old
    // values.
    base.getBrightLevel(missing, bright, 4);
    EXPECT_EQ(bright[3], 4096);
    EXPECT_TRUE(baseLogged('W', "getBrightLevel", "failed get korvan.supernight.brightlevel, force set 4096"));
    EXPECT_TRUE(baseLogged('D', "getBrightLevel", "bright_level :[4096 4096 4096 4096]"));
}

// ---- Lens shading ----

TEST_F(Readers, LensShadingIsDeinterleavedPerChannel) {
    // 17 x 17 grid points with four channel values each, 1156 floats. Channel c of point i is at 4
    // * i + c in the tag and must land in table[c][i].
    std::vector<float> map(17 * 17 * 4);
    // Each entry gets its own value, from 1.0 up to about 1.1155, so a sample taken from the wrong
    // place cannot pass unnoticed.
    for (size_t i = 0; i < map.size(); ++i) map[i] = 1.0f + static_cast<float>(i) / 10000.0f;
    map[0] = 1.5f, map[1] = 1.2f, map[2] = 1.21f, map[3] = 1.6f;
    pt::setF32(*md, ANDROID_STATISTICS_LENS_SHADING_MAP, map);
    auto lsc = std::make_unique<ARC_LSC_INFO>();
    // Zeroed so that the check of entry 289 below can tell whether the reader wrote past the grid.
    std::memset(lsc.get(), 0, sizeof(ARC_LSC_INFO));
    base.getLscInfo(md, *lsc);
    EXPECT_EQ(lsc->lscFlag, 1);
    EXPECT_FLOAT_EQ(lsc->table[0][0], 1.5f);
    EXPECT_FLOAT_EQ(lsc->table[1][0], 1.2f);
    EXPECT_FLOAT_EQ(lsc->table[2][0], 1.21f);
    EXPECT_FLOAT_EQ(lsc->table[3][0], 1.6f);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(lsc->tableLength[c], 289);
        // 288 is the last of the 289 points: for channel 3 it is read from 4 * 288 + 3 = 1155, the
        // last float of the map.
        EXPECT_FLOAT_EQ(lsc->table[c][288], map[4 * 288 + c]);
        EXPECT_FLOAT_EQ(lsc->table[c][150], map[4 * 150 + c]);
        EXPECT_EQ(lsc->table[c][289], 0.0f);
    }
}

// Without a map the record still counts as filled in: the flag is 1 and the lengths are 289, with
// tables of zeros. Code using the record cannot tell from the flag that the shading was missing.
TEST_F(Readers, LensShadingWithoutOrOversizedMap) {
    auto lsc = std::make_unique<ARC_LSC_INFO>();
    std::memset(lsc.get(), 0, sizeof(ARC_LSC_INFO));
    base.getLscInfo(md, *lsc);
    EXPECT_EQ(lsc->lscFlag, 1);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(lsc->tableLength[c], 289);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(lsc->table[c][i], 0.0f);
    }
    EXPECT_TRUE(baseLogged('W', "getLscInfo", "failed get ANDROID_STATISTICS_LENS_SHADING_MAP"));
    // A larger grid is cut to the 17 x 17 points the library takes.
    pt::setF32(*md, ANDROID_STATISTICS_LENS_SHADING_MAP, std::vector<float>(33 * 33 * 4, 2.0f));
    base.getLscInfo(md, *lsc);
    // The map has 33 * 33 = 1089 points per channel, all 2.0. Entry 288 is the last one copied and
    // entry 289 keeps its zero.
    EXPECT_EQ(lsc->table[3][288], 2.0f);
    EXPECT_EQ(lsc->table[3][289], 0.0f);
    // Without metadata the record is left exactly as it was.
    auto untouched = std::make_unique<ARC_LSC_INFO>();
    // A pattern other than zero, so that a reader which cleared the record before checking its
    // argument would be caught.
    std::memset(untouched.get(), 0x5A, sizeof(ARC_LSC_INFO));
    auto copy = std::make_unique<ARC_LSC_INFO>(*untouched);
    base.getLscInfo(nullptr, *untouched);
    EXPECT_EQ(std::memcmp(untouched.get(), copy.get(), sizeof(ARC_LSC_INFO)), 0);
}

// ---- Colour matrix ----

TEST_F(Readers, ColourMatrixDividesRationals) {
    // A zero denominator stands for 1, so 3/0 gives 3.0 and -6/0 gives -6.0 instead of an
    // infinity. A negative denominator divides as usual: 4/-2 gives -2.0.
    std::vector<camera_metadata_rational_t> m = {{3, 0}, {1024, 1024}, {-512, 1024}, {4, -2}, {7, 1},
                                                 {0, 5},  {1, 4},       {-6, 0},      {2048, 1024}};
    ASSERT_EQ(md->update(ANDROID_COLOR_CORRECTION_TRANSFORM, m.data(), m.size()), 0);
    float ccm[9] = {};
    base.getCCM(md, ccm);
    const float expected[9] = {3.0f, 1.0f, -0.5f, -2.0f, 7.0f, 0.0f, 0.25f, -6.0f, 2.0f};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(ccm[i], expected[i]) << i;
    EXPECT_TRUE(baseLogged('I', "getCCM", "get CCM: [3.000000 1.000000 -0.500000 | -2.000000"));
}

// The matrix is taken whole or not at all: three of nine entries leave the output as it was, as
// does an absent tag.
TEST_F(Readers, ColourMatrixMissingOrShortLeavesOutput) {
    float ccm[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    base.getCCM(md, ccm);
    EXPECT_TRUE(baseLogged('W', "getCCM", "get ANDROID_COLOR_CORRECTION_TRANSFORM fail"));
    std::vector<camera_metadata_rational_t> shortMatrix = {{1, 1}, {2, 1}, {3, 1}};
    ASSERT_EQ(md->update(ANDROID_COLOR_CORRECTION_TRANSFORM, shortMatrix.data(), shortMatrix.size()), 0);
    base.getCCM(md, ccm);
    for (float v : ccm) EXPECT_EQ(v, 9.0f);
    EXPECT_FALSE(baseLogged('I', "getCCM", "get CCM"));
}

// ---- Faces ----

struct FaceHolderCase {
    const char* name;
    std::vector<int32_t> values;
    int faces;
    // May list fewer rectangles than the face count. Those not listed are not compared.
    std::vector<__tag_rect> expected;  // first rectangles after clamping
};

class FacesFromHolder : public Readers, public ::testing::WithParamInterface<FaceHolderCase> {};

// Four values make a face, and the reader logs one "index:" line for each face it keeps, so the
// number of lines must equal the count.
TEST_P(FacesFromHolder, CountsAndClamps) {
    const FaceHolderCase& c = GetParam();
    pt::setI32(*md, "korvan.statistics.faceRectangles", c.values);
    __tag_rect rects[8] = {};
    ARC_RAW_FACE_INFO face{};
    // The caller supplies the array and must set the pointer before the call. It has room for
    // eight rectangles, which is also where the reader stops.
    face.faceRects = rects;
    base.getFaceInfoFromHolder(md, face, 0x1234, 4000, 3000);
    EXPECT_EQ(face.i32FaceNum, c.faces);
    EXPECT_EQ(face.orientation, 0);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(rects[i].left, c.expected[i].left) << i;
        EXPECT_EQ(rects[i].top, c.expected[i].top) << i;
        EXPECT_EQ(rects[i].right, c.expected[i].right) << i;
        EXPECT_EQ(rects[i].bottom, c.expected[i].bottom) << i;
    }
    EXPECT_EQ(count('I', kBaseTag, "index:"), static_cast<size_t>(c.faces));
    for (int i = c.faces; i < 8; ++i) EXPECT_EQ(rects[i].right, 0);  // nothing beyond the count
}

// Forty values for ten separate squares, two faces more than the array can take.
std::vector<int32_t> tenFaces() {
    std::vector<int32_t> v;
    for (int i = 0; i < 10; ++i) v.insert(v.end(), {10 * i, 10 * i, 10 * i + 5, 10 * i + 5});
    return v;
}

// Leftover values that do not make a full face are dropped: seven values give 7 / 4 = 1 face.
// Edges are held inside the 4000 x 3000 image, so -5 becomes 0 and 5000 becomes 4000. If right or
// bottom lies before left or top it is raised to it: 100, 200, 50, 150 becomes the empty rectangle
// 100, 200, 100, 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, FacesFromHolder,
    ::testing::Values(FaceHolderCase{"TenFacesCutToEight", tenFaces(), 8, {{0, 0, 5, 5}, {10, 10, 15, 15}}},
                      FaceHolderCase{"SevenValuesOneFace", {1, 2, 3, 4, 5, 6, 7}, 1, {{1, 2, 3, 4}}},
                      FaceHolderCase{"ThreeValuesNoFace", {1, 2, 3}, 0, {}},
                      FaceHolderCase{"ClampedToImage", {-5, 10, 5000, 3100}, 1, {{0, 10, 4000, 3000}}},
                      FaceHolderCase{"InvertedCollapses", {100, 200, 50, 150}, 1, {{100, 200, 100, 200}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent tag keeps the earlier count of 3, where getFaceInfo sets the count to 0. Code that
// calls this reader on a used record must expect old faces to remain.
TEST_F(Readers, FacesFromHolderMissingLeavesRecord) {
    __tag_rect rects[8] = {};
    ARC_RAW_FACE_INFO face{};
    face.faceRects = rects;
    face.i32FaceNum = 3;
    base.getFaceInfoFromHolder(md, face, 0, 4000, 3000);
    EXPECT_EQ(face.i32FaceNum, 3);
    EXPECT_TRUE(baseLogged('W', "getFaceInfoFromHolder", "failed get korvan.statistics.faceRectangles."));
    pt::setI32(*md, "korvan.statistics.faceRectangles", {1, 2, 3, 4});
    pt::resetObservations();
    base.getFaceInfoFromHolder(md, face, 0, 4000, 3000);
    EXPECT_TRUE(baseLogged('D', "getFaceInfoFromHolder", " getFaces from container faceCount = 1"));
}

// The ratio is the image width over the active width, 4000 / 8000 = 0.5, and it scales the
// vertical edges too, as no image height is passed. Fractions are dropped: 1001 gives 500.5 and
// then 500.
TEST_F(Readers, FaceInfoScalesFromActiveArray) {
    pt::setI32(*md, ANDROID_STATISTICS_FACE_RECTANGLES, {1001, 2001, 3001, 4001});
    pt::setI32(*md, "korvan.sensorSize.size", {8000, 6000});
    pt::setI32(*md, ANDROID_JPEG_ORIENTATION, {270});
    __tag_rect rects[8] = {};
    ARC_RAW_FACE_INFO face{};
    face.faceRects = rects;
    base.getFaceInfo(md, face, 4000);
    EXPECT_EQ(face.i32FaceNum, 1);
    EXPECT_EQ(rects[0].left, 500);
    EXPECT_EQ(rects[0].top, 1000);
    EXPECT_EQ(rects[0].right, 1500);
    EXPECT_EQ(rects[0].bottom, 2000);
    EXPECT_EQ(face.orientation, 270);
    EXPECT_TRUE(baseLogged('I', "getFaceInfo", "[ARCSOFT]:  getFaceInfo orientation: 270 <-- 270"));
    EXPECT_TRUE(baseLogged('I', "getFaceInfo", "get faceNum:1 activesize(8000,6000)"));
}

// Scaled face edges no int can hold are held at the nearest end of the int range, with a warning.
// (ratio x value cannot be NaN or infinite: the ratio is finite, the values are integers.)
struct FaceEdgeCase {
    const char* name;
    int32_t value;        // the right edge, in active-array pixels
    int32_t activeWidth;  // 0: no sensor size, the ratio is 1
    int expected;
    const char* shown;  // the scaled value as the warning prints it, null: no warning
};

void PrintTo(const FaceEdgeCase& c, std::ostream* os) { *os << c.name; }

class FaceEdgeOutsideInt : public Readers, public ::testing::WithParamInterface<FaceEdgeCase> {};

// Only the right edge, edge 2 in the warning, is put under test. This reader does not hold edges
// to the image or put them in order as the holder reader does, so a right edge of INT_MIN next to
// a left edge of 0 is the expected result.
TEST_P(FaceEdgeOutsideInt, SaturatesWithAWarning) {
    const FaceEdgeCase& c = GetParam();
    pt::setI32(*md, ANDROID_STATISTICS_FACE_RECTANGLES, {0, 1, c.value, 3});
    // Leaving the tag out, rather than writing a zero, is what gives the ratio of 1.
    if (c.activeWidth != 0) pt::setI32(*md, "korvan.sensorSize.size", {c.activeWidth, 3000});
    __tag_rect rects[8] = {};
    ARC_RAW_FACE_INFO face{};
    face.faceRects = rects;
    base.getFaceInfo(md, face, 4000);
    ASSERT_EQ(face.i32FaceNum, 1);
    EXPECT_EQ(rects[0].right, c.expected);
    const std::vector<std::string> warnings = lines('W', kBaseTag, "getFaceInfo", "getFaceInfo face ");
    if (c.shown == nullptr) {
        EXPECT_TRUE(warnings.empty());
    } else {
        ASSERT_EQ(warnings.size(), 1u);
        const std::string expected =
            std::string("getFaceInfo face 0 edge 2: ") + c.shown + " does not fit an int, set to " + std::to_string(c.expected);
        EXPECT_TRUE(baseLogged('W', "getFaceInfo", expected)) << warnings[0];
    }
}

// The limits are the same as for the black level, reached by scaling. A width of 1 gives a ratio
// of 4000, so 2000000 becomes 8000000000. A width of 2000 doubles the value: 1073741760 gives
// 2147483520 and still fits, 1073741824 gives 2^31 and does not. INT32_MAX overflows even
// unscaled, because it rounds up to 2^31 when it becomes a float.
INSTANTIATE_TEST_SUITE_P(
    Values, FaceEdgeOutsideInt,
    ::testing::Values(
        FaceEdgeCase{"EightBillion", 2000000, 1, INT_MAX, "8000000000.000000"},
        FaceEdgeCase{"MinusEightBillion", -2000000, 1, INT_MIN, "-8000000000.000000"},
        FaceEdgeCase{"Int32MaxUnscaledRoundsUpToTwoPow31", INT32_MAX, 0, INT_MAX, "2147483648.000000"},
        FaceEdgeCase{"Int32MinUnscaledFits", INT32_MIN, 0, INT_MIN, nullptr},
        FaceEdgeCase{"LargestFloatInsideUnscaled", 2147483520, 0, 2147483520, nullptr},
        FaceEdgeCase{"JustInsideDoubled", 1073741760, 2000, 2147483520, nullptr},
        FaceEdgeCase{"JustOutsideDoubled", 1073741824, 2000, INT_MAX, "2147483648.000000"},
        FaceEdgeCase{"JustOutsideDoubledNegative", -1073741952, 2000, INT_MIN, "-2147483904.000000"},
        FaceEdgeCase{"Ordinary", 1001, 8000, 500, nullptr}),
    [](const ::testing::TestParamInfo<FaceEdgeCase>& info) { return std::string(info.param.name); });

// Seven values give one whole face and the other three are ignored.
TEST_F(Readers, FaceInfoWithoutSensorSizeCopiesUnscaled) {
    pt::setI32(*md, ANDROID_STATISTICS_FACE_RECTANGLES, {1001, 2001, 3001, 4001, 1, 2, 3});
    __tag_rect rects[8] = {};
    ARC_RAW_FACE_INFO face{};
    face.faceRects = rects;
    base.getFaceInfo(md, face, 4000);
    EXPECT_EQ(face.i32FaceNum, 1);
    EXPECT_EQ(rects[0].right, 3001);
    EXPECT_EQ(rects[0].bottom, 4001);
    auto none = pt::makeMetadata();
    // A count left from an earlier frame must be reset when the metadata has no face tag, or old
    // rectangles would be taken for new ones.
    face.i32FaceNum = 5;
    base.getFaceInfo(none, face, 4000);
    EXPECT_EQ(face.i32FaceNum, 0);
}

// The angle is the remainder after 360 and keeps its sign: 450 gives 90, 720 gives 0, and -90
// stays -90 rather than turning into 270.
TEST_F(Readers, Orientation) {
    const std::pair<std::optional<int32_t>, int> cases[] = {{270, 270}, {720, 0}, {450, 90}, {-90, -90},
                                                            {std::nullopt, 0}};
    for (const auto& [value, expected] : cases) {
        auto m = pt::makeMetadata();
        if (value) pt::setI32(*m, ANDROID_JPEG_ORIENTATION, {*value});
        // Not a value any case expects, so the 0 for an absent tag must have been written by the
        // call.
        int orientation = 33;
        base.getOrientation(m, orientation);
        EXPECT_EQ(orientation, expected);
    }
    // One warning over all five cases: the one without the tag.
    EXPECT_EQ(count('W', kBaseTag, "failed get ANDROID_JPEG_ORIENTATION."), 1u);
}

// ---- Crop ----

struct CropCase {
    const char* name;
    // No value means the zoom tag is left out of the metadata.
    std::optional<float> zoom;
    __tag_rect rect;
    // No value means the ports must not receive a crop tag at all.
    std::optional<std::array<int32_t, 4>> written;
};

class CropRegion : public Readers, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CropRegion, WritesEveryPortOnlyWithoutZoom) {
    const CropCase& c = GetParam();
    if (c.zoom) pt::setF32(*md, ANDROID_CONTROL_ZOOM_RATIO, {*c.zoom});
    // Two ports with a gap between their numbers: the crop must reach each entry of the map,
    // whatever its key.
    std::map<int, std::shared_ptr<VuMetadata>> ports = {{2, pt::makeMetadata()}, {0, pt::makeMetadata()}};
    vualgo2::VuImageBuffer buffer{};
    buffer.width = 4000;
    buffer.height = 3000;
    __tag_rect rect = c.rect;
    base.updateCropRegion(md, ports, &rect, &buffer);
    // The caller's rectangle keeps its left edge, for example -10, although 0 is written to the
    // ports. The clamped values go into the metadata, not back through the pointer.
    EXPECT_EQ(rect.left, c.rect.left);
    // Logged before the zoom decides anything, so it is expected in the skipped cases too.
    EXPECT_TRUE(baseLogged('I', "updateCropRegion", "CropRect: [0, 0, 4000, 3000]--->["));
    for (auto& [port, m] : ports) {
        camera_metadata_entry_t e = m->find(static_cast<uint32_t>(MTK_CONTROL_CAPTURE_REPROCESS_CROP));
        if (!c.written) {
            EXPECT_EQ(e.count, 0u) << port;
            continue;
        }
        ASSERT_EQ(e.count, 4u) << port;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(e.data.i32[i], (*c.written)[i]) << port << " " << i;
    }
    EXPECT_EQ(baseLogged('I', "updateCropRegion", "[ArcSoft] MTK_CONTROL_CAPTURE_REPROCESS_CROP:"), c.written.has_value());
}

// Right and bottom are compared with the image size as unsigned numbers, so -5 counts as
// 4294967291 and is cut to 4000 or 3000 instead of becoming 0. A negative left or top does become
// 0. Without a zoom tag nothing is written, just as with a zoom of 2.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CropRegion,
    ::testing::Values(CropCase{"ClampedAtUnitZoom", 1.0f, {-10, -10, 5000, 4000}, std::array<int32_t, 4>{0, 0, 4000, 3000}},
                      CropCase{"InsideKept", 1.0f, {100, 50, 3000, 2000}, std::array<int32_t, 4>{100, 50, 3000, 2000}},
                      CropCase{"NegativeEdgesCompareUnsigned", 1.0f, {10, 20, -5, -5},
                               std::array<int32_t, 4>{10, 20, 4000, 3000}},
                      CropCase{"ZoomedSkipped", 2.0f, {-10, -10, 5000, 4000}, std::nullopt},
                      CropCase{"NoZoomTagSkipped", std::nullopt, {-10, -10, 5000, 4000}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The line with the written crop does not depend on there being a port: at zoom 1.0 it appears
// with the clamped values even if no metadata received them.
TEST_F(Readers, CropWithEmptyMapLogsBothLines) {
    pt::setF32(*md, ANDROID_CONTROL_ZOOM_RATIO, {1.0f});
    vualgo2::VuImageBuffer buffer{};
    buffer.width = 4000;
    buffer.height = 3000;
    __tag_rect rect{-10, -10, 5000, 4000};
    base.updateCropRegion(md, {}, &rect, &buffer);
    EXPECT_TRUE(baseLogged('I', "updateCropRegion", "CropRect:"));
    EXPECT_TRUE(baseLogged('I', "updateCropRegion", "[ArcSoft] MTK_CONTROL_CAPTURE_REPROCESS_CROP:[0, 0, 4000, 3000]"));
}

// ---- Without metadata every reader of this family writes nothing ----

struct EmptyCase {
    // Serves both as the function name looked for in the log and as the suffix of the test name,
    // so it must match the reader that the call runs.
    const char* reader;
    std::function<void(ArcsoftRawBase&)> call;
};

class WithoutMetadata : public Readers, public ::testing::WithParamInterface<EmptyCase> {};

// Outputs start as this pattern; the call must leave every byte of them alone.
struct Outputs {
    unsigned char arrangement = 0xA5;
    float floats[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    int ints[4] = {5, 5, 5, 5};
    __tag_rect rects[8] = {};
    // Points into the object's own array, so a copy of the struct still points at the rectangles
    // of the one it was copied from.
    ARC_RAW_FACE_INFO face{3, 0, rects, 90, 0};
    __tag_ASVL_OFFSCREEN image{};
    vualgo2::VuImageBuffer buffer{};
} g;

TEST_P(WithoutMetadata, LogsAndLeavesOutputs) {
    g = Outputs{};
    // The assignment above copied a pointer into the temporary, which is gone by now. It must be
    // set to the global's own array before a reader can use it.
    g.face.faceRects = g.rects;
    g.image.width = 77;
    // A usable buffer, so that null metadata is the one thing that can stop imageFormatConvert
    // from changing the image width of 77.
    g.buffer.format = 0x20;
    g.buffer.width = 640;
    GetParam().call(base);
    EXPECT_EQ(g.arrangement, 0xA5);
    for (float f : g.floats) EXPECT_EQ(f, 5.0f);
    for (int i : g.ints) EXPECT_EQ(i, 5);
    EXPECT_EQ(g.face.i32FaceNum, 3);
    EXPECT_EQ(g.face.orientation, 90);
    EXPECT_EQ(g.image.width, 77);
    // One line under the reader's own name: the check is made by the reader called, and made once.
    EXPECT_EQ(lines('W', kBaseTag, GetParam().reader, "Error: pMetaData is nullptr").size(), 1u);
}

// The lambdas capture nothing and reach the outputs through the global, which the test body resets
// before each call. getBayerSuffix is not in this list, as it names a pattern even without
// metadata.
INSTANTIATE_TEST_SUITE_P(
    Readers, WithoutMetadata,
    ::testing::Values(
        EmptyCase{"getBayerFormat", [](ArcsoftRawBase& b) { b.getBayerFormat(nullptr, g.arrangement); }},
        EmptyCase{"getWhiteBalanceGain", [](ArcsoftRawBase& b) { b.getWhiteBalanceGain(nullptr, 0xD41, g.floats, 4); }},
        EmptyCase{"getBlackLevel", [](ArcsoftRawBase& b) { b.getBlackLevel(nullptr, g.ints, 4); }},
        EmptyCase{"getBrightLevel", [](ArcsoftRawBase& b) { b.getBrightLevel(nullptr, g.ints, 4); }},
        EmptyCase{"getCCM", [](ArcsoftRawBase& b) { b.getCCM(nullptr, g.floats); }},
        EmptyCase{"getFaceInfoFromHolder",
                  [](ArcsoftRawBase& b) { b.getFaceInfoFromHolder(nullptr, g.face, 0, 4000, 3000); }},
        EmptyCase{"getFaceInfo", [](ArcsoftRawBase& b) { b.getFaceInfo(nullptr, g.face, 4000); }},
        EmptyCase{"getOrientation", [](ArcsoftRawBase& b) { b.getOrientation(nullptr, g.ints[0]); }},
        EmptyCase{"imageFormatConvert", [](ArcsoftRawBase& b) { b.imageFormatConvert(nullptr, &g.buffer, g.image); }}),
    [](const auto& info) { return std::string(info.param.reader); });

}  // namespace
