// The plugin flow: path choice, policy bits, output format, publishing of the metadata record and
// the residual gain, the ratio adapter's copy (upside down, narrow and short outputs) and refusals.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GainMapLiteral.h"
#include "GainMapMetadataRecord.h"
#include "GainMapPathChoice.h"
#include "GainMapPluginHarness.h"
#include "debug_testing.h"
#include "ultraHdrGainmap.h"

namespace {

using namespace gainmap_test;
using namespace vualgo2::gainmap;
using pelta::test::ScopedProperty;
using pelta::test::TestImage;

// ---- Path table -------------------------------------------------------------------------------

struct PathCase {
    // Becomes the suffix of the generated test name, so each row needs a different one made of
    // letters, digits and underscores; gtest rejects duplicates and other characters.
    const char* name;
    bool sdr, p010, linear, raw;
    // The low values rank the paths: with SDR, P010 and linear YUV present, 1 picks P010 and 2
    // picks linear YUV. Bit 0x100 asks for side slots as well: SDR and P010 with 2 fill just Main,
    // with 0x102 they also hand out Side1 and Side2.
    int policy;
    GainMapPath path;
    // Slots expected for the ratio, linear and raw generators. The chosen path holds Main; a side
    // slot can be given out even when that generator has no input, as the sdr_p010_sides row
    // shows.
    Slot ratio, linearSlot, rawSlot;
};

class PathTable : public ::testing::TestWithParam<PathCase> {};

// Calls choosePath directly, without loading the plugin, so a failure here points at the choice
// itself and not at request handling.
TEST_P(PathTable, ChoosesPathAndSlots) {
    const PathCase& c = GetParam();
    InputPresence in;
    in.sdr = c.sdr;
    in.p010 = c.p010;
    in.linearYuv = c.linear;
    in.raw = c.raw;
    PathChoice got = choosePath(in, c.policy);
    EXPECT_EQ(c.path, got.path);
    EXPECT_EQ(c.ratio, got.ratio);
    EXPECT_EQ(c.linearSlot, got.linear);
    EXPECT_EQ(c.rawSlot, got.raw);
}

using P = GainMapPath;
using S = Slot;
// The rows pin how presence and preference interact. A lone usable input wins whatever the policy
// prefers: P010 with SDR is taken under policy 3, raw alone under policy 1. With several inputs
// the preferred one must be usable, or the result is None: raw plus linear under 0x101 does not
// fall back. P010 needs SDR, yet its bare presence still counts as competition, so P010 and raw
// without SDR under policy 1 also give None.
INSTANTIATE_TEST_SUITE_P(
    Combinations, PathTable,
    ::testing::Values(
        PathCase{"sdr_p010_default", true, true, false, false, 2, P::P010, S::Main, S::Empty, S::Empty},
        PathCase{"sdr_p010_policy3", true, true, false, false, 3, P::P010, S::Main, S::Empty, S::Empty},
        PathCase{"sdr_p010_sides", true, true, false, false, 0x102, P::P010, S::Main, S::Side1, S::Side2},
        PathCase{"three_inputs_default", true, true, true, false, 2, P::LinearYuv, S::Empty, S::Main, S::Empty},
        PathCase{"three_inputs_prefer_p010", true, true, true, false, 1, P::P010, S::Main, S::Empty, S::Empty},
        PathCase{"all_sides_prefer_linear", true, true, true, true, 0x102, P::LinearYuv, S::Side1, S::Main, S::Side2},
        PathCase{"all_sides_prefer_raw", true, true, true, true, 0x103, P::Raw, S::Side1, S::Side2, S::Main},
        PathCase{"all_prefer_nothing", true, true, true, true, 0x104, P::None, S::Empty, S::Empty, S::Empty},
        PathCase{"p010_without_sdr", false, true, false, false, 1, P::None, S::Empty, S::Empty, S::Empty},
        PathCase{"p010_and_raw_without_sdr_prefer_p010", false, true, false, true, 1, P::None, S::Empty, S::Empty,
                 S::Empty},
        PathCase{"sdr_only", true, false, false, false, 2, P::None, S::Empty, S::Empty, S::Empty},
        PathCase{"linear_only", false, false, true, false, 7, P::LinearYuv, S::Empty, S::Main, S::Empty},
        PathCase{"raw_only", false, false, false, true, 1, P::Raw, S::Empty, S::Empty, S::Main},
        PathCase{"raw_and_linear_prefer_raw", true, false, true, true, 3, P::Raw, S::Empty, S::Empty, S::Main},
        PathCase{"raw_and_linear_prefer_p010", true, false, true, true, 0x101, P::None, S::Empty, S::Empty,
                 S::Empty},
        PathCase{"ratio_on_linear_bit_ignored_by_choice", true, true, true, false, 0x201, P::P010, S::Main,
                 S::Empty, S::Empty}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Record and sizes -------------------------------------------------------------------------

TEST(MetadataRecord, VersionThenSevenLittleEndianFloats) {
    ultrahdr::ultrahdr_metadata_struct md{};
    md.version = "1.0";
    // Listed in the order the floats have in the record, so values[i] is expected at byte 4 + 4 *
    // i. They are all exactly representable in binary, which allows exact comparison.
    const float values[7] = {4.5f, 1.0f, 1.0f, 0.015625f, -2.0f, 1.0f, 4.5f};
    md.maxContentBoost = values[0];
    md.minContentBoost = values[1];
    md.gamma = values[2];
    md.offsetSdr = values[3];
    md.offsetHdr = values[4];
    md.hdrCapacityMin = values[5];
    md.hdrCapacityMax = values[6];
    MetadataRecord r = buildMetadataRecord(md);
    // Three characters and the terminating zero fill the four version bytes exactly.
    const uint8_t head[4] = {'1', '.', '0', 0};
    EXPECT_EQ(0, std::memcmp(head, r.data(), 4));
    // 4.5f = 0x40900000, stored low byte first.
    const uint8_t boost[4] = {0x00, 0x00, 0x90, 0x40};
    EXPECT_EQ(0, std::memcmp(boost, r.data() + 4, 4));
    // offsetHdr is float number 4, hence byte 4 + 4 * 4 = 20. -2.0f is 0xC0000000, so the sign and
    // exponent byte must come last.
    const uint8_t hdrOffset[4] = {0x00, 0x00, 0x00, 0xC0};
    EXPECT_EQ(0, std::memcmp(hdrOffset, r.data() + 20, 4));
    for (int i = 0; i < 7; ++i) {
        float f;
        // Copied with memcpy because the record is a byte array with no promise of float
        // alignment. Reading it back this way gives the right value on a little-endian host.
        std::memcpy(&f, r.data() + 4 + 4 * i, 4);
        EXPECT_EQ(values[i], f) << i;
    }
    // Five characters do not fit the field: the first three are kept and the fourth byte stays
    // zero, so a reader can still treat the version as a C string.
    md.version = "12.34";
    r = buildMetadataRecord(md);
    EXPECT_EQ(0, std::memcmp("12.", r.data(), 3));
    EXPECT_EQ(0, r[3]);
    // An empty version must leave four zero bytes, not remnants of an earlier one.
    md.version.clear();
    r = buildMetadataRecord(md);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0, r[i]);
}

// The quotient is rounded up first and then raised to the next even number. 4001 / 2 gives 2001
// and then 2002; 4002 / 4 gives 1000.5, then 1001, then 1002. Zero stays zero, and a scale of 1
// still makes an odd size even, 7 becoming 8.
TEST(OutputSize, EvenCeiling) {
    struct {
        uint32_t n, s, want;
    } cases[] = {{4000, 2, 2000}, {4001, 2, 2002}, {3000, 2, 1500}, {3001, 2, 1502}, {4000, 4, 1000},
                 {4002, 4, 1002}, {1, 2, 2},       {0, 2, 0},       {7, 1, 8},       {6, 1, 6}};
    for (const auto& c : cases) EXPECT_EQ(c.want, evenCeil(c.n, c.s)) << c.n << "/" << c.s;
}

// ---- Plugin through its library ---------------------------------------------------------------

struct Capture {
    // Both images are painted from the same generated pair, so the plugin and expectedMap work on
    // the same scene. A different seed gives a different scene, which tests use to tell two HDR
    // inputs apart.
    explicit Capture(uint32_t w = 96, uint32_t h = 64, uint32_t seed = 9)
        : pair(makeScene(w, h, seed)), sdr(vualgo2::kFormatYuv420, w, h), hdr(vualgo2::kFormatP010, w, h) {
        fillSdr(sdr, pair);
        fillP010(hdr, pair);
    }
    // Kept after painting because expectedMap computes the reference from these planes and not
    // from the TestImage buffers.
    ImagePair pair;
    TestImage sdr;
    TestImage hdr;
};

// The map the ratio path must produce for this pair with the settings now in the properties.
std::vector<uint8_t> expectedMap(ImagePair& pair, size_t* width, size_t* height, int transfer = 3) {
    // The map starts out empty; literalGainMap fills in its size and its pixel buffer.
    ultrahdr::jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage(), map{};
    ultrahdr::ultrahdr_metadata_struct md{};
    // EXPECT is used since ASSERT macros need a void function. The settings are loaded on each
    // call, so a ScopedProperty alive in the calling test affects the reference as well as the
    // plugin.
    EXPECT_EQ(0, literalGainMap(loadGeneratorSettings(), &sdr, &hdr,
                                static_cast<ultrahdr::ultrahdr_transfer_function>(transfer), &md, &map, false));
    // The caller owns the buffer that literalGainMap returns; this releases it once the bytes are
    // copied out.
    std::unique_ptr<uint8_t[]> data(static_cast<uint8_t*>(map.data));
    *width = map.width;
    *height = map.height;
    // Rows are packed at map.width bytes, so callers find map row r at r * width.
    return std::vector<uint8_t>(data.get(), data.get() + map.width * map.height);
}

std::vector<uint8_t> recordOf(TestImage& out) {
    // A missing tag shows up as a count of zero and is returned as an empty vector, which the
    // refusal tests rely on. The tag holds bytes, so count is the record size.
    camera_metadata_entry_t e = out.metadata().find("com.korvan.ultraHDR.metadata");
    if (e.count == 0) return {};
    return std::vector<uint8_t>(e.data.u8, e.data.u8 + e.count);
}

class GainMapPluginTest : public ::testing::Test {
protected:
    // Clears what earlier tests left in the captured logs, so that log checks see lines from the
    // current test.
    void SetUp() override { pelta::test::resetObservations(); }
};

TEST_F(GainMapPluginTest, SdrAndP010FillTheOutputAndPublishMetadata) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok()) << t.library.error();
    Capture cap;
    // Twelve different values, so a shortened or reordered copy cannot pass the comparison below.
    const std::vector<float> residual = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f, 11.5f};
    pelta::test::setF32(cap.sdr.metadata(), "com.korvan.ultraHDR.residualGain", residual);
    // The 96x64 input at the default scale gives a 48x32 map. The stride of 64 matches the pitch
    // of the generated map, which lets the test compare the whole buffer in one go.
    TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    auto request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &out);
    ASSERT_EQ(0, t.plugin->processRequest(&request));

    size_t mw = 0, mh = 0;
    std::vector<uint8_t> want = expectedMap(cap.pair, &mw, &mh);
    // Checked before the comparison, because want.size() is also the number of bytes read from the
    // output: 64 * 32 = 2048.
    ASSERT_EQ(64u, mw);
    ASSERT_EQ(32u, mh);
    EXPECT_EQ(0, std::memcmp(want.data(), out.plane(0), want.size()));

    std::vector<uint8_t> record = recordOf(out);
    // Four version bytes plus seven floats of four bytes each.
    ASSERT_EQ(32u, record.size());
    EXPECT_STREQ("1.0", reinterpret_cast<const char*>(record.data()));
    float f[7];
    std::memcpy(f, record.data() + 4, sizeof f);
    // 300 / 203 is about 1.477833, the value the log line below prints. It is expected both as
    // maximum boost and as maximum HDR capacity, the last float.
    EXPECT_EQ(300.0f / 203.0f, f[0]);
    EXPECT_EQ(1.0f, f[1]);
    EXPECT_EQ(1.0f, f[2]);
    EXPECT_EQ(0.0f, f[3]);
    EXPECT_EQ(0.0f, f[4]);
    EXPECT_EQ(1.0f, f[5]);
    EXPECT_EQ(300.0f / 203.0f, f[6]);

    // The residual gain was set on the SDR input's metadata and has to arrive on the output's.
    camera_metadata_entry_t copied = out.metadata().find("com.korvan.ultraHDR.residualGain");
    ASSERT_EQ(12u, copied.count);
    EXPECT_EQ(residual, std::vector<float>(copied.data.f, copied.data.f + copied.count));
    EXPECT_TRUE(pelta::test::logContains("input SDR:{96x64(96x64),fmt=35}"));
    // The numbers in parentheses are the row pitch in bytes and the row count. P010 uses two bytes
    // per sample, so 96 pixels give 192.
    EXPECT_TRUE(pelta::test::logContains("input HDR:{96x64(192x64),fmt=54}"));
    EXPECT_TRUE(pelta::test::logContains("OUT:{48x32(64x32),fmt=538982489}"));
    EXPECT_TRUE(pelta::test::logContains("metadata{ver=1.0,boost=1.477833/1.000000"));
}

TEST_F(GainMapPluginTest, CameraSeventeenStoresTheMapUpsideDown) {
    PluginUnderTest t(17);
    ASSERT_TRUE(t.library.ok()) << t.library.error();
    Capture cap;
    TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    auto request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &out);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    size_t mw = 0, mh = 0;
    std::vector<uint8_t> want = expectedMap(cap.pair, &mw, &mh);
    // Rows are reversed but each row keeps its left-to-right order: map row 0 is expected in
    // output row 31, at byte 31 * 64 = 1984.
    for (size_t r = 0; r < mh; ++r)
        EXPECT_EQ(0, std::memcmp(&want[r * mw], out.plane(0) + (mh - 1 - r) * 64, mw)) << "map row " << r;
    // If the first and last map rows were equal, the loop above could not tell a flipped map from
    // an upright one.
    EXPECT_NE(0, std::memcmp(&want[0], out.plane(0), mw)) << "scene rows must differ for this test to mean anything";
}

TEST_F(GainMapPluginTest, NarrowOrShortOutputsAreWrittenOnlyWhereTheyHaveRoom) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    Capture cap;
    size_t mw = 0, mh = 0;
    std::vector<uint8_t> want = expectedMap(cap.pair, &mw, &mh);

    // Stride 48 < map pitch 64: each row gets its first 48 bytes, at the output's own pitch.
    TestImage narrow(vualgo2::kFormatY8, 48, 32, 48);
    auto request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &narrow);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    // The buffer is exactly 1536 bytes with no padding, so a 64-byte row copy would spill into the
    // next row and, on the last row, past the end.
    ASSERT_EQ(48u * 32u, narrow.memory().size());
    for (size_t r = 0; r < mh; ++r) EXPECT_EQ(0, std::memcmp(&want[r * mw], narrow.plane(0) + r * 48, 48)) << r;

    // Stride 80 > map pitch: 64 bytes per row, the rest of each row untouched.
    TestImage wide(vualgo2::kFormatY8, 48, 32, 80);
    // The fill pattern makes stray writes into the row padding visible.
    std::memset(wide.memory().data(), 0x5A, wide.memory().size());
    request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &wide);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    for (size_t r = 0; r < mh; ++r) {
        EXPECT_EQ(0, std::memcmp(&want[r * mw], wide.plane(0) + r * 80, 64)) << r;
        // Column 70 lies between the 64 copied bytes and the 80-byte stride.
        EXPECT_EQ(0x5A, wide.plane(0)[r * 80 + 70]);
    }

    // Only 20 rows of room: the first 20 map rows arrive, nothing beyond the buffer is written.
    TestImage shortOut(vualgo2::kFormatY8, 48, 20, 64);
    request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &shortOut);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    // The map has 32 rows, so the copy has to be limited by the output's 20 rows, 1280 bytes, and
    // still report success.
    EXPECT_EQ(0, std::memcmp(want.data(), shortOut.plane(0), 64 * 20));
}

TEST_F(GainMapPluginTest, TooSmallBlobOutputIsRefusedUntouched) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    Capture cap;
    TestImage out(vualgo2::kFormatBlob, 48, 32, 64);
    std::memset(out.memory().data(), 0x33, out.memory().size());
    // 1535 bytes, one less than width times height, which must be turned down before anything is
    // written.
    out.params.bufferSize = 48 * 32 - 1;
    auto request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &out);
    EXPECT_EQ(1, t.plugin->processRequest(&request));
    for (uint8_t b : out.memory()) ASSERT_EQ(0x33, b);
    // A refusal publishes no record either, so a reader never finds metadata without a map.
    EXPECT_TRUE(recordOf(out).empty());
    EXPECT_FALSE(pelta::test::logLinesWith("E VuAlgoEngine", "BLOB").empty());

    // 2048 bytes hold the complete map at its 64-byte pitch. The same plugin and image are used
    // again, so this also shows that a refusal leaves nothing behind that blocks the next request.
    out.params.bufferSize = 64 * 32;
    request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &out);
    EXPECT_EQ(0, t.plugin->processRequest(&request));
    EXPECT_EQ(32u, recordOf(out).size());
}

TEST_F(GainMapPluginTest, InvalidInputsAreRefusedWithoutTouchingTheOutput) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    Capture cap;
    struct Case {
        const char* name;
        bool sdr, p010;
    } cases[] = {{"p010 only", false, true}, {"sdr only", true, false}, {"nothing", false, false}};
    for (const Case& c : cases) {
        // The count of error lines below must be exactly one per case, so lines from the previous
        // case have to go.
        pelta::test::resetObservations();
        TestImage out(vualgo2::kFormatY8, 48, 32, 64);
        std::memset(out.memory().data(), 0x77, out.memory().size());
        // A null pointer stands for an input port with no buffer.
        auto request = makeRequest(c.sdr ? &cap.sdr : nullptr, c.p010 ? &cap.hdr : nullptr, nullptr, nullptr, &out);
        EXPECT_EQ(1, t.plugin->processRequest(&request)) << c.name;
        for (uint8_t b : out.memory()) ASSERT_EQ(0x77, b) << c.name;
        // Nothing at all may be published on refusal, neither the record nor the residual gain.
        EXPECT_TRUE(out.metadata().isEmpty()) << c.name;
        EXPECT_EQ(1u, pelta::test::logLinesWith("E VuAlgoEngine", "invalid input:").size()) << c.name;
    }
    // No output buffer at all.
    auto request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, nullptr);
    // The status is the same 1 as for missing inputs, and the absent output must not be
    // dereferenced.
    EXPECT_EQ(1, t.plugin->processRequest(&request));
}

TEST_F(GainMapPluginTest, UnreadableHdrBufferIsNotSampled) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    Capture cap;
    TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    std::memset(out.memory().data(), 0x11, out.memory().size());
    // The P010 buffer claims more rows than its memory holds.
    cap.hdr.params.height = 80;
    auto request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &out);
    // A generator failure, unlike missing inputs, does not fail the request: the status is 0 and
    // the error appears in the log while the output keeps its fill pattern.
    EXPECT_EQ(0, t.plugin->processRequest(&request));
    for (uint8_t b : out.memory()) ASSERT_EQ(0x11, b);
    EXPECT_FALSE(pelta::test::logLinesWith("zelt [generateGainMap] error. ret = ").empty());
    // The empty record of the failed generator is still published.
    std::vector<uint8_t> record = recordOf(out);
    ASSERT_EQ(32u, record.size());
    // An empty version gives four zero bytes and seven zero floats give the other 28.
    for (uint8_t b : record) EXPECT_EQ(0, b);
}

TEST_F(GainMapPluginTest, DefaultPolicyPrefersLinearYuvOverP010) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    Capture cap;
    TestImage linear(vualgo2::kFormatP010, 96, 64);
    TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    std::memset(out.memory().data(), 0x42, out.memory().size());
    auto request = makeRequest(&cap.sdr, &cap.hdr, &linear, nullptr, &out);
    EXPECT_EQ(0, t.plugin->processRequest(&request));
    size_t mw = 0, mh = 0;
    std::vector<uint8_t> ratio = expectedMap(cap.pair, &mw, &mh);
    // Under the default policy linear YUV takes Main and the ratio path gets no slot, as in the
    // three_inputs_default row. A match with the P010 reference would mean the wrong path ran.
    EXPECT_NE(0, std::memcmp(ratio.data(), out.plane(0), ratio.size())) << "the P010 input must not fill the output";
}

TEST_F(GainMapPluginTest, RatioOnLinearBitFeedsTheLinearInputToTheRatioPath) {
    // Declared before the plugin so that the value is in place when the library loads and is
    // restored after the plugin is gone. The low value 1 picks the P010 path; 0x200 then swaps the
    // linear input in as its HDR source.
    ScopedProperty policy("persist.vendor.camera.algoengine.gainmap.policy", "513");  // 0x201
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    Capture cap;
    // A second scene with its own seed; with the same one, the map would not reveal which HDR
    // buffer was read.
    Capture other(96, 64, 77);
    TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    auto request = makeRequest(&cap.sdr, &cap.hdr, &other.hdr, nullptr, &out);
    EXPECT_EQ(0, t.plugin->processRequest(&request));
    // Expected: SDR of cap with the HDR of `other`.
    ImagePair mixed = cap.pair;
    mixed.hdr = other.pair.hdr;
    size_t mw = 0, mh = 0;
    std::vector<uint8_t> want = expectedMap(mixed, &mw, &mh);
    EXPECT_EQ(0, std::memcmp(want.data(), out.plane(0), want.size()));
}

TEST_F(GainMapPluginTest, HdrTransferSettingSelectsTheTransfer) {
    ScopedProperty tf("persist.vendor.camera.algoengine.gainmap.hdrtf", "2");
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    Capture cap;
    TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    auto request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &out);
    // ASSERT matters here: without a published record the read at offset 4 below would start from
    // an empty vector.
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    size_t mw = 0, mh = 0;
    std::vector<uint8_t> want = expectedMap(cap.pair, &mw, &mh, 2);
    EXPECT_EQ(0, std::memcmp(want.data(), out.plane(0), want.size()));
    float boost;
    // The temporary vector lives until the end of this statement, so its data stays valid during
    // the copy.
    std::memcpy(&boost, recordOf(out).data() + 4, 4);
    // About 49.26, against 300 / 203 with the default transfer, so the setting must reach the
    // metadata as well as the pixels.
    EXPECT_EQ(10000.0f / 203.0f, boost);
}

TEST_F(GainMapPluginTest, OutputFormatFromTheLowestInputPort) {
    struct Case {
        // Passed to the plugin at construction, hence a new one per case. In this table 0x9007 and
        // 0x9004 divide by 4, while 0 and 0x9005 divide by 2.
        uint32_t mode;
        uint32_t w, h, wantW, wantH;
    } cases[] = {{0, 4001, 3001, 2002, 1502}, {0, 4000, 3000, 2000, 1500}, {0x9007, 4000, 3000, 1000, 750},
                 {0x9004, 4002, 3000, 1002, 750}, {0x9005, 4000, 3000, 2000, 1500}};
    PluginUnderTest probe;
    ASSERT_TRUE(probe.library.ok());
    for (const Case& c : cases) {
        PluginUnderTest t(0, c.mode);
        std::map<int, vualgo2::VuaFrameInfo> out, in;
        // Port 2 is added first and is tiny. The map iterates by key, so port 0 must still decide
        // the size.
        in[2] = {54, 10, 10};
        in[0] = {35, c.w, c.h};
        // An arbitrary value that has to be carried over from the chosen input to output 0.
        in[0].hostUsage = 0x33;
        // An entry for another port, which the call must leave alone.
        out[5] = {1, 2, 3};
        t.plugin->customizeOutBufferFormats(out, in, {}, {});
        ASSERT_EQ(1u, out.count(0));
        EXPECT_EQ(vualgo2::kFormatY8, out[0].format);
        EXPECT_EQ(c.wantW, out[0].width) << c.mode;
        EXPECT_EQ(c.wantH, out[0].height) << c.mode;
        EXPECT_EQ(0x33u, out[0].hostUsage);
        EXPECT_EQ(3u, out[5].height) << "other entries stay";
    }
    // Comes from the 0x9004 case: 4002 / 4 rounds up to 1001 and then to the even 1002. 538982489
    // is kFormatY8 in decimal.
    EXPECT_TRUE(pelta::test::logContains("set customOutSize size(1002,750),fmt=538982489"));
}

TEST_F(GainMapPluginTest, ScaleFactorZeroNeitherCrashesNorWrites) {
    ScopedProperty scale("persist.vendor.camera.gainmap.scaleFactor", "0");
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    std::map<int, vualgo2::VuaFrameInfo> out, in;
    in[0] = {35, 96, 64};
    t.plugin->customizeOutBufferFormats(out, in, {}, {});
    // With a scale of zero the output keeps the input size; a plain division would trap here.
    EXPECT_EQ(96u, out[0].width);
    EXPECT_EQ(64u, out[0].height);
    std::map<int, vualgo2::VuaFrameInfo> none;
    // With no input port to take a size from, no output entry may be created.
    t.plugin->customizeOutBufferFormats(none, {}, {}, {});
    EXPECT_TRUE(none.empty());

    Capture cap;
    TestImage outImg(vualgo2::kFormatY8, 96, 64, 128);
    std::memset(outImg.memory().data(), 0x66, outImg.memory().size());
    auto request = makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &outImg);
    // The request reports success even though no map is written, and the fill pattern proves the
    // buffer was left alone.
    EXPECT_EQ(0, t.plugin->processRequest(&request));
    for (uint8_t b : outImg.memory()) ASSERT_EQ(0x66, b);
}

// Log readers filter a request's lines by the function in their prefix: the request's own lines
// name processRequest, whichever helper formats them.
struct RequestLineCase {
    const char* name;
    bool allInputs;             // SDR and P010, plus a linear-YUV and a RAW input
    bool outputWithoutMetadata;  // the record cannot be written
    // Text expected right after the function name in the log. Each entry must match at least one
    // line.
    std::vector<std::string> messages;
};

// gtest finds this through the namespace of its argument, so it must stay beside the struct.
// Failures then show the case name instead of a raw byte dump.
void PrintTo(const RequestLineCase& c, std::ostream* os) { *os << c.name; }

// GainMapPluginTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RequestLogLines : public GainMapPluginTest, public ::testing::WithParamInterface<RequestLineCase> {};

TEST_P(RequestLogLines, CarryProcessRequestAsTheirFunction) {
    const RequestLineCase& c = GetParam();
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok()) << t.library.error();
    Capture cap;
    TestImage linear(vualgo2::kFormatP010, 96, 64), raw(vualgo2::kFormatRaw16, 96, 64);
    TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    // Drops the output's metadata before the request is built, so there is nowhere to store the
    // record. The request must still return 0.
    if (c.outputWithoutMetadata) out.params.metadata.reset();
    auto request = c.allInputs ? makeRequest(&cap.sdr, &cap.hdr, &linear, &raw, &out)
                               : makeRequest(&cap.sdr, &cap.hdr, nullptr, nullptr, &out);
    EXPECT_EQ(0, t.plugin->processRequest(&request));

    for (const std::string& message : c.messages) {
        // Android log: "%s %s:%d %s()" directly followed by the message.
        const std::vector<std::string> lines = pelta::test::logLinesWith(message);
        // Stops here when nothing matched; otherwise the loop below would pass without checking a
        // line.
        ASSERT_FALSE(lines.empty()) << message;
        for (const std::string& line : lines) {
            // The Android line has no space between the parentheses and the message, whereas the
            // host's copy checked further down has one.
            EXPECT_NE(std::string::npos, line.find(" processRequest()" + message)) << line;
            EXPECT_NE(std::string::npos, line.find("odm/plugins/general/gainmap/GainMapPlugin:")) << line;
        }
        // The host's copy names the function the same way.
        size_t hostLines = 0;
        for (const std::string& line : pelta::test::hostLog()) {
            if (line.find(message) == std::string::npos) continue;
            ++hostLines;
            EXPECT_NE(std::string::npos, line.find(" processRequest() " + message)) << line;
        }
        // Both sinks must carry the message equally often, so a line lost or doubled in one of
        // them is caught.
        EXPECT_EQ(lines.size(), hostLines) << message;
    }
}

// With every port filled the default policy does not use the ratio path, so the expected boost is
// 5.0 and not 1.477833. The RAW pitch of 192 is again 96 pixels of two bytes.
INSTANTIATE_TEST_SUITE_P(
    Lines, RequestLogLines,
    ::testing::Values(RequestLineCase{"SdrAndP010", false, false,
                                      {"input SDR:{96x64(96x64),fmt=35}", "input HDR:{96x64(192x64),fmt=54}",
                                       "OUT:{48x32(64x32),fmt=538982489}", "metadata{ver=1.0,boost="}},
                      RequestLineCase{"EveryInputPort", true, false,
                                      {"input LinearYUV:{96x64(192x64),fmt=54}", "input RAW:{96x64(192x64),fmt=32}",
                                       "metadata{ver=1.0,boost=5.000000/1.000000"}},
                      RequestLineCase{"RecordNotWritten", false, true, {"can't update ultrahdr metadata tag!"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GainMapPluginTest, EnabledByTheFirstByteOfTheTag) {
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    struct Case {
        std::vector<uint8_t> value;
        bool present, want;
    } cases[] = {{{1}, true, true}, {{0, 1}, true, false}, {{}, false, false}, {{7, 0}, true, true}};
    // The first byte alone decides: {7, 0} enables although it is not 1, {0, 1} does not, and a
    // missing tag counts as disabled.
    for (const Case& c : cases) {
        vualgo2::VuaParams params;
        params.metadata = pelta::test::makeMetadata();
        if (c.present) pelta::test::setU8(*params.metadata, "com.korvan.ultraHDR.enabled", c.value);
        EXPECT_EQ(c.want, t.plugin->isEnabled(params));
    }
    // These params were never given metadata, so the check has to cope with that as well as with a
    // missing tag.
    EXPECT_FALSE(t.plugin->isEnabled(vualgo2::VuaParams{}));
    EXPECT_FALSE(t.plugin->needPreProcess(vualgo2::VuaParams{}));
    vualgo2::ProcessRequestInfoV2 v2;
    // The V2 request and a flush with a null argument are accepted with status 0.
    EXPECT_EQ(0, t.plugin->processRequest(&v2));
    EXPECT_EQ(0, t.plugin->flushRequest(nullptr));
    EXPECT_EQ("com.korvan.plugin.gainmap", t.library.provider()->getName());
}

}  // namespace
