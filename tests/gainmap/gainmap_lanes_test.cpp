// The generator's vector lanes on every Highway target this machine and build have, each forced in
// turn: randomised comparisons with the literal per-pixel form (sizes, strides, odd widths, every
// transfer, gamut, colour range and scale), and the lane forms of the sRGB inverse and the gain
// encoder against the maths library itself.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "FloatBits.h"
#include "GainEncoder.h"
#include "GainMapKernel.h"
#include "GainMapKernelLanes.h"
#include "GainMapLiteral.h"
#include "GainMapMath.h"
#include "GainMapTestImages.h"
#include "ultraHdrGainmap.h"

namespace {

using namespace vualgo2::gainmap;
using ultrahdr::jpegr_uncompressed_struct;

using gainmap_test::bitsOf;
using gainmap_test::floatOf;

// Dense sweeps take a stride where code runs slowly (no optimisation, or emulated instructions).
#if defined(NDEBUG) && !defined(PELTA_TEST_EMULATED)
constexpr uint32_t kSweepStride = 7;
#else
// Both strides, 7 and 61, are odd, so a sweep over float bit patterns runs through all values of
// the low mantissa bits instead of holding some of them fixed.
constexpr uint32_t kSweepStride = 61;
#endif

// The parameter is a Highway target bit. SetUp narrows the process-wide set of supported targets
// to it before the test body dispatches anything, and TearDown passes 0 to return to detection;
// without that, later tests in the same process would still run on the forced target.
class LanesOnTarget : public ::testing::TestWithParam<int64_t> {
protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

// If forcing a target had no effect, the comparisons in this suite could still pass while running
// one and the same target under several names. This check rules that out.
TEST_P(LanesOnTarget, DispatchRunsTheForcedTarget) { EXPECT_EQ(GetParam(), dispatchedLaneTarget()); }

// One 4:2:0 image with its own planes: random codes (10-bit codes with random low bits in P010
// words, which the samplers must drop) or the synthetic scene.
struct Planes {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    jpegr_uncompressed_struct image{};
};

// One drawn input for the generator comparison. lumaPad and chromaPad count samples, not bytes,
// and are added to the width to form the strides.
struct RandomCase {
    size_t width, height, lumaPad, chromaPad;
    int scale, transfer, sdrGamut, hdrGamut, colorRange, fullrange, maxHdrNits, lowA, lowB, cpus;
    bool bt601, scene, packedChroma;

    std::string describe() const {
        std::ostringstream s;
        s << width << "x" << height << " pads " << lumaPad << "/" << chromaPad << " scale " << scale << " transfer "
          << transfer << " gamuts " << sdrGamut << "/" << hdrGamut << " range " << colorRange << " fullrange "
          << fullrange << " nits " << maxHdrNits << " low " << lowA << "-" << lowB << " cpus " << cpus << " bt601 "
          << bt601 << " scene " << scene << " packed " << packedChroma;
        return s.str();
    }
};

// The fields are drawn from the caller's generator one after another, so adding, removing or
// moving a pick also changes the fields drawn later and the cases that follow.
RandomCase randomCase(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    RandomCase c;
    // Repeats act as weights: scales 2 and 4 come up three times in ten each, and 1, 3, 5 and 6
    // once in ten.
    const int scales[] = {1, 2, 2, 2, 3, 4, 4, 4, 5, 6};
    c.scale = scales[pick(0, 9)];
    // Widths around whole vectors of map pixels (16 lanes and fewer) and odd ones.
    c.width = static_cast<size_t>(pick(1, 70) * c.scale + pick(0, c.scale));
    // At scale 4 this gives 4 to 52 rows. A remainder of 1 to 3 leaves rows at the bottom that do
    // not fill a box of 4; a remainder of 4 is one more full box.
    c.height = static_cast<size_t>(pick(1, 12) * c.scale + pick(0, c.scale));
    c.lumaPad = static_cast<size_t>(pick(0, 2) == 0 ? 0 : pick(1, 9));
    // An odd width's last chroma pair ends one sample past the width: the row must hold it.
    c.chromaPad = static_cast<size_t>(pick(0, 2) == 0 ? 0 : pick(1, 9)) + (c.width & 1);
    c.transfer = pick(0, 3);
    c.sdrGamut = pick(0, 2);
    c.hdrGamut = pick(0, 2);
    c.colorRange = pick(-1, 1);
    c.fullrange = pick(0, 1);
    c.maxHdrNits = pick(0, 3) == 0 ? pick(100, 20000) : 0;
    // A and B are drawn independently, so B can lie below A: A may be 40 while B keeps its usual
    // 5.
    c.lowA = pick(0, 3) == 0 ? pick(-5, 40) : 2;
    c.lowB = pick(0, 3) == 0 ? pick(-5, 120) : 5;
    c.cpus = pick(1, 4);
    c.bt601 = pick(0, 3) == 0;
    c.scene = pick(0, 1) == 0;
    // The chroma plane right behind the luma plane, found without an address (full range only:
    // the library's own limited-range sampler has no such fallback).
    c.packedChroma = c.fullrange != 0 && pick(0, 3) == 0;
    // Packed chroma uses the luma stride, so with an odd width that stride must hold the extra
    // sample of the last pair: width 5 without padding becomes stride 6, room for three pairs.
    if (c.packedChroma && (c.width & 1) && c.lumaPad == 0) c.lumaPad = 1;
    return c;
}

// Lays out luma and then chroma in one block of store and points image into it, so the caller must
// keep store alive and unresized while image is in use. Scene samples are copied; otherwise each
// sample is one draw of rng cut down to T.
template <typename T>
void buildPlanes(const RandomCase& c, std::mt19937& rng, const std::vector<T>& sceneLuma,
                 const std::vector<T>& sceneChroma, std::vector<T>& store, jpegr_uncompressed_struct& image) {
    const size_t lumaStride = c.width + c.lumaPad;
    const size_t chromaStride = c.packedChroma ? lumaStride : c.width + c.chromaPad;
    // Rounded up so that an odd height keeps a chroma row for its last luma row: 5 rows need 3.
    const size_t chromaRows = (c.height + 1) / 2;
    store.assign(lumaStride * c.height + chromaStride * chromaRows, 0);
    for (size_t y = 0; y < c.height; ++y)
        for (size_t x = 0; x < c.width; ++x)
            store[y * lumaStride + x] = c.scene ? sceneLuma[y * c.width + x] : static_cast<T>(rng());
    T* chroma = store.data() + lumaStride * c.height;
    // Chroma is stored as interleaved pairs, so an odd width is rounded up to a whole pair: 5
    // columns take 6 samples. sceneChroma must be laid out with this same row width. The
    // chromaStride bound in the loop cuts nothing for cases from randomCase, whose strides hold
    // the last pair.
    const size_t pairsWidth = c.width + (c.width & 1);
    for (size_t y = 0; y < chromaRows; ++y)
        for (size_t x = 0; x < pairsWidth && x < chromaStride; ++x)
            chroma[y * chromaStride + x] = c.scene ? sceneChroma[y * pairsWidth + x] : static_cast<T>(rng());
    // Clearing the descriptor also resets gamut and colour range, so the caller has to set those
    // after this call.
    image = {};
    image.data = store.data();
    // A null address with a stride of 0 makes the samplers look for chroma directly behind the
    // luma plane, at luma stride times height, which is where chroma points.
    image.chroma_data = c.packedChroma ? nullptr : chroma;
    image.width = c.width;
    image.height = c.height;
    image.luma_stride = lumaStride;
    image.chroma_stride = c.packedChroma ? 0 : chromaStride;
}

struct Generated {
    int status = 0;
    std::vector<uint8_t> bytes;
    size_t width = 0, height = 0;
    ultrahdr::ultrahdr_metadata_struct metadata{};
};

// Runs one generator form with zeroed outputs and takes over the map it returns. fn must allocate
// map.data with new[], because the unique_ptr releases it with delete[]. A null map leaves bytes
// empty, and status is kept for the caller to check.
template <typename Fn>
Generated generated(Fn fn) {
    Generated g;
    jpegr_uncompressed_struct map{};
    g.status = fn(&g.metadata, &map);
    std::unique_ptr<uint8_t[]> data(static_cast<uint8_t*>(map.data));
    g.width = map.width;
    g.height = map.height;
    // Width times height bytes are copied in one run, so the map's rows must follow each other
    // without padding.
    if (data) g.bytes.assign(data.get(), data.get() + map.width * map.height);
    return g;
}

// Both forms get the same planes, settings and transfer, and their maps must agree byte for byte,
// with no tolerance. The literal form takes no cpus argument, so a map that depended on that
// number would show up here as well.
TEST_P(LanesOnTarget, GeneratorMatchesTheLiteralFormOnRandomInputs) {
    // The same cases on every target.
    std::mt19937 rng(20240611);
    for (int n = 0; n < 40; ++n) {
        const RandomCase c = randomCase(rng);
        SCOPED_TRACE("case " + std::to_string(n) + ": " + c.describe());
        // The scene's rows, cut to the case's size: SDR bytes and P010 words with its own chroma.
        gainmap_test::ImagePair scene = gainmap_test::makeScene(c.width, c.height, 100u + static_cast<uint32_t>(n), 1);
        std::vector<uint8_t> sceneSdr(c.width * c.height), sceneSdrChroma;
        std::vector<uint16_t> sceneHdr(c.width * c.height), sceneHdrChroma;
        // The scene is built and cut even when the case uses random codes. It has its own seed and
        // is not given rng, so building it does not disturb the sequence of cases.
        for (size_t y = 0; y < c.height; ++y)
            for (size_t x = 0; x < c.width; ++x) {
                sceneSdr[y * c.width + x] = scene.sdr[y * scene.sdrStride + x];
                sceneHdr[y * c.width + x] = scene.hdr[y * scene.hdrStride + x];
            }
        const size_t pairsWidth = c.width + (c.width & 1);
        for (size_t y = 0; y < (c.height + 1) / 2; ++y)
            for (size_t x = 0; x < pairsWidth; ++x) {
                // In the scene's buffers chroma follows the luma rows at the same stride, so
                // chroma row y is buffer row height + y.
                sceneSdrChroma.push_back(scene.sdr[(c.height + y) * scene.sdrStride + x]);
                sceneHdrChroma.push_back(scene.hdr[(c.height + y) * scene.hdrStride + x]);
            }
        std::vector<uint8_t> sdrStore;
        std::vector<uint16_t> hdrStore;
        jpegr_uncompressed_struct sdr, hdr;
        buildPlanes<uint8_t>(c, rng, sceneSdr, sceneSdrChroma, sdrStore, sdr);
        buildPlanes<uint16_t>(c, rng, sceneHdr, sceneHdrChroma, hdrStore, hdr);
        sdr.colorGamut = static_cast<ultrahdr::ultrahdr_color_gamut>(c.sdrGamut);
        hdr.colorGamut = static_cast<ultrahdr::ultrahdr_color_gamut>(c.hdrGamut);
        hdr.colorRange = static_cast<ultrahdr::ultrahdr_color_range>(c.colorRange);

        GeneratorSettings s;
        s.scaleFactor = c.scale;
        s.fullrange = c.fullrange;
        s.maxHdrNits = c.maxHdrNits;
        s.lowLightProtectA = c.lowA;
        s.lowLightProtectB = c.lowB;
        const auto transfer = static_cast<ultrahdr::ultrahdr_transfer_function>(c.transfer);
        const Generated lanes = generated([&](ultrahdr::ultrahdr_metadata_struct* md, jpegr_uncompressed_struct* map) {
            return generateGainMap(s, c.cpus, &sdr, &hdr, transfer, md, map, c.bt601);
        });
        const Generated literal = generated([&](ultrahdr::ultrahdr_metadata_struct* md, jpegr_uncompressed_struct* map) {
            return gainmap_test::literalGainMap(s, &sdr, &hdr, transfer, md, map, c.bt601);
        });
        // Status and size are asserted before the pixels, because the loop below indexes both byte
        // vectors by the literal map's length.
        ASSERT_EQ(0, lanes.status);
        ASSERT_EQ(0, literal.status);
        ASSERT_EQ(literal.width, lanes.width);
        ASSERT_EQ(literal.height, lanes.height);
        for (size_t i = 0; i < literal.bytes.size(); ++i)
            ASSERT_EQ(literal.bytes[i], lanes.bytes[i]) << "row " << i / literal.width << " column " << i % literal.width;
        // Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 count as
        // different.
        EXPECT_EQ(bitsOf(literal.metadata.maxContentBoost), bitsOf(lanes.metadata.maxContentBoost));
        EXPECT_EQ(bitsOf(literal.metadata.hdrCapacityMax), bitsOf(lanes.metadata.hdrCapacityMax));
    }
}

TEST_P(LanesOnTarget, SrgbInverseEqualsTheLibrary) {
    // Every kSweepStride-th float from below the linear segment to beyond 1 (clamped colours stay
    // within [0, 1]), shifted per target so that the strided runs together cover more values.
    std::vector<float> in, out;
    // For positive floats the bit patterns rise with the value, so an integer loop walks the
    // floats in order. There are about 46.8 million from 0.03 to 1.5, which leaves roughly 6.7
    // million inputs at stride 7 and 770 thousand at 61.
    const uint32_t first = bitsOf(0.03f), last = bitsOf(1.5f);
    for (uint32_t b = first + static_cast<uint32_t>(GetParam() % kSweepStride); b <= last; b += kSweepStride)
        in.push_back(floatOf(b));
    // Values at the segment boundary, clipped highlights, specials and out-of-range input.
    for (float e : {0.0f, -0.0f, -0.5f, 0.04045f, std::nextafter(0.04045f, 1.0f), 1.0f, std::nextafter(1.0f, 0.0f),
                    2.0f, 1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()})
        in.push_back(e);
    out.resize(in.size());
    srgbInvOetfArray(in.data(), out.data(), in.size());
    size_t mismatches = 0;
    // The short-circuit raises the count only when the bits differ. The first four mismatches are
    // printed; later ones are just counted, so a broken form does not flood the log.
    for (size_t i = 0; i < in.size(); ++i)
        if (bitsOf(out[i]) != bitsOf(ultrahdr::srgbInvOetf(in[i])) && ++mismatches < 5)
            ADD_FAILURE() << "e = " << in[i] << " (bits " << std::hex << bitsOf(in[i]) << ")";
    EXPECT_EQ(0u, mismatches);
    // NaN is kept out of the list above because its bits need not match; the result only has to be
    // a NaN. Starting nanOut at 0 makes an unwritten result fail, and the length of 1 covers an
    // array shorter than a vector of several lanes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float nanOut = 0.0f;
    srgbInvOetfArray(&nan, &nanOut, 1);
    EXPECT_TRUE(std::isnan(nanOut));
}

// Forces the target as LanesOnTarget does, and pairs it with a maximum content boost as the second
// parameter.
class GainEncodingOnTarget : public ::testing::TestWithParam<std::tuple<int64_t, float>> {
protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(std::get<0>(GetParam())); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_P(GainEncodingOnTarget, EqualsTheLibrary) {
    ultrahdr::ultrahdr_metadata_struct md{};
    md.maxContentBoost = std::get<1>(GetParam());
    md.minContentBoost = 1.0f;
    const float log2Max = std::log2f(md.maxContentBoost);
    // The encoder and the library call it is compared with must get the same metadata and log
    // bounds. The lower bound 0 is log2 of the minimum boost, 1.
    const GainEncoder encoder(&md, 0.0f, log2Max);
    // ySdr 1 makes the gain the probed value: floats from below 1 to above the maximum.
    std::vector<float> sdr, hdr;
    // For a boost of 300/203, about 1.478, the sweep ends near 1.493, so both ends of the boost
    // range are crossed.
    for (uint32_t b = bitsOf(0.99f); b <= bitsOf(md.maxContentBoost * 1.01f); b += kSweepStride) {
        sdr.push_back(1.0f);
        hdr.push_back(floatOf(b));
    }
    // Real quotients, dark, zero and negative SDR values, overflowing quotients and NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1e30 / 1e-30 and 3 / 1e-40 both exceed the largest float, about 3.4e38, and 1e-40 is itself
    // subnormal. The pair 7, 7 gives exactly the minimum gain of 1. The pairs are appended to the
    // sweep, so they pass through the same call as ordinary values.
    const float pairs[][2] = {{3.5f, 6.75f}, {0.0f, 5.0f}, {-1.0f, 3.0f}, {203.0f, 1.0f}, {1e-30f, 1e30f},
                              {1.0f, nan},   {nan, 2.0f},  {2.0f, -4.0f}, {1e-40f, 3.0f}, {7.0f, 7.0f}};
    for (const auto& p : pairs) {
        sdr.push_back(p[0]);
        hdr.push_back(p[1]);
    }
    std::vector<uint8_t> out(sdr.size());
    encodeGainArray(encoder, sdr.data(), hdr.data(), out.data(), out.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != ultrahdr::encodeGain(sdr[i], hdr[i], &md, 0.0f, log2Max) && ++mismatches < 5)
            ADD_FAILURE() << "ySdr " << sdr[i] << " yHdr " << hdr[i];
    EXPECT_EQ(0u, mismatches);
}

TEST_P(LanesOnTarget, GainEncodingWithoutBoostRangeIsTheLibrarys) {
    // A content boost of 1 (the linear transfer) leaves no thresholds: every lane asks the library.
    ultrahdr::ultrahdr_metadata_struct md{};
    md.maxContentBoost = 1.0f;
    md.minContentBoost = 1.0f;
    const GainEncoder encoder(&md, 0.0f, 0.0f);
    const std::vector<float> sdr = {2.0f, 0.0f, 1.0f, 5.0f, 3.0f}, hdr = {9.0f, 1.0f, 1.0f, 1.0f, 3.0f};
    // A lane that was not written would keep 0xA5 instead of the library's code.
    std::vector<uint8_t> out(sdr.size(), 0xA5);
    encodeGainArray(encoder, sdr.data(), hdr.data(), out.data(), out.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(ultrahdr::encodeGain(sdr[i], hdr[i], &md, 0.0f, 0.0f), out[i]);
}

std::string targetName(int64_t target) { return hwy::TargetName(target); }

// The list holds the targets that the CPU supports and the build contains, so the number of tests
// differs between machines.
INSTANTIATE_TEST_SUITE_P(Targets, LanesOnTarget, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const auto& info) { return targetName(info.param); });

INSTANTIATE_TEST_SUITE_P(Targets, GainEncodingOnTarget,
                         ::testing::Combine(::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                                            ::testing::Values(300.0f / 203.0f, 1000.0f / 203.0f, 10000.0f / 203.0f)),
                         [](const auto& info) {
                             // The float product can land just under the whole number, so 0.5 is
                             // added before truncation: 300/203 becomes the suffix _boost300.
                             return targetName(std::get<0>(info.param)) + "_boost" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param) * 203.0f + 0.5f));
                         });

// The lanes compute each sample's value instead of gathering it when the arithmetic gives every
// entry of the samplers' tables; the samplers themselves are the reference here.
TEST(LaneCodeForms, ReproduceTheSamplersForEveryCode) {
    for (int range : {-1, 0, 1}) {
        for (int fullrange : {0, 1}) {
            // A 2 x 2 image needs four luma samples and one chroma pair; eight leaves two spare.
            std::vector<uint8_t> sdrPlane(8, 0);
            std::vector<uint16_t> hdrPlane(8, 0);
            jpegr_uncompressed_struct sdr{}, hdr{};
            sdr.data = sdrPlane.data();
            sdr.width = sdr.height = 2;
            sdr.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
            // Takes over size and gamut; the plane pointers are then replaced, since the HDR
            // samples are 16 bits wide.
            hdr = sdr;
            hdr.data = hdrPlane.data();
            hdr.chroma_data = hdrPlane.data() + 4;
            hdr.chroma_stride = 2;
            hdr.colorRange = static_cast<ultrahdr::ultrahdr_color_range>(range);
            ultrahdr::ultrahdr_metadata_struct md{};
            md.minContentBoost = 1.0f;
            md.maxContentBoost = 300.0f / 203.0f;
            const GainEncoder encoder(&md, 0.0f, std::log2f(md.maxContentBoost));
            // The context holds the addresses of sdr, hdr and encoder, so they are declared before
            // the kernel and outlive it in each pass.
            KernelContext context;
            context.sdr = &sdr;
            context.hdr = &hdr;
            context.fullRange = fullrange != 0;
            context.sdrYuvToRgb = ultrahdr::p3YuvToRgb;
            context.hdrYuvToRgb = ultrahdr::p3YuvToRgb;
            context.gamutConversion = ultrahdr::identityConversion;
            context.luminance = ultrahdr::p3Luminance;
            context.encoder = &encoder;
            const GainMapKernel kernel(context);
            const LaneRowParams& p = kernel.laneParams();
            EXPECT_TRUE(p.codesByArithmetic) << "range " << range << " fullrange " << fullrange;
            // And the forms against the pixel functions directly, code by code.
            for (int code = 0; code < 1024; ++code) {
                // P010 keeps its ten bits at the top of the word: code 1 becomes 0x0040 and 1023
                // becomes 0xFFC0.
                const uint16_t word = static_cast<uint16_t>(code << 6);
                uint16_t luma[4] = {word, word, word, word}, chroma[2] = {word, word};
                jpegr_uncompressed_struct one = hdr;
                one.data = luma;
                one.chroma_data = chroma;
                // The fullrange flag decides which sampler is the reference. Both chroma words
                // hold the same code, and the u result is the one compared with the chroma form.
                const ultrahdr::Color c =
                    fullrange ? math::getP010Pixel(&one, 0, 0) : ultrahdr::getP010Pixel(&one, 0, 0);
                ASSERT_EQ(bitsOf(c.y), bitsOf(p.hdrLumaForm.of(code))) << code;
                ASSERT_EQ(bitsOf(c.u), bitsOf(p.hdrChromaForm.of(code))) << code;
            }
            for (int code = 0; code < 256; ++code) {
                uint8_t luma[4] = {static_cast<uint8_t>(code), 0, 0, 0};
                uint8_t chroma[2] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code)};
                jpegr_uncompressed_struct one = sdr;
                one.data = luma;
                one.chroma_data = chroma;
                one.chroma_stride = 2;
                // The 8-bit reference is the same sampler for both values of fullrange. Pixel (0,
                // 0) takes its luma from the first byte, so the other three can stay 0.
                const ultrahdr::Color c = math::getYuv420Pixel(&one, 0, 0);
                ASSERT_EQ(bitsOf(c.y), bitsOf(p.sdrLumaForm.of(code))) << code;
                ASSERT_EQ(bitsOf(c.v), bitsOf(p.sdrChromaForm.of(code))) << code;
            }
        }
    }
}

}  // namespace
