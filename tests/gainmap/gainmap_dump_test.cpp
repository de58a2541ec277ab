// The JPEG debug dumps: they decode (libjpeg) to images of the input's size whose luma matches the
// input (8-bit) or its high bytes (P010), named after the shot with a name made safe for a path.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <gtest/gtest.h>

#include "GainMapPluginHarness.h"
#include "pluginutils_testing.h"

namespace {

using namespace gainmap_test;
using pelta::test::ScopedProperty;
using pelta::test::TestImage;

// `luma` is packed without row padding, so pixel (x, y) is at y * width + x. `ok` stays false when
// the file cannot be opened.
struct Decoded {
    bool ok = false;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> luma;  // the Y channel of the decoded YCbCr image
};

Decoded decode(const std::string& path) {
    Decoded d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before the decompressor is created, because creation
    // may already report through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header sets a default output space, so the override belongs after it and before
    // decompression starts. YCbCr output keeps the stored Y channel free of a round trip through
    // RGB.
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    // The output size and component count are only settled once decompression has started.
    d.width = cinfo.output_width;
    d.height = cinfo.output_height;
    std::vector<uint8_t> row(d.width * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        // Pixels are interleaved, so Y is the first of each output_components bytes.
        for (unsigned x = 0; x < d.width; ++x) d.luma.push_back(row[x * cinfo.output_components]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    d.ok = true;
    return d;
}

// Gives each test its own dump folder, named by process id so that test processes running side by
// side do not mix files. SetUp only clears the folder; tests that need something in it beforehand
// create it themselves.
class JpegDumps : public ::testing::Test {
protected:
    void SetUp() override {
        pelta::test::resetObservations();
        root = std::filesystem::temp_directory_path() / ("gainmap-dumps-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        pelta::pluginutils::setDumpRoot(root.string());
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

// Runs one request per image name and checks the file names, the decoded size and the luma. A tag
// that climbs out of the folder is expected to yield the same empty stem as no tag at all, while
// separators, colons and spaces inside a name become underscores.
TEST_F(JpegDumps, SdrAndHdrDecodeToTheirLuma) {
    ScopedProperty jpeg("persist.vendor.camera.algoengine.gainmap.dumpToJpeg", "1");
    struct Case {
        const char* imageName;  // null: no tag
        const char* stem;
    } cases[] = {{"IMG_20240101_120000.jpg", "IMG_20240101_120000"},
                 {nullptr, ""},
                 {"sub/dir\\x:y z.jpg", "sub_dir_x_y_z"}, {"../../etc/passwd", ""}};
    // 70 x 37: neither a multiple of 16 rows nor of the block width.
    ImagePair pair = makeScene(70, 37, 5);
    for (const Case& c : cases) {
        PluginUnderTest t;
        ASSERT_TRUE(t.library.ok());
        TestImage sdr(vualgo2::kFormatYuv420, 70, 37), hdr(vualgo2::kFormatP010, 70, 37);
        fillSdr(sdr, pair);
        fillP010(hdr, pair);
        if (c.imageName) pelta::test::setText(sdr.metadata(), "korvan.snapshot.imageName", c.imageName);
        TestImage out(vualgo2::kFormatY8, 36, 20, 64);
        auto request = makeRequest(&sdr, &hdr, nullptr, nullptr, &out);
        ASSERT_EQ(0, t.plugin->processRequest(&request));

        for (const char* which : {"_sdr", "_hdr"}) {
            const std::string path = (root / (std::string(c.stem) + which + ".jpg")).string();
            Decoded d = decode(path);
            ASSERT_TRUE(d.ok) << path;
            EXPECT_EQ(70u, d.width);
            EXPECT_EQ(37u, d.height);
            // JPEG is lossy, so the largest single error is tracked and a difference of up to 3
            // levels is accepted.
            int worst = 0;
            for (unsigned y = 0; y < 37; ++y)
                for (unsigned x = 0; x < 70; ++x) {
                    // makeScene was called without padding, so both strides equal 70. The shift
                    // takes a P010 word's high byte: 65472 gives 255.
                    int want = std::string(which) == "_sdr" ? pair.sdr[y * 70 + x] : pair.hdr[y * 70 + x] >> 8;
                    worst = std::max(worst, std::abs(want - d.luma[y * 70 + x]));
                }
            EXPECT_LE(worst, 3) << path;
        }
        // Nothing outside the dump folder.
        size_t files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) ++files;
        EXPECT_EQ(2u, files);
        // Emptying the folder lets the count of two files hold for each case by itself.
        std::filesystem::remove_all(root);
    }
    EXPECT_TRUE(pelta::test::logLinesWith("compressed").empty());
}

// In 0x3FF0 the two bytes are far apart, 63 and 240, so a dump that took the low byte would miss
// the tolerance of 1 by a wide margin.
TEST_F(JpegDumps, P010LumaTakesTheHighByte) {
    ScopedProperty jpeg("persist.vendor.camera.algoengine.gainmap.dumpToJpeg", "1");
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    TestImage sdr(vualgo2::kFormatYuv420, 32, 32), hdr(vualgo2::kFormatP010, 32, 32);
    auto* words = reinterpret_cast<uint16_t*>(hdr.plane(0));
    for (size_t i = 0; i < 32 * 32; ++i) words[i] = 0x3FF0;
    auto* chroma = reinterpret_cast<uint16_t*>(hdr.plane(1));
    // 0x8000 is neutral chroma, and half as many rows as luma are filled.
    for (size_t i = 0; i < 32 * 16; ++i) chroma[i] = 0x8000;
    TestImage out(vualgo2::kFormatY8, 16, 16, 64);
    auto request = makeRequest(&sdr, &hdr, nullptr, nullptr, &out);
    ASSERT_EQ(0, t.plugin->processRequest(&request));
    Decoded d = decode((root / "_hdr.jpg").string());
    ASSERT_TRUE(d.ok);
    for (uint8_t v : d.luma) ASSERT_NEAR(0x3F, v, 1);
}

// A directory in the way makes opening the file fail whatever the user's permissions. The SDR dump
// fails, yet the HDR dump is still written and the request still returns 0.
TEST_F(JpegDumps, UnwritableFolderIsLoggedAndTheRequestGoesOn) {
    ScopedProperty jpeg("persist.vendor.camera.algoengine.gainmap.dumpToJpeg", "1");
    PluginUnderTest t;
    ASSERT_TRUE(t.library.ok());
    TestImage sdr(vualgo2::kFormatYuv420, 32, 16), hdr(vualgo2::kFormatP010, 32, 16);
    // A name that cannot be created: a directory of that name is already there.
    std::filesystem::create_directories(root / "_sdr.jpg");
    TestImage out(vualgo2::kFormatY8, 16, 8, 64);
    auto request = makeRequest(&sdr, &hdr, nullptr, nullptr, &out);
    EXPECT_EQ(0, t.plugin->processRequest(&request));
    EXPECT_FALSE(pelta::test::logLinesWith("E VuAlgoEngine", "open file failed: ").empty());
    EXPECT_TRUE(std::filesystem::exists(root / "_hdr.jpg"));
}

// What a request leaves behind, to compare a run whose dumps fail with one without dumps.
struct RequestOutcome {
    // Stays -1 if the library did not load, which the caller's check for 0 then catches.
    int status = -1;
    std::vector<uint8_t> map;
    std::vector<uint8_t> record;
    std::vector<float> residualGain;
};

// Runs one request on a fresh plugin and copies out its results, because the images and their
// metadata end with this function. No image name is set, so dumps go to _sdr.jpg and _hdr.jpg.
RequestOutcome runRequest(const ImagePair& pair) {
    RequestOutcome outcome;
    PluginUnderTest t;
    EXPECT_TRUE(t.library.ok()) << t.library.error();
    if (!t.library.ok()) return outcome;
    TestImage sdr(vualgo2::kFormatYuv420, 70, 37), hdr(vualgo2::kFormatP010, 70, 37);
    fillSdr(sdr, pair);
    fillP010(hdr, pair);
    pelta::test::setF32(sdr.metadata(), "com.korvan.ultraHDR.residualGain", {0.25f, 0.75f});
    TestImage out(vualgo2::kFormatY8, 36, 20, 64);
    // The whole buffer is compared later, padding included; a fixed fill makes bytes the plugin
    // leaves alone equal in both runs.
    std::memset(out.memory().data(), 0x5A, out.memory().size());
    auto request = makeRequest(&sdr, &hdr, nullptr, nullptr, &out);
    outcome.status = t.plugin->processRequest(&request);
    outcome.map = out.memory();
    camera_metadata_entry_t e = out.metadata().find("com.korvan.ultraHDR.metadata");
    // An absent tag has count 0 and leaves the vector empty, so it differs from a present one in
    // the comparison.
    if (e.count != 0) outcome.record.assign(e.data.u8, e.data.u8 + e.count);
    e = out.metadata().find("com.korvan.ultraHDR.residualGain");
    if (e.count != 0) outcome.residualGain.assign(e.data.f, e.data.f + e.count);
    return outcome;
}

// Ways a dump file stops taking bytes part-way, as a full disk does.
enum class WriteFailure { FullDevice, FileSizeLimit };

struct FailingDumpCase {
    const char* name;
    WriteFailure failure;
};

void PrintTo(const FailingDumpCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in next to the one from JpegDumps.
class JpegDumpWriteFails : public JpegDumps, public ::testing::WithParamInterface<FailingDumpCase> {};

// The encoder's write error must not end the process: the dump is given up, logged and its partial
// file removed, and the request ends exactly as it would without dumps.
TEST_P(JpegDumpWriteFails, RequestEndsAsWithoutDumps) {
    const ImagePair pair = makeScene(70, 37, 5);
    // The baseline runs before the dump property is set. The size checks below make sure that
    // later equalities do not merely compare empty results.
    const RequestOutcome plain = runRequest(pair);
    ASSERT_EQ(0, plain.status);
    ASSERT_EQ(32u, plain.record.size());
    ASSERT_EQ(2u, plain.residualGain.size());
    // Drops the baseline's log lines so that the exact counts at the end cover the dumping run
    // only.
    pelta::test::resetObservations();

    std::filesystem::create_directories(root);
    const std::filesystem::path sdrPath = root / "_sdr.jpg", hdrPath = root / "_hdr.jpg";
    rlimit savedLimit{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &savedLimit));
    void (*savedHandler)(int) = SIG_DFL;
    if (GetParam().failure == WriteFailure::FullDevice) {
        if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
        // Opening the link succeeds, but writes to /dev/full fail with ENOSPC, so the error arises
        // inside the encoder and not at the open.
        std::filesystem::create_symlink("/dev/full", sdrPath);
        std::filesystem::create_symlink("/dev/full", hdrPath);
    } else {
        // Writes past the limit fail with EFBIG once the headers are out; the signal that comes
        // with them is ignored as a camera process would.
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = savedLimit;
        // Only the soft limit is lowered; the hard limit is kept, so the saved value can be
        // restored without privileges.
        small.rlim_cur = 256;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    }

    RequestOutcome dumped;
    {
        ScopedProperty jpeg("persist.vendor.camera.algoengine.gainmap.dumpToJpeg", "1");
        dumped = runRequest(pair);
    }
    // The limit holds for the whole process, so it is lifted before the checks, which may
    // themselves write output. The handler goes back after the limit, leaving no moment with a low
    // limit and the default action.
    if (GetParam().failure == WriteFailure::FileSizeLimit) {
        setrlimit(RLIMIT_FSIZE, &savedLimit);
        std::signal(SIGXFSZ, savedHandler);
    }

    EXPECT_EQ(plain.status, dumped.status);
    EXPECT_EQ(plain.map, dumped.map);
    EXPECT_EQ(plain.record, dumped.record);
    EXPECT_EQ(plain.residualGain, dumped.residualGain);
    for (const std::filesystem::path& path : {sdrPath, hdrPath}) {
        // symlink_status looks at the link itself, so a leftover link counts as a remaining file
        // whatever it points to.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path << " left behind";
        EXPECT_EQ(1u, pelta::test::logLinesWith("E VuAlgoEngine", "JPEG dump " + path.string() + " failed: ").size())
            << path;
    }
    // libjpeg's own words for a failed write.
    EXPECT_EQ(2u, pelta::test::logLinesWith("E VuAlgoEngine", "Output file write error").size());
}

INSTANTIATE_TEST_SUITE_P(Failures, JpegDumpWriteFails,
                         ::testing::Values(FailingDumpCase{"FullDevice", WriteFailure::FullDevice},
                                           FailingDumpCase{"FileSizeLimit", WriteFailure::FileSizeLimit}),
                         [](const ::testing::TestParamInfo<FailingDumpCase>& info) {
                             // The name becomes the test's suffix, so it must stay unique and free
                             // of spaces.
                             return std::string(info.param.name);
                         });

}  // namespace
