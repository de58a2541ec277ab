// Pixel accessors and samplers, and the exactness of the generator's fast building blocks against
// the maths library over every input they can meet.
#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "FloatBits.h"
#include "GainEncoder.h"
#include "GainMapMath.h"
#include "SrgbInvOetfFast.h"

namespace {

using namespace vualgo2::gainmap;
using ultrahdr::jpegr_uncompressed_struct;

using gainmap_test::bitsOf;
using gainmap_test::floatOf;

// __cxa_demangle returns a malloc'd string, hence std::free as the deleter; a null result is not
// passed to it. When demangling fails, the raw type name is returned, which makes the comparison
// fail with a readable value.
std::string demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 ? std::string(name.get()) : std::string(type.name());
}

// The raw sample type lives beside the accessors that return it, under the name code outside the
// plugin spells out.
TEST(PixelAccess, RawSampleTypeBelongsToTheMathNamespace) {
    EXPECT_EQ("vualgo2::gainmap::math::ColorYuv<unsigned char>", demangled(typeid(math::ColorYuv<uint8_t>)));
    EXPECT_EQ("vualgo2::gainmap::math::ColorYuv<unsigned short>", demangled(typeid(math::ColorYuv<uint16_t>)));
    // decltype does not evaluate its operand, so the null image is never dereferenced; just the
    // return type is examined.
    EXPECT_TRUE((std::is_same_v<decltype(math::getYuv420PixelRaw(nullptr, 0, 0)), math::ColorYuv<uint8_t>>));
    EXPECT_TRUE((std::is_same_v<decltype(math::getP010PixelRaw(nullptr, 0, 0)), math::ColorYuv<uint16_t>>));
}

TEST(PixelAccess, EightBitChromaFollowsLumaWhenNoAddressOrStrideIsGiven) {
    // 4 x 2 image, luma stride 0 (= width), no chroma address: chroma behind the luma plane.
    std::vector<uint8_t> buf = {10, 20, 30, 40, 50, 60, 70, 80, /* chroma */ 100, 110, 120, 130};
    jpegr_uncompressed_struct img{};
    img.data = buf.data();
    img.width = 4;
    img.height = 2;
    // Pixel (3, 1) is luma element 1 * 4 + 3 = 7. Its chroma is pair 1 of chroma row 0, which
    // starts at element 8 + 2.
    math::ColorYuv<uint8_t> p = math::getYuv420PixelRaw(&img, 3, 1);
    EXPECT_EQ(80, p.y);
    EXPECT_EQ(120, p.u);
    EXPECT_EQ(130, p.v);
    p = math::getYuv420PixelRaw(&img, 1, 0);
    EXPECT_EQ(20, p.y);
    EXPECT_EQ(100, p.u);
    EXPECT_EQ(110, p.v);
}

TEST(PixelAccess, StridesAndChromaRowsOfBothFormats) {
    // 2 x 4 image with pitch 3 and a separate chroma plane of pitch 4.
    std::vector<uint16_t> luma(3 * 4, 0), chroma(4 * 2, 0);
    // 0x1234 << 2 is 0x48D0, whose low six bits are not zero; the accessor must drop them and
    // return 291.
    luma[3 * 3 + 1] = 0x1234 << 2;
    chroma[4 * 1 + 0] = 0xFFC0;
    chroma[4 * 1 + 1] = 0x0040;
    jpegr_uncompressed_struct img{};
    img.data = luma.data();
    img.chroma_data = chroma.data();
    img.width = 2;
    img.height = 4;
    img.luma_stride = 3;
    img.chroma_stride = 4;
    // Row 3 belongs to chroma row 1 and column 1 to pair 0, so the chroma comes from elements 4
    // and 5.
    math::ColorYuv<uint16_t> p = math::getP010PixelRaw(&img, 1, 3);
    EXPECT_EQ((0x1234 << 2) >> 6, p.y);
    EXPECT_EQ(1023, p.u);
    EXPECT_EQ(1, p.v);
    // Chroma stride 0 with a luma stride set: chroma rows use the luma stride.
    img.chroma_stride = 0;
    // Row 2 reads chroma row 1, which starts at element 3 when the pitch is the luma stride.
    // Falling back to the width of 2 would start at element 2 and give 0 and 7.
    std::vector<uint16_t> chroma3(3 * 2, 0);
    chroma3[3 + 0] = 7 << 6;
    chroma3[3 + 1] = 9 << 6;
    img.chroma_data = chroma3.data();
    p = math::getP010PixelRaw(&img, 0, 2);
    EXPECT_EQ(7, p.u);
    EXPECT_EQ(9, p.v);
}

TEST(PixelAccess, NormalisedValues) {
    std::vector<uint8_t> sdr = {255, 255, 255, 255, 128, 128};
    jpegr_uncompressed_struct img8{};
    img8.data = sdr.data();
    img8.width = 2;
    img8.height = 2;
    ultrahdr::Color c = math::getYuv420Pixel(&img8, 0, 0);
    EXPECT_EQ(1.0f, c.y);
    // The 8-bit centre code 128 must give exactly 0, not merely a value close to it.
    EXPECT_EQ(0.0f, c.u);
    EXPECT_EQ(0.0f, c.v);

    std::vector<uint16_t> p010 = {0xFFC0, 0, 0, 0, 0x8000, 0x8000};
    jpegr_uncompressed_struct img16{};
    img16.data = p010.data();
    img16.width = 2;
    img16.height = 2;
    c = math::getP010Pixel(&img16, 0, 0);
    EXPECT_EQ(1.0f, c.y);
    // The ten-bit centre code does not reach zero: 512 / 1023 - 0.5 is about 0.0005. The expected
    // value is written as the same float arithmetic so that exact equality can hold.
    EXPECT_EQ(512.0f / 1023.0f - 0.5f, c.u);
    EXPECT_EQ(512.0f / 1023.0f - 0.5f, c.v);
    math::ColorYuv<uint16_t> raw = math::getP010PixelRaw(&img16, 0, 0);
    EXPECT_EQ(1023, raw.y);
    EXPECT_EQ(512, raw.u);
    EXPECT_EQ(512, raw.v);
    EXPECT_EQ("1023,512,512", raw.to_string());
    EXPECT_EQ("16,128,128", (math::ColorYuv<uint8_t>{16, 128, 128}.to_string()));
    // Box of 2: luma (1 + 0 + 0 + 0) / 4 in float.
    c = math::LocalSampleP010(&img16, 2, 0, 0);
    EXPECT_EQ(0.25f, c.y);
}

TEST(BoxSampling, BlockOfOneIsThePixelAndLargerBlocksAverageInOrder) {
    std::vector<uint8_t> buf(8 * 8 + 8 * 4);
    // 37 is odd, so the products do not repeat modulo 256 and all 96 bytes differ. A sample read
    // from the wrong place therefore changes the result.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 37 + 11);
    jpegr_uncompressed_struct img{};
    img.data = buf.data();
    img.width = 8;
    img.height = 8;
    for (size_t y = 0; y < 8; ++y) {
        for (size_t x = 0; x < 8; ++x) {
            ultrahdr::Color a = math::sampleYuv420(&img, 1, x, y), b = math::getYuv420Pixel(&img, x, y);
            EXPECT_EQ(bitsOf(a.y), bitsOf(b.y));
            EXPECT_EQ(bitsOf(a.u), bitsOf(b.u));
            EXPECT_EQ(bitsOf(a.v), bitsOf(b.v));
        }
    }
    // Map pixel (1, 0) with n = 4: columns 4..7, rows 0..3, rows outer.
    float sy = 0, su = 0;
    // Float addition depends on order, so the reference sums rows outside and columns inside, just
    // as the sampler has to for the bits to match. Chroma is added once per luma position, which
    // counts each pair four times and lets the same divisor of 16 serve both.
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j) {
            sy += math::getYuv420Pixel(&img, 4 + j, i).y;
            su += math::getYuv420Pixel(&img, 4 + j, i).u;
        }
    ultrahdr::Color m = math::sampleYuv420(&img, 4, 1, 0);
    EXPECT_EQ(bitsOf(sy / 16.0f), bitsOf(m.y));
    EXPECT_EQ(bitsOf(su / 16.0f), bitsOf(m.u));
}

TEST(FastSrgbInverse, EqualsTheLibraryForEveryFloatInTheEncodedRange) {
    // Every float from just below the linear segment to just above 1, plus specials.
    size_t mismatches = 0;
    // Positive floats are ordered like their bit patterns, so stepping the integer by 1 misses no
    // float between the bounds. That is about 43.8 million values.
    const uint32_t first = bitsOf(0.04f), last = bitsOf(1.5f);
    for (uint32_t b = first; b <= last; ++b) {
        float e = floatOf(b);
        if (bitsOf(srgbInvOetfFast(e)) != bitsOf(ultrahdr::srgbInvOetf(e)) && ++mismatches < 5)
            ADD_FAILURE() << "e = " << e;
    }
    EXPECT_EQ(0u, mismatches);
    for (float e : {0.0f, -0.0f, -0.5f, 0.04045f, 1.0f, 2.0f, INFINITY}) EXPECT_EQ(bitsOf(ultrahdr::srgbInvOetf(e)), bitsOf(srgbInvOetfFast(e))) << e;
    // Only the class of the result is checked, since NaN bits need not match.
    EXPECT_TRUE(std::isnan(srgbInvOetfFast(NAN)));
}

// The parameter is the maximum content boost; the minimum is fixed at 1 in the test.
class GainEncoderExact : public ::testing::TestWithParam<float> {};

TEST_P(GainEncoderExact, EqualsTheLibraryForEveryGainInRangeAndAround) {
    ultrahdr::ultrahdr_metadata_struct md{};
    md.maxContentBoost = GetParam();
    md.minContentBoost = 1.0f;
    const float log2Max = std::log2f(md.maxContentBoost);
    GainEncoder encoder(&md, 0.0f, log2Max);
    size_t mismatches = 0;
    // ySdr 1 makes the gain the probed value itself: every float from below 1 to above the max.
    for (uint32_t b = bitsOf(0.99f); b <= bitsOf(md.maxContentBoost * 1.01f); ++b) {
        float g = floatOf(b);
        if (encoder.encode(1.0f, g) != ultrahdr::encodeGain(1.0f, g, &md, 0.0f, log2Max) && ++mismatches < 5)
            ADD_FAILURE() << "gain " << g;
    }
    EXPECT_EQ(0u, mismatches);
    // Real quotients, dark and negative SDR values.
    const float pairs[][2] = {{3.5f, 6.75f}, {0.0f, 5.0f}, {-1.0f, 3.0f}, {203.0f, 1.0f}, {1e-30f, 1e30f}};
    for (const auto& p : pairs)
        EXPECT_EQ(ultrahdr::encodeGain(p[0], p[1], &md, 0.0f, log2Max), encoder.encode(p[0], p[1]));
}

INSTANTIATE_TEST_SUITE_P(Boosts, GainEncoderExact,
                         ::testing::Values(300.0f / 203.0f, 1000.0f / 203.0f, 10000.0f / 203.0f));

TEST(GainEncoderExactness, NoBoostRangeFallsBackToTheLibrary) {
    ultrahdr::ultrahdr_metadata_struct md{};
    md.maxContentBoost = 1.0f;
    md.minContentBoost = 1.0f;
    // Both log bounds are 0 because log2 of 1 is 0, which leaves no span to divide into codes.
    GainEncoder encoder(&md, 0.0f, 0.0f);
    EXPECT_EQ(ultrahdr::encodeGain(2.0f, 9.0f, &md, 0.0f, 0.0f), encoder.encode(2.0f, 9.0f));
}

}  // namespace
