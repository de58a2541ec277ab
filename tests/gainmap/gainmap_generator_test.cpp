// The generator against the literal per-pixel form, its status codes, metadata, map geometry,
// job planning and low-light protection.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GainMapLiteral.h"
#include "GainMapPlan.h"
#include "GainMapTestImages.h"
#include "ultraHdrGainmap.h"

namespace {

using namespace vualgo2::gainmap;
using gainmap_test::ImagePair;
using gainmap_test::makeScene;
using ultrahdr::jpegr_uncompressed_struct;
using ultrahdr::ultrahdr_metadata_struct;
using ultrahdr::ultrahdr_transfer_function;

// The outcome of one run. bytes holds a copy of the map, and map.data is a dangling pointer by the
// time a caller sees the result, so read pixels from bytes and use map for its width and height.
struct MapResult {
    int status = 0;
    jpegr_uncompressed_struct map{};
    ultrahdr_metadata_struct metadata{};
    std::vector<uint8_t> bytes;
};

// Runs the generator with explicit settings and processor count. The map buffer comes back owned
// by the caller, so it is copied and released here with delete[]. A run that leaves map.data null
// returns empty bytes, so check status before indexing.
MapResult runGenerator(const GeneratorSettings& s, int cpus, ImagePair& pair, int transfer, bool bt601 = false) {
    MapResult r;
    jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage();
    r.status = generateGainMap(s, cpus, &sdr, &hdr, static_cast<ultrahdr_transfer_function>(transfer), &r.metadata,
                               &r.map, bt601);
    if (r.map.data) {
        auto* data = static_cast<uint8_t*>(r.map.data);
        r.bytes.assign(data, data + r.map.width * r.map.height);
        delete[] data;
    }
    return r;
}

// The reference counterpart of runGenerator, with the same ownership handling. It takes no
// processor count, so one literal result can be held against a run with any number of workers.
MapResult runLiteral(const GeneratorSettings& s, ImagePair& pair, int transfer, bool bt601 = false) {
    MapResult r;
    jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage();
    r.status = gainmap_test::literalGainMap(s, &sdr, &hdr, static_cast<ultrahdr_transfer_function>(transfer),
                                            &r.metadata, &r.map, bt601);
    if (r.map.data) {
        auto* data = static_cast<uint8_t*>(r.map.data);
        r.bytes.assign(data, data + r.map.width * r.map.height);
        delete[] data;
    }
    return r;
}

// Returns the index of the first differing byte, or SIZE_MAX when the vectors are equal. If one is
// a prefix of the other, the shorter length is returned, so a size mismatch never passes as
// equality.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

// One configuration for the comparison. transfer holds the enum's number, which the case names
// spell out: 0 linear, 1 HLG, 2 PQ, 3 sRGB. lowA and lowB are the low-light thresholds, and
// stridePad goes to makeScene.
struct ExactCase {
    const char* name;
    size_t width, height, stridePad;
    int scale, transfer, fullrange, maxHdrNits, lowA, lowB, cpus;
    bool bt601;
};

class GeneratorMatchesLiteralForm : public ::testing::TestWithParam<ExactCase> {};

TEST_P(GeneratorMatchesLiteralForm, EveryMapByteIsIdentical) {
    const ExactCase& c = GetParam();
    // The seed varies with the scale, so cases of different scale do not share the same random
    // scene.
    ImagePair pair = makeScene(c.width, c.height, 7u + static_cast<uint32_t>(c.scale), c.stridePad);
    GeneratorSettings s;
    s.scaleFactor = c.scale;
    s.fullrange = c.fullrange;
    s.maxHdrNits = c.maxHdrNits;
    s.lowLightProtectA = c.lowA;
    s.lowLightProtectB = c.lowB;
    MapResult fast = runGenerator(s, c.cpus, pair, c.transfer, c.bt601);
    MapResult literal = runLiteral(s, pair, c.transfer, c.bt601);
    ASSERT_EQ(0, fast.status);
    ASSERT_EQ(0, literal.status);
    // Equal dimensions are asserted before the bytes, because the row and column in the failure
    // message come from dividing by the map width.
    ASSERT_EQ(literal.map.width, fast.map.width);
    ASSERT_EQ(literal.map.height, fast.map.height);
    size_t diff = firstDifference(literal.bytes, fast.bytes);
    EXPECT_EQ(SIZE_MAX, diff) << "first differing byte at row " << diff / fast.map.width << " column "
                              << diff % fast.map.width;
    // The scene must exercise the map: a constant map would hide faults in the colour path.
    size_t distinct = 0;
    std::vector<bool> seen(256, false);
    for (uint8_t b : fast.bytes)
        if (!seen[b]) seen[b] = true, ++distinct;
    // Linear transfer has a content boost of 1, so its map is all zeros and a single distinct
    // value is enough. The other transfers must give more than 20 different bytes.
    EXPECT_GT(distinct, c.transfer == 0 ? 0u : 20u);
}

// The sizes also reach the map's padding: 190 x 131 at scale 3 computes 63 x 43 pixels inside a 64
// x 44 map, and 320 x 255 at scale 5 computes 64 x 51 inside 64 x 52.
INSTANTIATE_TEST_SUITE_P(
    Configs, GeneratorMatchesLiteralForm,
    ::testing::Values(ExactCase{"srgb_s2_4cpu", 320, 240, 0, 2, 3, 1, 0, 2, 5, 4, false},
                      ExactCase{"srgb_s2_1cpu", 320, 240, 0, 2, 3, 1, 0, 2, 5, 1, false},
                      ExactCase{"hlg_s4_8cpu", 400, 302, 6, 4, 1, 1, 0, 2, 5, 8, false},
                      ExactCase{"pq_s2_limited", 256, 180, 2, 2, 2, 0, 0, 2, 5, 2, false},
                      ExactCase{"linear_s3", 300, 200, 0, 3, 0, 1, 0, 2, 5, 4, false},
                      ExactCase{"srgb_s1_nits1000", 130, 98, 2, 1, 3, 1, 1000, 2, 5, 3, false},
                      ExactCase{"hlg_s3_bt601_lowlight", 190, 131, 4, 3, 1, 1, 0, 20, 80, 4, true},
                      ExactCase{"srgb_s5_odd_rows", 320, 255, 0, 5, 3, 0, 0, 2, 5, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused call must leave its outputs as they were. The same map and metadata go through all the
// bad calls and are inspected once at the end, so a write by any of them would show.
TEST(GeneratorStatus, RefusesBadArgumentsWithoutAllocating) {
    ImagePair pair = makeScene(64, 48, 1);
    GeneratorSettings s;
    jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage(), map{};
    ultrahdr_metadata_struct md{};
    // A marker value that a metadata write would replace.
    md.maxContentBoost = 42.0f;
    auto tf = ultrahdr::ULTRAHDR_TF_SRGB;
    EXPECT_EQ(-10002, generateGainMap(s, 4, nullptr, &hdr, tf, &md, &map, false));
    EXPECT_EQ(-10002, generateGainMap(s, 4, &sdr, nullptr, tf, &md, &map, false));
    EXPECT_EQ(-10002, generateGainMap(s, 4, &sdr, &hdr, tf, nullptr, &map, false));
    EXPECT_EQ(-10002, generateGainMap(s, 4, &sdr, &hdr, tf, &md, nullptr, false));

    jpegr_uncompressed_struct taller = hdr;
    // The SDR image is 48 rows high, so 50 makes the two sizes disagree.
    taller.height = 50;
    EXPECT_EQ(-10006, generateGainMap(s, 4, &sdr, &taller, tf, &md, &map, false));
    jpegr_uncompressed_struct unspecified = hdr;
    unspecified.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_UNSPECIFIED;
    EXPECT_EQ(-10003, generateGainMap(s, 4, &sdr, &unspecified, tf, &md, &map, false));
    jpegr_uncompressed_struct unknown = sdr;
    // A number outside the known gamuts, tried on the SDR side, while the unspecified gamut above
    // is tried on the HDR side.
    unknown.colorGamut = static_cast<ultrahdr::ultrahdr_color_gamut>(3);
    EXPECT_EQ(-10003, generateGainMap(s, 4, &unknown, &hdr, tf, &md, &map, false));
    // The accepted transfer numbers run from 0 to 3, so these lie just above and below that range.
    for (int bad : {4, -2, -1}) {
        EXPECT_EQ(-10005, generateGainMap(s, 4, &sdr, &hdr, static_cast<ultrahdr_transfer_function>(bad), &md,
                                          &map, false));
    }
    EXPECT_EQ(nullptr, map.data);
    EXPECT_EQ(42.0f, md.maxContentBoost);
    EXPECT_TRUE(md.version.empty());
}

struct BoostCase {
    int transfer;
    int maxHdrNits;
    float boost;
};

// The boost is the HDR white level divided by the SDR white of 203 nits. Without an override the
// white is 300 for sRGB, 1000 for HLG and 10000 for PQ, while linear gives a boost of exactly 1.
// Setting maxHdrNits to 1000 lifts sRGB from 300/203 to 1000/203.
TEST(GeneratorMetadata, BoostFollowsWhiteLevel) {
    const BoostCase cases[] = {{3, 0, 300.0f / 203.0f}, {3, 1000, 1000.0f / 203.0f}, {1, 0, 1000.0f / 203.0f},
                               {2, 0, 10000.0f / 203.0f}, {0, 0, 1.0f}};
    for (const BoostCase& c : cases) {
        ImagePair pair = makeScene(64, 32, 3);
        GeneratorSettings s;
        s.maxHdrNits = c.maxHdrNits;
        MapResult r = runGenerator(s, 2, pair, c.transfer);
        ASSERT_EQ(0, r.status);
        EXPECT_EQ("1.0", r.metadata.version);
        EXPECT_EQ(c.boost, r.metadata.maxContentBoost) << c.transfer;
        EXPECT_EQ(c.boost, r.metadata.hdrCapacityMax);
        EXPECT_EQ(1.0f, r.metadata.minContentBoost);
        EXPECT_EQ(1.0f, r.metadata.gamma);
        EXPECT_EQ(0.0f, r.metadata.offsetSdr);
        EXPECT_EQ(0.0f, r.metadata.offsetHdr);
        EXPECT_EQ(1.0f, r.metadata.hdrCapacityMin);
        if (c.transfer == 0) {
            for (uint8_t b : r.bytes) ASSERT_EQ(0, b) << "a content boost of 1 means no gain anywhere";
        }
    }
    EXPECT_NEAR(1.478f, 300.0f / 203.0f, 1e-3);
    EXPECT_NEAR(4.926f, 1000.0f / 203.0f, 1e-3);
}

// Source width, height and scale, then the expected map size (W, H) and the part of it computed
// from source pixels (cols, rows).
struct GeometryCase {
    size_t w, h, s, W, H, cols, rows;
};

// The computed region is the source size divided by the scale, rounded down. The map then pads its
// width to a multiple of 64 and its height to an even number: 4000 x 3004 at scale 4 computes 1000
// x 751 inside a 1024 x 752 map. Scale 0, or a source smaller than one box, gives zeros
// throughout.
TEST(GeneratorGeometry, MapSizeAndComputedRegion) {
    const GeometryCase cases[] = {{4000, 3000, 2, 2048, 1500, 2000, 1500}, {4000, 3002, 4, 1024, 750, 1000, 750},
                                  {4000, 3004, 4, 1024, 752, 1000, 751},   {64, 48, 2, 64, 24, 32, 24},
                                  {96, 64, 2, 64, 32, 48, 32},             {4000, 3000, 0, 0, 0, 0, 0},
                                  {1, 1, 2, 0, 0, 0, 0}};
    for (const GeometryCase& c : cases) {
        MapGeometry g = mapGeometry(c.w, c.h, c.s);
        EXPECT_EQ(c.W, g.width) << c.w << "x" << c.h << "/" << c.s;
        EXPECT_EQ(c.H, g.height) << c.w << "x" << c.h << "/" << c.s;
        EXPECT_EQ(c.cols, g.computedCols);
        EXPECT_EQ(c.rows, g.computedRows);
    }
}

TEST(GeneratorGeometry, UncomputedBytesRepeatTheNearestComputedValue) {
    // 4 x 6 source at scale 2: 2 computed columns of 64, 3 computed rows of 4.
    ImagePair pair = makeScene(100, 6, 5);
    GeneratorSettings s;
    MapResult r = runGenerator(s, 2, pair, 3);
    ASSERT_EQ(0, r.status);
    ASSERT_EQ(64u, r.map.width);
    ASSERT_EQ(4u, r.map.height);
    for (size_t y = 0; y < 4; ++y) {
        // Six source rows at scale 2 give computed rows 0 to 2. Row 3 is padding and must repeat
        // row 2.
        size_t srcRow = std::min<size_t>(y, 2);
        // A width of 100 at scale 2 gives 50 computed columns, so columns 50 to 63 must repeat
        // column 49 of the same source row.
        for (size_t x = 50; x < 64; ++x)
            EXPECT_EQ(r.bytes[srcRow * 64 + 49], r.bytes[y * 64 + x]) << y << "," << x;
        for (size_t x = 0; x < 50; ++x) EXPECT_EQ(r.bytes[srcRow * 64 + x], r.bytes[y * 64 + x]);
    }
}

// Scale 0 counts as success with an empty map, not as an error, and job planning must return no
// jobs instead of dividing by zero.
TEST(GeneratorGeometry, ScaleZeroGivesAnEmptyMap) {
    ImagePair pair = makeScene(64, 32, 3);
    GeneratorSettings s;
    s.scaleFactor = 0;
    MapResult r = runGenerator(s, 4, pair, 3);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.map.width);
    EXPECT_EQ(0u, r.map.height);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_TRUE(planJobs(4, 32, 0).jobs.empty());
}

// Jobs are half-open ranges of map rows. At scale 2, 16 source rows make 8 map rows per job, so
// 1500 map rows need 188 jobs, the last holding the 4 rows from 1496 to 1500. Workers stop at four
// however many processors there are.
TEST(JobPlanning, EightProcessorsGiveFourWorkersAndJobsOfSixteenSourceRows) {
    JobPlan plan = planJobs(8, 3000, 2);
    EXPECT_EQ(4u, plan.workers);
    EXPECT_EQ(8u, plan.rowsPerJob);
    ASSERT_EQ(188u, plan.jobs.size());
    for (size_t i = 0; i + 1 < plan.jobs.size(); ++i) {
        EXPECT_EQ(i * 8, plan.jobs[i].first);
        EXPECT_EQ(i * 8 + 8, plan.jobs[i].second);
    }
    EXPECT_EQ(1496u, plan.jobs.back().first);
    EXPECT_EQ(1500u, plan.jobs.back().second);
}

TEST(JobPlanning, OneProcessorRunsOneJobOnTheCaller) {
    JobPlan plan = planJobs(1, 3000, 2);
    EXPECT_EQ(1u, plan.workers);
    ASSERT_EQ(1u, plan.jobs.size());
    EXPECT_EQ(0u, plan.jobs[0].first);
    EXPECT_EQ(1500u, plan.jobs[0].second);
}

// The edges: 100 rows at scale 4 give 25 map rows, hence six jobs of 4 and one of 1. At scale 32,
// 16 / 32 would round to 0 rows per job, so it is raised to 1. Zero or negative processor counts
// behave like one processor, and a source of one row at scale 2 yields no jobs.
TEST(JobPlanning, WorkerCountAndJobSizeEdges) {
    struct Case {
        int cpus;
        size_t h, s, workers, rowsPerJob, jobs;
    } cases[] = {{2, 3000, 2, 2, 8, 188}, {3, 100, 4, 3, 4, 7}, {16, 3000, 32, 4, 1, 93},
                 {0, 40, 2, 1, 20, 1},    {-1, 40, 2, 1, 20, 1}, {4, 1, 2, 4, 8, 0}};
    for (const Case& c : cases) {
        JobPlan plan = planJobs(c.cpus, c.h, c.s);
        EXPECT_EQ(c.workers, plan.workers) << c.cpus;
        EXPECT_EQ(c.rowsPerJob, plan.rowsPerJob) << c.cpus << " " << c.s;
        EXPECT_EQ(c.jobs, plan.jobs.size()) << c.cpus << " " << c.h << " " << c.s;
        // Walks the jobs in order: each must start where the previous one ended, so no map row is
        // skipped or computed twice, and the last must end at the final computed row.
        size_t covered = 0;
        for (const auto& j : plan.jobs) {
            EXPECT_EQ(covered, j.first);
            covered = j.second;
        }
        EXPECT_EQ(c.s ? c.h / c.s : 0, covered);
    }
}

// A flat scene whose every box has the same SDR and HDR values, for the low-light cases.
ImagePair flatScene(uint8_t sdrLuma, uint16_t hdrLuma10) {
    ImagePair p = makeScene(8, 8, 1);
    // The 8 x 8 luma plane fills the first 64 elements and the chroma follows directly, so these
    // fills depend on the scene having no stride padding.
    std::fill(p.sdr.begin(), p.sdr.begin() + 64, sdrLuma);
    std::fill(p.sdr.begin() + 64, p.sdr.end(), 128);
    // P010 keeps its 10-bit codes in the upper bits of each 16-bit sample, hence the shift by 6.
    // Code 512 is neutral chroma, as 128 is in the 8-bit image.
    std::fill(p.hdr.begin(), p.hdr.begin() + 64, static_cast<uint16_t>(hdrLuma10 << 6));
    std::fill(p.hdr.begin() + 64, p.hdr.end(), static_cast<uint16_t>(512 << 6));
    return p;
}

// Luminance in nits of a grey SDR pixel. With both chroma terms zero the three channels are equal,
// and full white is scaled to 203 nits.
float sdrNitsOf(uint8_t luma) {
    ultrahdr::Color yuv = {{{static_cast<float>(luma) / 255.0f, 0.0f, 0.0f}}};
    return ultrahdr::p3Luminance(ultrahdr::srgbInvOetfLUT(ultrahdr::p3YuvToRgb(yuv))) * 203.0f;
}

TEST(LowLightProtection, BelowThresholdTheGainIsOne) {
    // Find an SDR level of about 1 nit; the HDR image is very bright.
    uint8_t luma = 0;
    while (sdrNitsOf(luma) < 1.0f) ++luma;
    // The search stops at the first code of at least 1 nit. This confirms that the step did not
    // jump past 2 nits, the lower threshold the test counts on.
    ASSERT_LT(sdrNitsOf(luma), 2.0f);
    ImagePair pair = flatScene(luma, 1000);
    GeneratorSettings s;
    MapResult r = runGenerator(s, 1, pair, 3);
    ASSERT_EQ(0, r.status);
    ultrahdr_metadata_struct md = r.metadata;
    // The expected byte is the encoding of two equal luminances, over the log2 range from 0 to the
    // sRGB boost of 300/203.
    uint8_t unity = ultrahdr::encodeGain(1.0f, 1.0f, &md, 0.0f, std::log2f(300.0f / 203.0f));
    EXPECT_EQ(unity, r.bytes[0]);
    // Without the protection the same box gets the full boost.
    s.lowLightProtectA = 0;
    // With both thresholds at 0 no luminance lies below B, which turns the protection off.
    s.lowLightProtectB = 0;
    MapResult unprotected = runGenerator(s, 1, pair, 3);
    EXPECT_GT(unprotected.bytes[0], unity);
}

TEST(LowLightProtection, GainFadesInBetweenAAndB) {
    // S = 3.5, A = 2, B = 5, Y = 10 before protection: 3.5 + 6.5 x 0.5 = 6.75.
    const float S = 3.5f, A = 2.0f, B = 5.0f;
    float Y = 10.0f;
    // The blend leaves Y alone when S has reached B or when the HDR side is no brighter than the
    // SDR side. Here (3.5 - 2) / (5 - 2) is exactly 0.5, so the exact float comparison below
    // holds.
    if (S < B && Y > S) Y = S + (Y - S) * ((S - A) / (B - A));
    EXPECT_EQ(6.75f, Y);
    // And in the generator: an SDR level between A and B encodes less gain than with A = B = 0
    // and more than with A above it.
    uint8_t luma = 0;
    while (sdrNitsOf(luma) < 3.5f) ++luma;
    ASSERT_LT(sdrNitsOf(luma), 5.0f);
    ImagePair pair = flatScene(luma, 177);  // about 10 nits of HLG light
    // fading keeps the default thresholds, off disables the protection, and full puts A at 10
    // nits, well above this pixel, so its gain is held at one.
    GeneratorSettings fading, off, full;
    off.lowLightProtectA = 0;
    off.lowLightProtectB = 0;
    full.lowLightProtectA = 10;
    full.lowLightProtectB = 20;
    uint8_t fadingByte = runGenerator(fading, 1, pair, 1).bytes[0];
    uint8_t offByte = runGenerator(off, 1, pair, 1).bytes[0];
    uint8_t fullByte = runGenerator(full, 1, pair, 1).bytes[0];
    // The strict order shows that the fade gives a value truly between the two extremes; equality
    // on either side would mean no blending took place.
    EXPECT_LT(fullByte, fadingByte);
    EXPECT_LT(fadingByte, offByte);
}

TEST(GeneratorThreads, FourWorkersGiveTheSingleThreadMap) {
    ImagePair pair = makeScene(640, 480, 11);
    GeneratorSettings s;
    MapResult one = runGenerator(s, 1, pair, 1);
    // Worker scheduling can differ from run to run, so the comparison is repeated. The 240 map
    // rows make 30 jobs of 8 rows shared by four workers, against a single job in the reference
    // run.
    for (int round = 0; round < 3; ++round) {
        MapResult four = runGenerator(s, 4, pair, 1);
        ASSERT_EQ(0, four.status);
        ASSERT_EQ(one.bytes, four.bytes) << "round " << round;
    }
}

// Covers the overload that takes neither settings nor a processor count. The literal form is given
// generatorSettings(), so both sides must use the same loaded settings for the bytes to match.
TEST(GeneratorThreads, LoadedSettingsEntryPointUsesTheMachine) {
    EXPECT_GE(GetCPUCoreCount(), 1);
    ImagePair pair = makeScene(128, 64, 2);
    jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage(), map{};
    ultrahdr_metadata_struct md{};
    ASSERT_EQ(0, generateGainMap(&sdr, &hdr, ultrahdr::ULTRAHDR_TF_HLG, &md, &map, false));
    // Takes ownership of the generator's array, so it is released even when a later assertion
    // leaves the test early.
    std::unique_ptr<uint8_t[]> owned(static_cast<uint8_t*>(map.data));
    MapResult expected = runLiteral(generatorSettings(), pair, 1);
    ASSERT_EQ(expected.bytes.size(), map.width * map.height);
    EXPECT_EQ(0, std::memcmp(expected.bytes.data(), owned.get(), expected.bytes.size()));
}

}  // namespace
