// Every reference vector of the gain-map maths must be reproduced exactly: the gain-map bytes
// that a later stage decodes depend on each of these values to the last bit.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.h"
#include "ultrahdr/gainmapmath.h"

namespace {

using json = nlohmann::json;
using ultrahdr::Color;

// The file is parsed on first use and then shared by the tests. If the initialiser throws, the
// static stays uninitialised and the next call tries again, so each test that needs an unreadable
// file fails by itself.
const json& vectors() {
    static const json data = [] {
        std::ifstream in(pelta::test::testDataDir() + "/ultrahdr-vectors.json");
        if (!in) throw std::runtime_error("ultrahdr-vectors.json not readable");
        return json::parse(in);
    }();
    return data;
}

// Floats are kept as text because strtof also reads hexadecimal literals, which hold a float
// without decimal rounding: 0x1.8p-1 is exactly 0.75.
float hexFloat(const json& value) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    float parsed = std::strtof(text.c_str(), &end);
    // The whole text has to be consumed. An empty string leaves end at the start, and "0.5x"
    // leaves it at the x; both throw instead of passing as 0 or 0.5.
    if (end == text.c_str() || *end != '\0') throw std::runtime_error("not a float literal: " + text);
    return parsed;
}

// The values are placed by position, so the same helper serves for r, g, b and for y, u, v.
Color hexColor(const json& value) { return {{{hexFloat(value[0]), hexFloat(value[1]), hexFloat(value[2])}}}; }

uint32_t bits(float f) {
    uint32_t b;
    // Copying the bytes is the defined way to see a float's representation; reading it through a
    // uint32_t pointer would break the aliasing rules. For example, 1.0f gives 0x3F800000.
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Bit equality, so that -0.0 and 0.0 are told apart and NaN is never "equal".
#define EXPECT_SAME_FLOAT(expected, actual, what) \
    EXPECT_EQ(bits(expected), bits(actual)) << (what) << ": expected " << (expected) << " got " << (actual)

// EXPECT rather than ASSERT lets all three channels report, so one mismatch does not hide another.
// Colours in y, u, v are compared through the same three slots.
void expectSameColor(const Color& expected, const Color& actual, const std::string& what) {
    EXPECT_SAME_FLOAT(expected.r, actual.r, what + " [0]");
    EXPECT_SAME_FLOAT(expected.g, actual.g, what + " [1]");
    EXPECT_SAME_FLOAT(expected.b, actual.b, what + " [2]");
}

// The name is both the key of the vector list in the JSON file and the suffix of the test's name,
// so it must match the file and use only characters gtest accepts there.
struct ScalarFn {
    const char* name;
    float (*fn)(float);
};

class ScalarTransfer : public ::testing::TestWithParam<ScalarFn> {};

TEST_P(ScalarTransfer, MatchesEveryVector) {
    const json& cases = vectors().at(GetParam().name);
    // An empty list would run the loop zero times and let the test pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const json& c : cases) {
        // Each case is a pair: the input, then the expected output.
        float in = hexFloat(c[0]);
        EXPECT_SAME_FLOAT(hexFloat(c[1]), GetParam().fn(in), std::string(GetParam().name) + "(" + c[0].get<std::string>() + ")");
    }
}

// These wrappers pin the float version of functions that may also have a Color overload, and give
// the table below a plain function pointer.
float srgbDirect(float e) { return ultrahdr::srgbInvOetf(e); }
float srgbLut(float e) { return ultrahdr::srgbInvOetfLUT(e); }
float hlgDirect(float e) { return ultrahdr::hlgInvOetf(e); }
float hlgLut(float e) { return ultrahdr::hlgInvOetfLUT(e); }
float pqDirect(float e) { return ultrahdr::pqInvOetf(e); }
float pqLut(float e) { return ultrahdr::pqInvOetfLUT(e); }

// The LUT functions are held to vectors under their own names, not to the results of the direct
// functions, because a table lookup need not agree with the formula to the last bit.
INSTANTIATE_TEST_SUITE_P(Vectors, ScalarTransfer,
                         ::testing::Values(ScalarFn{"srgbInvOetf", srgbDirect}, ScalarFn{"srgbInvOetfLUT", srgbLut},
                                           ScalarFn{"hlgInvOetf", hlgDirect}, ScalarFn{"hlgInvOetfLUT", hlgLut},
                                           ScalarFn{"pqInvOetf", pqDirect}, ScalarFn{"pqInvOetfLUT", pqLut}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorTransfer, ColorOverloadsApplyTheScalarFunctionPerChannel) {
    // Three different values make a swapped or repeated channel visible. For sRGB, 0.03 lies below
    // the 0.04045 threshold and takes the linear branch, while 0.25 and 0.75 take the power curve.
    Color in = {{{0.25f, 0.75f, 0.03f}}};
    expectSameColor({{{ultrahdr::srgbInvOetf(0.25f), ultrahdr::srgbInvOetf(0.75f), ultrahdr::srgbInvOetf(0.03f)}}},
                    ultrahdr::srgbInvOetf(in), "srgb");
    expectSameColor({{{ultrahdr::hlgInvOetfLUT(0.25f), ultrahdr::hlgInvOetfLUT(0.75f),
                       ultrahdr::hlgInvOetfLUT(0.03f)}}},
                    ultrahdr::hlgInvOetfLUT(in), "hlg lut");
    expectSameColor({{{ultrahdr::pqInvOetfLUT(0.25f), ultrahdr::pqInvOetfLUT(0.75f), ultrahdr::pqInvOetfLUT(0.03f)}}},
                    ultrahdr::pqInvOetfLUT(in), "pq lut");
}

// As with ScalarFn, the name selects the vectors, but here whole colours go in and come out, so
// each case is a pair of three-element arrays.
struct ColorFn {
    const char* name;
    Color (*fn)(Color);
};

class YuvToRgb : public ::testing::TestWithParam<ColorFn> {};

TEST_P(YuvToRgb, MatchesEveryVector) {
    const json& cases = vectors().at(GetParam().name);
    ASSERT_FALSE(cases.empty());
    for (const json& c : cases)
        expectSameColor(hexColor(c[1]), GetParam().fn(hexColor(c[0])), std::string(GetParam().name) + " " + c[0].dump());
}

INSTANTIATE_TEST_SUITE_P(Vectors, YuvToRgb,
                         ::testing::Values(ColorFn{"srgbYuvToRgb", ultrahdr::srgbYuvToRgb},
                                           ColorFn{"p3YuvToRgb", ultrahdr::p3YuvToRgb},
                                           ColorFn{"bt2100YuvToRgb", ultrahdr::bt2100YuvToRgb}),
                         [](const auto& info) { return std::string(info.param.name); });

// A case pairs a three-element colour with a single expected float.
struct LumaFn {
    const char* name;
    float (*fn)(Color);
};

class Luminance : public ::testing::TestWithParam<LumaFn> {};

TEST_P(Luminance, MatchesEveryVector) {
    const json& cases = vectors().at(GetParam().name);
    ASSERT_FALSE(cases.empty());
    for (const json& c : cases)
        EXPECT_SAME_FLOAT(hexFloat(c[1]), GetParam().fn(hexColor(c[0])), std::string(GetParam().name) + " " + c[0].dump());
}

INSTANTIATE_TEST_SUITE_P(Vectors, Luminance,
                         ::testing::Values(LumaFn{"srgbLuminance", ultrahdr::srgbLuminance},
                                           LumaFn{"p3Luminance", ultrahdr::p3Luminance},
                                           LumaFn{"bt2100Luminance", ultrahdr::bt2100Luminance}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GamutConversion, MatchesEveryVectorIncludingMissingConversions) {
    const json& cases = vectors().at("getHdrConversionFn");
    ASSERT_FALSE(cases.empty());
    for (const json& c : cases) {
        // The file stores gamuts as the enum's integer values, so renumbering the enum would
        // silently pair the vectors with other gamuts.
        auto sdr = static_cast<ultrahdr::ultrahdr_color_gamut>(c.at("sdrGamut").get<int>());
        auto hdr = static_cast<ultrahdr::ultrahdr_color_gamut>(c.at("hdrGamut").get<int>());
        ultrahdr::ColorTransformFn fn = ultrahdr::getHdrConversionFn(sdr, hdr);
        std::string what = "sdr " + std::to_string(sdr) + " hdr " + std::to_string(hdr);
        // A null result marks a pair that has no conversion: the returned function pointer must be
        // null as well, and there is nothing to call.
        if (c.at("result").is_null()) {
            EXPECT_EQ(fn, nullptr) << what;
            continue;
        }
        // ASSERT ends the test here, since the next line calls through the pointer.
        ASSERT_NE(fn, nullptr) << what;
        expectSameColor(hexColor(c.at("result")), fn(hexColor(c.at("probe"))), what);
    }
}

// The value 3 serves as an unknown gamut, once in each position with a valid P3 in the other, so
// neither argument's check can stand in for the other's.
TEST(GamutConversion, UnknownGamutHasNoConversion) {
    EXPECT_EQ(ultrahdr::getHdrConversionFn(static_cast<ultrahdr::ultrahdr_color_gamut>(3), ultrahdr::ULTRAHDR_COLORGAMUT_P3),
              nullptr);
    EXPECT_EQ(ultrahdr::getHdrConversionFn(ultrahdr::ULTRAHDR_COLORGAMUT_P3, static_cast<ultrahdr::ultrahdr_color_gamut>(3)),
              nullptr);
}

TEST(SampleP010, LimitedRangeMatchesEveryVector) {
    const json& block = vectors().at("sampleP010_narrow");
    const json& image = block.at("image");
    const size_t width = image.at("width"), height = image.at("height");
    const size_t lumaStride = image.at("lumaStride"), chromaStride = image.at("chromaStride");
    std::vector<uint16_t> luma, chroma;
    // P010 keeps its ten bits at the top of a 16-bit word, so the file's codes move up by 6: 940
    // becomes 940 x 64 = 60160.
    for (const json& v : image.at("luma10bit")) luma.push_back(static_cast<uint16_t>(v.get<int>() << 6));
    for (const json& v : image.at("chroma10bit")) chroma.push_back(static_cast<uint16_t>(v.get<int>() << 6));
    // Strides count samples, not bytes. A shorter luma list would let the sampler read past the
    // vector, so the test stops here.
    ASSERT_EQ(luma.size(), lumaStride * height);

    // An unspecified range has to give the same results as limited range, so both run through the
    // same vectors.
    for (ultrahdr::ultrahdr_color_range range : {ultrahdr::ULTRAHDR_COLORRANGE_LIMITED, ultrahdr::ULTRAHDR_COLORRANGE_UNSPECIFIED}) {
        // The braces zero any field not set below. The struct only points into luma and chroma,
        // which therefore have to outlive it.
        ultrahdr::jpegr_uncompressed_struct img{};
        img.data = luma.data();
        img.width = width;
        img.height = height;
        img.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
        img.chroma_data = chroma.data();
        img.luma_stride = lumaStride;
        img.chroma_stride = chromaStride;
        img.colorRange = range;
        for (const json& c : block.at("cases")) {
            size_t n = c.at("n"), x = c.at("x"), y = c.at("y");
            expectSameColor(hexColor(c.at("result")), ultrahdr::sampleP010(&img, n, x, y),
                            "range " + std::to_string(range) + " n " + std::to_string(n) + " at " + std::to_string(x) +
                                "," + std::to_string(y));
        }
    }
}

TEST(SampleP010, FullRangeUsesWholeCodeRange) {
    // Luma stride 0 falls back to the width; chroma has no fallback.
    std::vector<uint16_t> luma = {0xFFC0, 0x0000, 0x0000, 0x0000};
    // One U, V pair covers the 2 x 2 image. U is 0x8000 >> 6 = 512, and V is 0.
    std::vector<uint16_t> chroma = {0x8000, 0x0000};
    ultrahdr::jpegr_uncompressed_struct img{};
    img.data = luma.data();
    img.width = 2;
    img.height = 2;
    img.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
    img.chroma_data = chroma.data();
    img.chroma_stride = 2;
    img.colorRange = ultrahdr::ULTRAHDR_COLORRANGE_FULL;
    Color p = ultrahdr::getP010Pixel(&img, 0, 0);
    // 0xFFC0 >> 6 is 1023, the largest 10-bit code, so full range maps it to exactly 1.
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_EQ(p.u, 512.0f / 1023.0f - 0.5f);
    // Code 0 maps to 0 / 1023 - 0.5, the lower end of the chroma range.
    EXPECT_EQ(p.v, -0.5f);
    Color mean = ultrahdr::sampleP010(&img, 2, 0, 0);
    // One pixel at 1 and three at 0 average to 1 / 4, which a float holds exactly, so plain
    // equality is enough.
    EXPECT_EQ(mean.y, 0.25f);
}

TEST(EncodeGain, MatchesEveryVector) {
    const json& cases = vectors().at("encodeGain");
    ASSERT_FALSE(cases.empty());
    for (const json& c : cases) {
        ultrahdr::ultrahdr_metadata_struct md{};
        md.maxContentBoost = hexFloat(c.at("maxContentBoost"));
        md.minContentBoost = hexFloat(c.at("minContentBoost"));
        // The log2 limits come from the file rather than being computed from the boosts, so
        // rounding in a log2 call here cannot disturb the comparison.
        uint8_t got = ultrahdr::encodeGain(hexFloat(c.at("ySdr")), hexFloat(c.at("yHdr")), &md,
                                           hexFloat(c.at("log2Min")), hexFloat(c.at("log2Max")));
        // The expected value is read as int: converted to uint8_t, a wrong 256 in the file would
        // wrap to 0 and could match.
        EXPECT_EQ(c.at("result").get<int>(), got) << c.dump();
    }
}

// Both log2 limits are 0, so scaling by their difference would divide by zero. The result still
// has to be 0, although the HDR to SDR ratio is 40 / 10 = 4.
TEST(EncodeGain, NoBoostRangeGivesZero) {
    ultrahdr::ultrahdr_metadata_struct md{};
    md.maxContentBoost = 1.0f;
    md.minContentBoost = 1.0f;
    EXPECT_EQ(0, ultrahdr::encodeGain(10.0f, 40.0f, &md, 0.0f, 0.0f));
}

}  // namespace
