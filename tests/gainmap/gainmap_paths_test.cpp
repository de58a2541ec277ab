// The linear-YUV, MaxRGB and RAW paths: their pixel rules as tables, the fatal stop on inputs they
// cannot use, their metadata, and the side paths of policy bit 8.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GainMapPathKernels.h"
#include "GainMapPluginHarness.h"
#include "debug_testing.h"
#include "pluginutils_testing.h"

namespace {

using namespace gainmap_test;
using namespace vualgo2::gainmap;
using pelta::test::ScopedProperty;
using pelta::test::TestImage;

// ---- Pixel rules --------------------------------------------------------------------------------

TEST(MaxRgbOffset, ChromaPairsGiveTheirOffsets) {
    // The offset is not symmetric around 128: U at 0 alone lowers luma by 9, V at 0 alone raises
    // it by 31, and both together give the sum, 22.
    struct {
        uint8_t u, v;
        int offset;
    } cases[] = {{128, 128, 0}, {128, 255, 103}, {0, 128, -9}, {255, 128, 142}, {128, 0, 31}, {0, 0, 22}};
    for (const auto& c : cases) EXPECT_EQ(c.offset, maxRgbOffset(c.u, c.v)) << int(c.u) << "," << int(c.v);
}

// All 65536 byte pairs are compared, so the form without branches may be rewritten freely as long
// as this test holds.
TEST(MaxRgbOffset, BranchFreeFormEqualsTheRuleForEveryPair) {
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(maxRgbOffsetReference(static_cast<uint8_t>(u), static_cast<uint8_t>(v)),
                      maxRgbOffsetOf(static_cast<unsigned>(u), static_cast<unsigned>(v)))
                << u << "," << v;
}

TEST(MaxRgbMap, SameSizeMovesLumaAndSwapsChromaByFormat) {
    // One 2 x 2 block: luma 200, 100, 5, 128; chroma bytes (128, 255).
    std::vector<uint8_t> luma = {200, 100, 5, 128};
    std::vector<uint8_t> chroma = {128, 255};
    PlaneView<uint8_t> in{luma.data(), 2, 2, 2};
    std::vector<uint8_t> map(4, 0);
    MapView out{map.data(), 2, 2, 2};
    // The pair's offset is added to all four luma samples and the sum is clamped: 200 + 103 is cut
    // to 255, while 5 + 103 gives 108.
    maxRgbMap(in, chroma.data(), 2, /*uFirst=*/true, out);  // U 128, V 255: +103
    EXPECT_EQ((std::vector<uint8_t>{255, 203, 108, 231}), map);
    // The same two bytes read in the other order give a different offset, so 5 becomes 147 and 128
    // + 142 is cut to 255.
    maxRgbMap(in, chroma.data(), 2, /*uFirst=*/false, out);  // V 128, U 255: +142
    EXPECT_EQ((std::vector<uint8_t>{255, 242, 147, 255}), map);
    std::vector<uint8_t> darkChroma = {0, 128};
    // A negative offset clamps at the lower end as well: 5 - 9 becomes 0 and does not wrap to 252.
    maxRgbMap(in, darkChroma.data(), 2, true, out);  // -9
    EXPECT_EQ((std::vector<uint8_t>{191, 91, 0, 119}), map);
}

TEST(MaxRgbMap, ScaledMapTakesNeighbouringColumnsAndSteppedRows) {
    // 8 x 4 input, 4 x 2 map: s = 2. Grey chroma, so the map shows the source positions.
    std::vector<uint8_t> luma(8 * 4), chroma(8 * 2, 128);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i);
    PlaneView<uint8_t> in{luma.data(), 8, 8, 4};
    std::vector<uint8_t> map(4 * 2, 0xEE);
    MapView out{map.data(), 4, 4, 2};
    // Map columns are filled in pairs from adjacent source columns, and the pairs are 2 * s = 4
    // columns apart: 0, 1, then 4, 5. Map row 1 comes from source row 2, which starts at 16.
    maxRgbMap(in, chroma.data(), 8, true, out);
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 4, 5, 16, 17, 20, 21}), map);
}

TEST(MaxRgbMap, OddWidthsAndOversizedMapsStayInside) {
    // 3 x 2 input same size: the last column has no partner and is not written twice.
    std::vector<uint8_t> luma = {10, 20, 30, 40, 50, 60};
    std::vector<uint8_t> chroma = {128, 128, 128};
    PlaneView<uint8_t> in{luma.data(), 3, 3, 2};
    // The extra seventh byte is a guard: it must still be 0xEE after the call, or the odd last
    // column wrote past the map.
    std::vector<uint8_t> map(3 * 2 + 1, 0xEE);
    MapView out{map.data(), 3, 3, 2};
    maxRgbMap(in, chroma.data(), 3, true, out);
    EXPECT_EQ((std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 0xEE}), map);
    // A map wider and taller than the input: s = 0, every position reads the first pixel.
    std::vector<uint8_t> big(8 * 5, 0);
    // With s = 0 an even map column takes luma 10 and an odd one takes its right neighbour 20, as
    // columns 6 and 7 show. Row 4 still reads source row 0.
    maxRgbMap(in, chroma.data(), 3, true, MapView{big.data(), 8, 8, 5});
    EXPECT_EQ(10, big[6]);
    EXPECT_EQ(20, big[7]);
    EXPECT_EQ(20, big[8 * 4 + 1]);
}

TEST(BoxAverage, TruncatedMeansAndHighBytes) {
    // The sum is 45, and 45 / 4 = 11.25 is cut to 11.
    std::vector<uint8_t> luma8 = {10, 11, 12, 12};
    std::vector<uint8_t> map(1, 0);
    boxAverageLuma(PlaneView<uint8_t>{luma8.data(), 2, 2, 2}, MapView{map.data(), 1, 1, 1}, 2, 0);
    EXPECT_EQ(11, map[0]);
    // Four samples of 0xFFC0 add up to 262080, so the sum needs more than 16 bits. The last
    // argument, 8, shifts the mean down to its high byte, 0xFF.
    std::vector<uint16_t> luma16(4, 0xFFC0);
    boxAverageLuma(PlaneView<uint16_t>{luma16.data(), 2, 2, 2}, MapView{map.data(), 1, 1, 1}, 2, 8);
    EXPECT_EQ(255, map[0]);
    // A 3 x 3 input at factor 2 gives a 2 x 2 map whose last boxes repeat the edge samples.
    std::vector<uint8_t> odd = {0, 4, 8, 12, 16, 20, 24, 28, 32};
    std::vector<uint8_t> out(4, 0);
    boxAverageLuma(PlaneView<uint8_t>{odd.data(), 3, 3, 3}, MapView{out.data(), 2, 2, 2}, 2, 0);
    EXPECT_EQ((std::vector<uint8_t>{8, 14, 26, 32}), out);
}

TEST(RawQuads, LuminanceAndLogCurve) {
    // 1024 is the zero level, and samples below it do not pull the result under 0, as the quad
    // with 900 and 0 shows. The arrangement decides which position carries which weight: a bright
    // first sample gives 27 under arrangement 0 and 71 under arrangement 3.
    struct {
        uint16_t p[4];
        int arrangement;
        unsigned luminance;
    } cases[] = {{{5120, 5120, 5120, 5120}, 0, 64}, {{5120, 5120, 5120, 5120}, 3, 64}, {{1024, 900, 0, 1024}, 1, 0},
                 {{16383, 1024, 1024, 1024}, 0, 27},  {{1024, 1024, 1024, 16383}, 3, 27}, {{16383, 1024, 1024, 1024}, 3, 71},
                 {{1024, 16383, 1024, 1024}, 1, 27},  {{1024, 1024, 16383, 1024}, 2, 27}};
    for (const auto& c : cases)
        EXPECT_EQ(c.luminance, rawQuadLuminance(c.p[0], c.p[1], c.p[2], c.p[3], c.arrangement)) << c.p[0];
    // Doubling the luminance from 64 to 128 adds 64 to the output. Zero is tested on its own
    // because a plain logarithm has no value there.
    EXPECT_EQ(110, rawLogValue(64));
    EXPECT_EQ(174, rawLogValue(128));
    EXPECT_EQ(0, rawLogValue(0));
    EXPECT_GE(rawLogValue(255), 254);
}

// ---- Paths through the plugin ------------------------------------------------------------------

std::vector<uint8_t> recordOf(TestImage& out) {
    // An absent entry has a count of 0 and becomes an empty vector, which the failure tests use to
    // show that no record was written.
    camera_metadata_entry_t e = out.metadata().find("com.korvan.ultraHDR.metadata");
    return e.count ? std::vector<uint8_t>(e.data.u8, e.data.u8 + e.count) : std::vector<uint8_t>();
}

// The record is 32 bytes: the text 1.0 with its terminator in the first four, then seven floats.
// The boost appears twice, as the first and the last float. The size is asserted first, because
// the reads below depend on it.
void expectFixedRecord(TestImage& out, float boost) {
    std::vector<uint8_t> r = recordOf(out);
    ASSERT_EQ(32u, r.size());
    EXPECT_STREQ("1.0", reinterpret_cast<const char*>(r.data()));
    float f[7];
    // Copied out with memcpy because the byte vector must not be read through a float pointer.
    std::memcpy(f, r.data() + 4, sizeof f);
    const float want[7] = {boost, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, boost};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(want[i], f[i]) << i;
}

bool fatalReported() {
    // The fatal stop counts as seen when the log line is there, one issue report was filed and
    // offline loggers 0 and 1 were each stopped once. The counts must be exactly 1, so a test that
    // loops over several cases has to reset the observations before each of them.
    return !pelta::test::logLinesWith("Fatal error occurred and abort() was triggered").empty() &&
           pelta::debug::issueReports().size() == 1 && pelta::debug::offlineLoggerStops(0) == 1 &&
           pelta::debug::offlineLoggerStops(1) == 1;
}

class GainMapPathsTest : public ::testing::Test {
protected:
    // The observations are shared between tests, so each test starts from a reset; otherwise log
    // lines and reports of an earlier one could satisfy or break its checks.
    void SetUp() override { pelta::test::resetObservations(); }
};

TEST_F(GainMapPathsTest, LinearP010SameSizeGivesHighBytes) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    TestImage in(vualgo2::kFormatP010, 40, 20), out(vualgo2::kFormatY8, 40, 20, 64);
    auto* words = reinterpret_cast<uint16_t*>(in.plane(0));
    // The ten-bit code sits in the top bits, and the cast discards what overflows the word. Sample
    // 1 is 37 << 6 = 0x0940, so its map byte is 9.
    for (size_t i = 0; i < 40 * 20; ++i) words[i] = static_cast<uint16_t>((i * 37) << 6);
    // The inputs go in the order SDR, HDR, linear, RAW, followed by the output. Which of them are
    // null tells the plugin what it has to work with; here it is the linear image alone.
    auto request = makeRequest(nullptr, nullptr, &in, nullptr, &out);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    for (size_t y = 0; y < 20; ++y)
        for (size_t x = 0; x < 40; ++x) ASSERT_EQ(words[y * 40 + x] >> 8, out.plane(0)[y * 64 + x]) << x << "," << y;
    expectFixedRecord(out, 5.0f);
}

TEST_F(GainMapPathsTest, Linear8BitBoxAverageAndSuperHdFactor) {
    // With this property at 0 an 8-bit linear input is box-averaged instead of going through the
    // MaxRGB rule.
    ScopedProperty maxRgb("persist.vendor.camera.algoengine.gainmap.maxRGB", "0");
    // The property is in hundredths: 250 must appear in the record as a boost of 2.5.
    ScopedProperty boost("persist.vendor.camera.gainmap.maxHdrBoost", "250");
    struct Case {
        uint32_t mode, outW, outH;
        bool ok;
        unsigned d;
    } cases[] = {{0, 48, 32, true, 2}, {0x9007, 24, 16, true, 4}, {0x9007, 48, 32, false, 4}};
    for (const Case& c : cases) {
        pelta::test::resetObservations();
        PluginUnderTest t(0, c.mode);
        ASSERT_TRUE(t.library.ok());
        TestImage in(vualgo2::kFormatYuv420, 96, 64), out(vualgo2::kFormatY8, c.outW, c.outH, 64);
        for (size_t i = 0; i < 96 * 64; ++i) in.plane(0)[i] = static_cast<uint8_t>(i * 7 + i / 96);
        std::memset(out.memory().data(), 0xEE, out.memory().size());
        auto request = makeRequest(nullptr, nullptr, &in, nullptr, &out);
        const int status = t.plugin->processRequest(&request);
        if (!c.ok) {
            EXPECT_NE(0, status);
            // The message shows input against output width, then the heights, then the factor the
            // mode required.
            EXPECT_TRUE(pelta::test::logContains("invalid param: 96/48,64/32,scale=4"));
            EXPECT_TRUE(fatalReported());
            EXPECT_TRUE(recordOf(out).empty());
            continue;
        }
        ASSERT_EQ(0, status);
        for (size_t k = 0; k < c.outH; ++k)
            for (size_t l = 0; l < c.outW; ++l) {
                // The reference adds the d x d block directly and truncates the mean. Input rows
                // are 96 bytes apart and output rows 64, so the two strides must not be mixed.
                unsigned sum = 0;
                for (unsigned i = 0; i < c.d; ++i)
                    for (unsigned j = 0; j < c.d; ++j) sum += in.plane(0)[(k * c.d + i) * 96 + l * c.d + j];
                ASSERT_EQ(sum / (c.d * c.d), out.plane(0)[k * 64 + l]) << l << "," << k;
            }
        expectFixedRecord(out, 2.5f);
    }
}

TEST_F(GainMapPathsTest, UnusableLinearInputsEndInTheFatalStop) {
    // The last case fails on size alone: half of 96 is 48, and 40 columns match neither that nor
    // the full width.
    struct Case {
        const char* name;
        const char* maxRgb;
        uint32_t format;
        uint32_t outW, outH;
    } cases[] = {{"same size, unsupported format", "0", 0x20, 96, 64},
                 {"MaxRGB of an unsupported format", "1", 0x20, 48, 32},
                 {"P010 map of the wrong size", "1", vualgo2::kFormatP010, 40, 32}};
    for (const Case& c : cases) {
        pelta::test::resetObservations();
        ScopedProperty maxRgb("persist.vendor.camera.algoengine.gainmap.maxRGB", c.maxRgb);
        PluginUnderTest t;
        ASSERT_TRUE(t.library.ok());
        TestImage in(c.format, 96, 64), out(vualgo2::kFormatY8, c.outW, c.outH, 64);
        // The fill makes a partly written map visible: after a refused request the whole output
        // buffer must still hold 0xEE.
        std::memset(out.memory().data(), 0xEE, out.memory().size());
        auto request = makeRequest(nullptr, nullptr, &in, nullptr, &out);
        EXPECT_NE(0, t.plugin->processRequest(&request)) << c.name;
        EXPECT_TRUE(fatalReported()) << c.name;
        EXPECT_TRUE(out.metadata().isEmpty()) << c.name;
        for (uint8_t b : out.memory()) ASSERT_EQ(0xEE, b) << c.name;
    }
}

TEST_F(GainMapPathsTest, MaxRgbPathUsesTheChromaOrderOfTheFormat) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    std::vector<uint8_t> maps[2];
    const uint32_t formats[2] = {vualgo2::kFormatYuv420, vualgo2::kFormatNv21};
    for (int f = 0; f < 2; ++f) {
        TestImage in(formats[f], 32, 16), out(vualgo2::kFormatY8, 32, 16, 64);
        for (size_t i = 0; i < 32 * 16; ++i) in.plane(0)[i] = static_cast<uint8_t>(60 + i % 100);
        // Both formats get identical bytes, 40 then 250 in each pair, so any difference between
        // the two maps comes from how the format orders U and V.
        for (size_t i = 0; i < 32 * 8; ++i) in.plane(1)[i] = static_cast<uint8_t>(i % 2 ? 250 : 40);
        auto request = makeRequest(nullptr, nullptr, &in, nullptr, &out);
        ASSERT_EQ(0, t.plugin->processRequest(&request));
        maps[f].assign(out.plane(0), out.plane(0) + 64 * 16);
        // Pairs (40, 250): U 40, V 250 for format 35; U 250, V 40 for format 17.
        const int delta = f == 0 ? maxRgbOffset(40, 250) : maxRgbOffset(250, 40);
        // The first luma sample is 60, so the expected byte is 60 plus the offset, capped at 255.
        EXPECT_EQ(std::min(255, 60 + delta), out.plane(0)[0]);
        expectFixedRecord(out, 5.0f);
    }
    // Guards against a path that ignores the format and applies one chroma order to both.
    EXPECT_NE(maps[0], maps[1]);
    EXPECT_TRUE(pelta::test::logContains("processMaxRGB, spend "));
}

struct RawScene {
    RawScene(uint32_t w, uint32_t h) : image(vualgo2::kFormatRaw16, w, h) {
        auto* s = reinterpret_cast<uint16_t*>(image.plane(0));
        // Samples run from 1024 to 16023, so none falls below the zero level of the luminance rule
        // and all fit 14 bits.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) s[y * w + x] = static_cast<uint16_t>(1024 + ((x * 97 + y * 31) % 15000));
    }
    // Gives the map value for the quad whose top left sample is column c, row r. The caller must
    // keep c + 1 and r + 1 inside the image. It uses the same two pixel rules that the tables
    // above pin down, so the tests built on it check geometry and arrangement, not the curve.
    uint8_t expected(uint32_t c, uint32_t r, int arrangement) {
        auto* s = reinterpret_cast<uint16_t*>(image.plane(0));
        const uint32_t w = image.params.width;
        return rawLogValue(rawQuadLuminance(s[r * w + c], s[r * w + c + 1], s[(r + 1) * w + c],
                                            s[(r + 1) * w + c + 1], arrangement));
    }
    TestImage image;
};

TEST_F(GainMapPathsTest, RawPathMapsTheCropRegion) {
    // A missing pattern entry and the out-of-range value 9 must both fall back to arrangement 0.
    struct Case {
        bool pattern;
        int32_t arrangement;
        int expectArrangement;
    } cases[] = {{true, 3, 3}, {true, 1, 1}, {false, 0, 0}, {true, 9, 0}};
    for (const Case& c : cases) {
        pelta::test::resetObservations();
        PluginUnderTest t;
        ASSERT_TRUE(t.library.ok());
        RawScene raw(64, 40);
        // The region is left, top, width, height. Its odd origin (5, 3) is rounded down to (4, 2),
        // so that quads start on an even row and column and the arrangement stays valid.
        pelta::test::setI32(raw.image.metadata(), "korvan.snapshot.cropRegion", {5, 3, 40, 30});
        if (c.pattern) pelta::test::setI32(raw.image.metadata(), "com.qti.sensorbps.bayer_pattern", {c.arrangement});
        TestImage out(vualgo2::kFormatY8, 20, 16, 64);
        std::memset(out.memory().data(), 0xEE, out.memory().size());
        auto request = makeRequest(nullptr, nullptr, nullptr, &raw.image, &out);
        ASSERT_EQ(0, t.plugin->processRequest(&request));
        EXPECT_TRUE(pelta::test::logContains("cropRegion [5 3 40 30]"));
        // The message belongs to the missing entry alone; the unusable value 9 falls back without
        // it.
        EXPECT_EQ(!c.pattern, pelta::test::logContains("get com.qti.sensorbps.bayer_pattern fail!"));
        // Quads start at (4, 2); 20 x 15 quads of the 40 x 30 region.
        for (uint32_t k = 0; k < 15; ++k)
            for (uint32_t l = 0; l < 20; ++l)
                ASSERT_EQ(raw.expected(4 + 2 * l, 2 + 2 * k, c.expectArrangement), out.plane(0)[k * 64 + l]) << l << "," << k;
        // The region yields 15 quad rows while the map has 16, so the last row keeps the fill.
        EXPECT_EQ(0xEE, out.plane(0)[15 * 64]) << "no quad row beyond the region";
        EXPECT_EQ(0xEE, out.plane(0)[20]) << "no column beyond the map width";
        expectFixedRecord(out, 5.0f);
    }
}

TEST_F(GainMapPathsTest, RawCropOutsideTheImageStaysInside) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    RawScene raw(32, 20);
    // The region starts left of the image and reaches past its right and bottom edges; quads
    // outside the image have to be skipped without shifting the others.
    pelta::test::setI32(raw.image.metadata(), "korvan.snapshot.cropRegion", {-6, 10, 100, 100});
    TestImage out(vualgo2::kFormatY8, 16, 10, 16);
    auto request = makeRequest(nullptr, nullptr, nullptr, &raw.image, &out);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    // Quad (0, 10) is map (3, 0): (0 - -6) / 2 = 3.
    EXPECT_EQ(raw.expected(0, 10, 0), out.plane(0)[3]);
    // Quad (14, 18) lands at column (14 + 6) / 2 = 10 and row (18 - 10) / 2 = 4.
    EXPECT_EQ(raw.expected(14, 18, 0), out.plane(0)[4 * 16 + 10]);
}

TEST_F(GainMapPathsTest, RawInSuperHdModeMapsWithTheOutputsFactor) {
    // The output of a super-HD capture is sized with factor 4; the map follows it, so the whole
    // crop region lands inside the buffer. Each map pixel keeps the last quad of its 4 x 4 block.
    PluginUnderTest t(0, 0x9007);
    ASSERT_TRUE(t.library.ok());
    RawScene raw(32, 16);
    pelta::test::setI32(raw.image.metadata(), "korvan.snapshot.cropRegion", {0, 0, 32, 16});
    TestImage out(vualgo2::kFormatY8, 8, 4, 8);
    auto request = makeRequest(nullptr, nullptr, nullptr, &raw.image, &out);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    // Exactly 8 x 4 bytes: the buffer has no spare room, so a map laid out with factor 2 would not
    // fit.
    ASSERT_EQ(32u, out.memory().size());
    // Quads start at offsets 0 and 2 inside a block, so the one at (2, 2) is written last. Map
    // pixel (7, 3) keeps the quad at (30, 14), which ends on the image's last column and row.
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t l = 0; l < 8; ++l)
            EXPECT_EQ(raw.expected(4 * l + 2, 4 * k + 2, 0), out.plane(0)[k * 8 + l]) << l << "," << k;
}

TEST_F(GainMapPathsTest, RawWithoutCropRegionEndsInTheFatalStop) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    // An absent entry and one with three values instead of four are treated alike: both count as a
    // failed lookup.
    for (std::vector<int32_t> crop : {std::vector<int32_t>{}, std::vector<int32_t>{0, 0, 8}}) {
        pelta::test::resetObservations();
        RawScene raw(32, 20);
        if (!crop.empty()) pelta::test::setI32(raw.image.metadata(), "korvan.snapshot.cropRegion", crop);
        TestImage out(vualgo2::kFormatY8, 16, 10, 16);
        auto request = makeRequest(nullptr, nullptr, nullptr, &raw.image, &out);
        EXPECT_NE(0, t.plugin->processRequest(&request));
        EXPECT_TRUE(pelta::test::logContains("get korvan.snapshot.cropRegion fail!"));
        EXPECT_TRUE(fatalReported());
        EXPECT_TRUE(out.metadata().isEmpty());
    }
}

// The RAW path reads rows `width` samples apart. A host that states no buffer size but lays the
// rows out tighter (a stride below a row's bytes) describes less memory than that: the request
// ends in the fatal stop instead of reading past the plane, as does a plane described by neither a
// stride nor a size. Rows laid out at least that wide run.
TEST_F(GainMapPathsTest, RawRowsBeyondTheDescribedPlaneEndInTheFatalStop) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    struct Case {
        uint32_t stride;  // bytes
        bool runs;
    };
    // A row of 87 samples takes 174 bytes, so 256 rows need 44544. Stride 128 describes just 32768
    // bytes and is refused; 174 fits exactly and 256 leaves room to spare.
    for (const Case c : {Case{128, false}, Case{174, true}, Case{256, true}, Case{0, false}}) {
        pelta::test::resetObservations();
        // For the case with stride 0 the image is still built with real rows of 174 bytes. The
        // parameters are overwritten afterwards, so what changes is the description the plugin
        // receives.
        TestImage raw(vualgo2::kFormatRaw16, 87, 256, c.stride == 0 ? 174 : c.stride, 256);
        raw.params.bufferSize = 0;  // no size stated: the stride and scanline describe the plane
        raw.params.stride = c.stride;  // 0: nothing describes the plane's memory
        pelta::test::setI32(raw.metadata(), "korvan.snapshot.cropRegion", {0, 0, 87, 256});
        TestImage out(vualgo2::kFormatY8, 44, 128, 44);
        auto request = makeRequest(nullptr, nullptr, nullptr, &raw, &out);
        if (c.runs) {
            EXPECT_EQ(0, t.plugin->processRequest(&request)) << c.stride;
            // The successful runs are also checked for the absence of a stop, so that a report
            // filed beside a status of 0 would be noticed.
            EXPECT_FALSE(fatalReported()) << c.stride;
        } else {
            EXPECT_NE(0, t.plugin->processRequest(&request)) << c.stride;
            EXPECT_TRUE(pelta::test::logContains("does not fit its")) << c.stride;
            EXPECT_TRUE(fatalReported()) << c.stride;
            EXPECT_TRUE(out.metadata().isEmpty()) << c.stride;
        }
    }
}

TEST_F(GainMapPathsTest, SidePathsRunBesideTheChosenOneAndAppearAsDumps) {
    // 258 is 0x100 plus 2, and the 0x100 is bit 8, which adds the side paths.
    ScopedProperty policy("persist.vendor.camera.algoengine.gainmap.policy", "258");  // 0x102
    ScopedProperty dump("persist.vendor.camera.algoengine.gainmap.dump", "1");
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    ImagePair pair = makeScene(96, 64, 3);
    TestImage sdr(vualgo2::kFormatYuv420, 96, 64), hdr(vualgo2::kFormatP010, 96, 64);
    fillSdr(sdr, pair);
    fillP010(hdr, pair);
    TestImage linear(vualgo2::kFormatP010, 96, 64);
    auto* words = reinterpret_cast<uint16_t*>(linear.plane(0));
    // The value depends on the column alone and peaks at 950, inside ten bits, so the expected
    // means are easy to derive.
    for (size_t i = 0; i < 96 * 64; ++i) words[i] = static_cast<uint16_t>(((i % 96) * 10) << 6);
    RawScene raw(96, 64);
    pelta::test::setI32(raw.image.metadata(), "korvan.snapshot.cropRegion", {0, 0, 96, 64});
    TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    auto request = makeRequest(&sdr, &hdr, &linear, &raw.image, &out);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    // The output holds the linear-YUV map: 2 x 2 means of the luma words, high bytes.
    for (size_t l = 0; l < 48; ++l) {
        // For l = 1 the words are 1280 and 1920 in both rows; their mean 1600 has the high byte 6.
        unsigned sum = words[2 * l] + words[2 * l + 1] + words[96 + 2 * l] + words[96 + 2 * l + 1];
        ASSERT_EQ((sum / 4) >> 8, out.plane(0)[l]) << l;
    }
    std::vector<std::string> names;
    for (const auto& d : pelta::pluginutils::dumps()) names.push_back(d.name);
    // The order is part of the check: the four inputs, then the output, then the side maps. The
    // side maps are looked for among the dumps because the output buffer holds the linear map.
    const std::vector<std::string> want = {"gainmap_in_yuv420_96x64",  "gainmap_in_p010_96x64",
                                           "gainmap_in_LinearYuv_96x64", "gainmap_in_raw_96x64",
                                           "gainmap_out_48x32",        "gainmap_out_HDR_div_SDR_48x32",
                                           "gainmap_out_Raw_48x32"};
    EXPECT_EQ(want, names);
}

TEST_F(GainMapPathsTest, InvalidInputStillDumpsWhatIsThere) {
    ScopedProperty dump("persist.vendor.camera.algoengine.gainmap.dump", "1");
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    TestImage sdr(vualgo2::kFormatYuv420, 96, 64), out(vualgo2::kFormatY8, 48, 32, 64);
    // An SDR image without its HDR partner is no usable input, so the request has to return 1, yet
    // the SDR image and the output buffer must still be dumped.
    auto request = makeRequest(&sdr, nullptr, nullptr, nullptr, &out);
    EXPECT_EQ(1, t.plugin->processRequest(&request));
    std::vector<std::string> names;
    for (const auto& d : pelta::pluginutils::dumps()) names.push_back(d.name);
    EXPECT_EQ((std::vector<std::string>{"gainmap_in_yuv420_96x64", "gainmap_out_48x32"}), names);
}

}  // namespace
