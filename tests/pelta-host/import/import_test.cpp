// `pelta-host import` as a user runs it: picture files the test writes itself (libpng, libjpeg,
// libavif, the test support's DNG writer), imported into captures, checked against the pixels
// and values written, then replayed with `pelta-host run`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <lcms2.h>
#include <nlohmann/json.hpp>

#include "colour_images.h"
#include "dng_writer.h"
#include "host_process.h"
#include "import_images.h"

namespace pelta::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uint32_t kYuv420 = 35, kNv21 = 17, kP010 = 54, kRaw16 = 32, kY8 = 538982489;

HostRun importFiles(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-q", "import"};
    all.insert(all.end(), args.begin(), args.end());
    return runHost(all, dir.path());
}

json readJson(const std::string& path) { return json::parse(readFile(path)); }

std::vector<uint16_t> words(const std::string& bytes) {
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    return out;
}

// An 8-bit picture whose 2 x 2 blocks are each one colour, so that 4:2:0 chroma loses nothing.
TestRgb blockColours(uint32_t width, uint32_t height, uint32_t block) {
    TestRgb image{width, height, std::vector<uint16_t>(size_t{width} * height * 3)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t bx = x / block, by = y / block;
            uint16_t* p = image.at(x, y);
            p[0] = static_cast<uint16_t>((40 + 67 * bx + 13 * by) % 256);
            p[1] = static_cast<uint16_t>((200 + 29 * bx + 71 * by) % 256);
            p[2] = static_cast<uint16_t>((90 + 101 * bx + 37 * by) % 256);
        }
    return image;
}

// The SDR decode the gain-map plugin applies: full-range Y'CbCr with BT.601 coefficients.
void decodeBt601(double y, double u, double v, double rgb[3]) {
    const double cb = u - 128.0, cr = v - 128.0;
    rgb[0] = y + 1.402 * cr;
    rgb[1] = y - 0.344136 * cb - 0.714136 * cr;
    rgb[2] = y + 1.772 * cb;
}

// Checks an 8-bit 4:2:0 buffer against the picture: every pixel decodes back within `tolerance`.
void expectYuvMatches(const std::string& bytes, const json& image, const TestRgb& source, bool vFirst,
                      double tolerance) {
    const uint32_t width = image["width"], height = image["height"], stride = image["stride"];
    ASSERT_EQ(bytes.size(), size_t{stride} * height + size_t{stride} * ((height + 1) / 2));
    double worst = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t pair = size_t{stride} * height + size_t{y / 2} * stride + (x & ~1u);
            const double Y = uint8_t(bytes[size_t{y} * stride + x]);
            const double first = uint8_t(bytes[pair]), second = uint8_t(bytes[pair + 1]);
            double rgb[3];
            decodeBt601(Y, vFirst ? second : first, vFirst ? first : second, rgb);
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(rgb[c] - source.at(x, y)[c]));
        }
    EXPECT_LE(worst, tolerance);
}

// A Display P3 ICC profile (P3 primaries, D65, the sRGB curve), made by Little CMS: pictures in
// the capture's own colour space come through import unchanged, so the coding is checked alone.
std::string displayP3Profile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number bytes = 0;
    cmsSaveProfileToMem(profile, nullptr, &bytes);
    std::string out(bytes, '\0');
    cmsSaveProfileToMem(profile, out.data(), &bytes);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return out;
}

// cICP of an 8-bit Display P3 picture: P3 primaries, the sRGB transfer, RGB, full range.
constexpr Cicp kDisplayP3Cicp{12, 13, 0, 1};

json inputImage(const json& capture, const std::string& port, size_t index = 0) {
    return capture["request"]["inputs"][port][index];
}

// --- SDR -----------------------------------------------------------------------------------

struct SdrCase {
    const char* formatOption;
    uint32_t format;
    bool vFirst;
};

void PrintTo(const SdrCase& c, std::ostream* os) { *os << c.formatOption; }

class ImportSdrPng : public ::testing::TestWithParam<SdrCase> {};

// An odd-sized Display P3 PNG: the planes decode back to the picture within rounding (each of Y,
// Cb and Cr rounds to the nearest code, which moves a channel by at most 1.4 codes).
TEST_P(ImportSdrPng, PlanesDecodeBackToThePicture) {
    TempDir dir;
    const TestRgb picture = blockColours(7, 5, 2);
    writeTestPng(dir / "sdr.png", picture, 8, kDisplayP3Cicp);
    HostRun run = importFiles(dir, {"--plugin", "gainmap", "sdr.png", "--sdr-format", GetParam().formatOption,
                                    "--out", "cap"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json capture = readJson(dir / "cap/capture.json");
    const json image = inputImage(capture, "2");  // one SDR picture alone: the linear-YUV port
    EXPECT_EQ(image["format"], GetParam().format);
    EXPECT_EQ(image["width"], 7);
    EXPECT_EQ(image["height"], 5);
    // The last column's chroma pair must lie inside its row: the pitch is the next even width.
    EXPECT_EQ(image["stride"], 8);
    const std::string bytes = readFile(dir / ("cap/" + image["file"].get<std::string>()));
    expectYuvMatches(bytes, image, picture, GetParam().vFirst, 1.5);
    // The padding column repeats the last one.
    for (uint32_t y = 0; y < 5; ++y) EXPECT_EQ(bytes[y * 8 + 7], bytes[y * 8 + 6]) << "row " << y;
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.policy"], "2");
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportSdrPng,
                         ::testing::Values(SdrCase{"yuv420", kYuv420, false}, SdrCase{"nv21", kNv21, true}),
                         [](const auto& info) { return std::string(info.param.formatOption); });

// JPEG is lossy: flat 8 x 8 blocks at quality 100 without chroma subsampling come back within
// a few codes (libjpeg's own colour conversions round twice). The photo is tagged Display P3.
TEST(ImportSdrJpeg, PlanesDecodeBackToThePicture) {
    TempDir dir;
    const TestRgb picture = blockColours(16, 16, 8);
    writeColourJpeg(dir / "photo.jpg", picture, 100, {displayP3Profile(), {}, {}});
    HostRun run = importFiles(dir, {"--plugin", "idle", "photo.jpg", "--out", "cap"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json capture = readJson(dir / "cap/capture.json");
    const json image = inputImage(capture, "0");
    EXPECT_EQ(image["format"], kYuv420);
    expectYuvMatches(readFile(dir / ("cap/" + image["file"].get<std::string>())), image, picture, false, 4.0);
}

// --- HDR -----------------------------------------------------------------------------------

// Narrow-range 10-bit coding of one R'G'B' value (each in [0, 1]) with the BT.601 coefficients
// (Kr 0.299, Kb 0.114: Cb = (B - Y) / 1.772, Cr = (R - Y) / 1.402), the matrix the gain-map plugin
// decodes its Display P3 P010 with.
struct Codes {
    int y, cb, cr;
};
Codes bt601(double r, double g, double b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {int(std::lround(64 + 876 * y)), int(std::lround(512 + 896 * (b - y) / 1.772)),
            int(std::lround(512 + 896 * (r - y) / 1.402))};
}

// Checks a P010 buffer of a picture whose pixels are grey except the 2 x 2 block at (2, 0),
// which is one colour: luma of every pixel, chroma of every block.
void expectP010Matches(const std::string& bytes, const json& image, const TestRgb& source, double maxCode) {
    const uint32_t width = image["width"], height = image["height"], stride = image["stride"];
    const uint32_t pitch = stride / 2;
    const std::vector<uint16_t> w = words(bytes);
    ASSERT_EQ(w.size(), size_t{pitch} * (height + (height + 1) / 2));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t* p = source.at(x, y);
            const Codes want = bt601(p[0] / maxCode, p[1] / maxCode, p[2] / maxCode);
            EXPECT_EQ(w[size_t{y} * pitch + x], want.y << 6) << "luma (" << x << ", " << y << ")";
            if (x % 2 == 0 && y % 2 == 0) {
                const size_t pair = size_t{pitch} * height + size_t{y / 2} * pitch + x;
                EXPECT_EQ(w[pair], want.cb << 6) << "Cb of block (" << x << ", " << y << ")";
                EXPECT_EQ(w[pair + 1], want.cr << 6) << "Cr of block (" << x << ", " << y << ")";
            }
        }
}

// Grey ramp over an odd size, with one coloured 2 x 2 block at (2, 0).
TestRgb hdrPicture(uint32_t width, uint32_t height, uint16_t maxCode) {
    TestRgb image{width, height, std::vector<uint16_t>(size_t{width} * height * 3)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto v = static_cast<uint16_t>((uint32_t{maxCode} * (y * width + x)) / (width * height - 1));
            uint16_t* p = image.at(x, y);
            p[0] = p[1] = p[2] = v;
            if (x / 2 == 1 && y / 2 == 0) {
                p[0] = static_cast<uint16_t>(maxCode * 0.75);
                p[1] = static_cast<uint16_t>(maxCode * 0.25);
                p[2] = static_cast<uint16_t>(maxCode * 0.5);
            }
        }
    return image;
}

struct HdrPngCase {
    const char* name;
    std::optional<Cicp> cicp;
    std::vector<std::string> extraArgs;
    const char* hdrtf;  // the gain-map property the capture must carry
};

void PrintTo(const HdrPngCase& c, std::ostream* os) { *os << c.name; }

class ImportHdrPng : public ::testing::TestWithParam<HdrPngCase> {};

// A 16-bit PNG beside an 8-bit SDR one: the ratio path's capture, P010 samples equal to the 10-bit
// codes of the 16-bit values, the transfer from cICP or --transfer in the capture's properties.
// The HDR pictures are in Display P3 primaries (cICP 12, or without cICP an ICC profile of
// them), which import keeps as they are.
TEST_P(ImportHdrPng, P010HoldsTheTenBitCodesAndTheTransferIsSet) {
    TempDir dir;
    const TestRgb hdr = hdrPicture(5, 3, 65535);
    PngColour colour;
    colour.cicp = GetParam().cicp;
    if (!colour.cicp) colour.iccProfile = displayP3Profile();
    writeColourPng(dir / "hdr.png", hdr, 16, colour);
    writeTestPng(dir / "sdr.png", blockColours(5, 3, 2), 8, kDisplayP3Cicp);
    std::vector<std::string> args = {"--plugin", "gainmap", "hdr.png", "sdr.png", "--out", "cap"};
    args.insert(args.end(), GetParam().extraArgs.begin(), GetParam().extraArgs.end());
    HostRun run = importFiles(dir, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json capture = readJson(dir / "cap/capture.json");
    const json sdr = inputImage(capture, "0"), p010 = inputImage(capture, "1");
    EXPECT_EQ(sdr["format"], kYuv420);
    EXPECT_EQ(p010["format"], kP010);
    EXPECT_EQ(p010["stride"], 12);  // six samples: the next even width
    expectP010Matches(readFile(dir / ("cap/" + p010["file"].get<std::string>())), p010, hdr, 65535.0);
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.hdrtf"], GetParam().hdrtf);
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.fullrange"], "0");
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.policy"], "1");
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, ImportHdrPng,
    ::testing::Values(HdrPngCase{"CicpPq", Cicp{12, 16, 0, 1}, {}, "2"},
                      HdrPngCase{"CicpHlg", Cicp{12, 18, 0, 1}, {}, "1"},
                      HdrPngCase{"NoCicpTransferOption", std::nullopt, {"--transfer", "pq"}, "2"},
                      HdrPngCase{"OptionOverridesCicp", Cicp{12, 16, 0, 1}, {"--transfer", "hlg"}, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AvifCase {
    int depth;
    uint8_t transfer;
    const char* hdrtf;
};

void PrintTo(const AvifCase& c, std::ostream* os) { *os << c.depth << "-bit"; }

class ImportAvif : public ::testing::TestWithParam<AvifCase> {};

// A lossless AVIF in Display P3 primaries: the P010 codes are those of the file's 10- or 12-bit
// RGB values.
TEST_P(ImportAvif, P010HoldsTheCodesOfTheLosslessPicture) {
    TempDir dir;
    const uint16_t maxCode = static_cast<uint16_t>((1 << GetParam().depth) - 1);
    const TestRgb hdr = hdrPicture(6, 4, maxCode);
    writeTestAvif(dir / "hdr.avif", hdr, GetParam().depth, 12, GetParam().transfer);
    writeTestPng(dir / "sdr.png", blockColours(6, 4, 2), 8);
    HostRun run = importFiles(dir, {"--plugin", "gainmap", "sdr.png", "hdr.avif", "--out", "cap"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json capture = readJson(dir / "cap/capture.json");
    const json p010 = inputImage(capture, "1");
    expectP010Matches(readFile(dir / ("cap/" + p010["file"].get<std::string>())), p010, hdr, maxCode);
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.hdrtf"], GetParam().hdrtf);
}

INSTANTIATE_TEST_SUITE_P(Depths, ImportAvif,
                         ::testing::Values(AvifCase{10, 18, "1"}, AvifCase{12, 16, "2"}),
                         [](const auto& info) { return std::to_string(info.param.depth) + "bit"; });

// --- RAW -----------------------------------------------------------------------------------

DngSpec dngFrame(uint32_t width, uint32_t height, uint32_t exposureDenominator, uint16_t iso, int seed) {
    DngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.blackLevel = 64;
    spec.whiteLevel = 1023;
    spec.exposureDenominator = exposureDenominator;
    spec.iso = iso;
    spec.samples.resize(size_t{width} * height);
    for (size_t i = 0; i < spec.samples.size(); ++i)
        spec.samples[i] = static_cast<uint16_t>(64 + (i * 37 + seed * 101 + (i / width) * 11) % 900);
    return spec;
}

struct CfaCase {
    const char* name;
    std::array<uint8_t, 4> pattern;  // DNG colours of the four positions
    int arrangement;                 // Android numbering
};

void PrintTo(const CfaCase& c, std::ostream* os) { *os << c.name; }

class ImportDng : public ::testing::TestWithParam<CfaCase> {};

// A DNG the test wrote: RAW16 samples and every tag equal to what the file holds.
TEST_P(ImportDng, SamplesAndSensorTagsAreTheFiles) {
    TempDir dir;
    // LibRaw reads no RAW image under 22 pixels on a side.
    DngSpec spec = dngFrame(32, 24, 400, 200, 1);
    spec.pattern = GetParam().pattern;
    spec.asShotNeutral = {0.5, 1.0, 0.8};
    spec.defaultCrop = std::array<uint32_t, 4>{2, 4, 26, 18};
    writeFile(dir / "frame.dng", makeDng(spec));
    HostRun run = importFiles(dir, {"--plugin", "gainmap", "frame.dng", "--out", "cap"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json capture = readJson(dir / "cap/capture.json");
    const json image = inputImage(capture, "3");
    EXPECT_EQ(image["format"], kRaw16);
    EXPECT_EQ(image["width"], 32);
    EXPECT_EQ(image["height"], 24);
    EXPECT_EQ(words(readFile(dir / ("cap/" + image["file"].get<std::string>()))), spec.samples);

    const json& m = image["metadata"];
    const int arrangement = GetParam().arrangement;
    EXPECT_EQ(m["korvan.sensorinfo.colorFilterArrangement"]["u8"], json::array({arrangement}));
    EXPECT_EQ(m["com.qti.sensorbps.bayer_pattern"]["i32"], json::array({3 - arrangement}));
    EXPECT_EQ(m["android.sensor.dynamicBlackLevel"]["f32"], json::array({64, 64, 64, 64}));  // dynamic black level
    EXPECT_EQ(m["korvan.supernight.brightlevel"]["i32"], json::array({1023}));
    EXPECT_EQ(m["android.sensor.exposureTime"]["i64"], json::array({2500000}));  // 1/400 s
    EXPECT_EQ(m["0xE0002"]["i32"], json::array({200}));      // ISO
    EXPECT_EQ(m["mtk.3a.aeSensorGain"]["i32"], json::array({2048}));  // sensor gain 2.0 in 1/1024
    // Gains invert the as-shot neutral (0.5, 1, 0.8): R 2, greens 1, B 1.25.
    EXPECT_EQ(m["android.colorCorrection.gains"]["f32"], json::array({2.0, 1.0, 1.0, 1.25}));
    EXPECT_EQ(m["korvan.snapshot.cropRegion"]["i32"], json::array({2, 4, 26, 18}));
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.policy"], "3");
}

INSTANTIATE_TEST_SUITE_P(Patterns, ImportDng,
                         ::testing::Values(CfaCase{"RGGB", {0, 1, 1, 2}, 0}, CfaCase{"GRBG", {1, 0, 2, 1}, 1},
                                           CfaCase{"GBRG", {1, 2, 0, 1}, 2}, CfaCase{"BGGR", {2, 1, 1, 0}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Replaying imported captures --------------------------------------------------------------

HostRun runCapture(const TempDir& dir, const std::string& capture, const std::string& out) {
    return runHost({"-q", "run", dir / (capture + "/capture.json"), "--out", dir / out}, dir.path());
}

// The gain map's output port as the run left it: its description in result.json and its bytes.
struct GainMapResult {
    json output;
    std::string bytes;
};
GainMapResult gainMapResult(const TempDir& dir, const std::string& out) {
    const json result = readJson(dir / (out + "/result.json"));
    EXPECT_EQ(result["status"], 0) << result["log"].dump(1);
    return {result["outputs"]["0"][0], readFile(dir / (out + "/out_0_0.raw"))};
}

bool anyNonZero(const std::string& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; });
}

struct GainMapRunCase {
    const char* name;
    std::vector<std::string> files;       // written by the test below, by name
    std::vector<std::string> extraArgs;
    uint32_t mapWidth, mapHeight;         // what the plugin asks for at its scale factor
};

void PrintTo(const GainMapRunCase& c, std::ostream* os) { *os << c.name; }

class ImportGainMapRun : public ::testing::TestWithParam<GainMapRunCase> {};

// Every input path of the gain-map plugin: the capture's output is what customizeOutBufferFormats
// asked for (64 x 48 at scale 2 gives 32 x 24, at scale 4 16 x 12), and the replayed request
// fills it and publishes the gain-map record.
TEST_P(ImportGainMapRun, RunFillsTheOutputThePluginSized) {
    TempDir dir;
    TestRgb sdr = blockColours(64, 48, 2);
    writeTestPng(dir / "sdr.png", sdr, 8);
    TestRgb hdr = hdrPicture(64, 48, 65535);
    writeTestPng(dir / "hdr.png", hdr, 16, Cicp{9, 18, 0, 1});
    // The RAW path reads 14-bit codes above a black level of 1024: a frame of such a sensor.
    DngSpec raw = dngFrame(64, 48, 100, 100, 3);
    raw.blackLevel = 1024;
    raw.whiteLevel = 16383;
    for (uint16_t& v : raw.samples) v = static_cast<uint16_t>(1024 + (v - 64) * 16);
    writeFile(dir / "frame.dng", makeDng(raw));
    std::vector<std::string> args = {"--plugin", "gainmap", "--out", "cap"};
    args.insert(args.end(), GetParam().files.begin(), GetParam().files.end());
    args.insert(args.end(), GetParam().extraArgs.begin(), GetParam().extraArgs.end());
    HostRun imported = importFiles(dir, args);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const json capture = readJson(dir / "cap/capture.json");
    const json& out = capture["request"]["outputs"]["0"][0];
    EXPECT_EQ(out["format"], kY8);
    EXPECT_EQ(out["width"], GetParam().mapWidth);
    EXPECT_EQ(out["height"], GetParam().mapHeight);
    EXPECT_FALSE(out.contains("file"));

    HostRun run = runCapture(dir, "cap", "res");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const GainMapResult result = gainMapResult(dir, "res");
    EXPECT_EQ(result.output["width"], GetParam().mapWidth);
    EXPECT_EQ(result.bytes.size(), size_t{GetParam().mapWidth} * GetParam().mapHeight);
    EXPECT_TRUE(anyNonZero(result.bytes));
    EXPECT_TRUE(result.output["metadata"].contains("com.korvan.ultraHDR.metadata")) << result.output.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ImportGainMapRun,
    ::testing::Values(GainMapRunCase{"Ratio", {"sdr.png", "hdr.png"}, {}, 32, 24},
                      GainMapRunCase{"LinearSdr", {"sdr.png"}, {}, 32, 24},
                      GainMapRunCase{"LinearHdr", {"hdr.png"}, {}, 32, 24},
                      GainMapRunCase{"Raw", {"frame.dng"}, {}, 32, 24},
                      GainMapRunCase{"ScaleProperty",
                                     {"sdr.png", "hdr.png"},
                                     {"--property", "persist.vendor.camera.gainmap.scaleFactor=4"},
                                     16,
                                     12}),
    [](const auto& info) { return std::string(info.param.name); });

// A buffers capture without outputs: run asks the plugin (customizeOutBufferFormats after
// initialize, as the engine configures its pipeline), allocates what it asked for, and the map
// is the same, byte for byte, as with the output import wrote into the capture.
TEST(RunWithoutOutputs, ThePluginSizesItsOutputAsImportDid) {
    TempDir dir;
    writeTestPng(dir / "sdr.png", blockColours(64, 48, 2), 8);
    writeTestPng(dir / "hdr.png", hdrPicture(64, 48, 65535), 16, Cicp{9, 18, 0, 1});
    ASSERT_EQ(importFiles(dir, {"--plugin", "gainmap", "sdr.png", "hdr.png", "--out", "cap"}).exitCode, 0);
    json capture = readJson(dir / "cap/capture.json");
    capture["request"].erase("outputs");
    writeFile(dir / "cap/bare.json", capture.dump(2));

    ASSERT_EQ(runCapture(dir, "cap", "sized").exitCode, 0);
    const HostRun bare = runHost({"-q", "run", dir / "cap/bare.json", "--out", dir / "asked"}, dir.path());
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    const GainMapResult sized = gainMapResult(dir, "sized");
    const GainMapResult asked = gainMapResult(dir, "asked");
    EXPECT_EQ(asked.output["format"], kY8);
    EXPECT_EQ(asked.output["width"], 32);
    EXPECT_EQ(asked.output["height"], 24);
    EXPECT_EQ(asked.bytes, sized.bytes);
    EXPECT_TRUE(anyNonZero(asked.bytes));
    EXPECT_EQ(asked.output["metadata"], sized.output["metadata"]);
    const json result = readJson(dir / "asked/result.json");
    EXPECT_EQ(result["calls"][2]["call"], "customizeOutBufferFormats") << result["calls"].dump();
    EXPECT_FALSE(readFile(dir / "asked/ultrahdr.jpg").empty());
}

// Three DNGs: 1/400 s, 1/400 s and 1/50 s. Under 100 Hz flicker (10 ms period) the two short
// frames are banded and eligible; the plugin runs its library on them and writes its anchor
// into every frame. Without --flicker-hz nothing marks a frame, and the burst passes through.
TEST(ImportDeflicker, FlickerMarksTheShortFramesAndTheRunDeflickers) {
    TempDir dir;
    const uint32_t exposures[] = {400, 400, 50};
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back("f" + std::to_string(i) + ".dng");
        writeFile(dir / files.back(), makeDng(dngFrame(64, 48, exposures[i], 100, i)));
    }
    std::vector<std::string> args = {"--plugin", "deflicker", "--flicker-hz", "100", "--out", "cap"};
    args.insert(args.end(), files.begin(), files.end());
    HostRun imported = importFiles(dir, args);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const json capture = readJson(dir / "cap/capture.json");
    EXPECT_EQ(capture["request"]["form"], "frames");
    // 10-bit RGGB frames above black 64: camera 1's 10-bit tuning set (its sensor is RGGB).
    EXPECT_EQ(capture["createInfo"]["frameworkCameraId"], 1);
    EXPECT_EQ(capture["createInfo"]["operationMode"], 0);
    const json& frames = capture["request"]["inputs"]["0"];
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const json& m = frames[i]["metadata"];
        const int motion = i < 2 ? 24 : 0;
        EXPECT_EQ(m["korvan.ai.vusd.motionCaptureType"]["i32"], json::array({0x10002 | (motion << 8)})) << i;
        EXPECT_EQ(m["korvan.ais.flicker.info"]["i64"], json::array({1000 | (int64_t{100} << 32)})) << i;
        EXPECT_EQ(frames[i]["physicalMetadata"]["android.sensor.exposureTime"]["i64"], json::array({1000000000 / exposures[i]})) << i;
    }

    HostRun run = runCapture(dir, "cap", "res");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json result = readJson(dir / "res/result.json");
    EXPECT_EQ(result["status"], 0);
    ASSERT_EQ(result["results"].size(), 1u);  // the EXIF text of a processed burst
    EXPECT_NE(result["results"][0]["exifInfo"].get<std::string>().find("exptime{2500,2500,20000}"), std::string::npos)
        << result["results"][0].dump();
    const json anchor = result["inputs"]["0"][0]["metadata"]["korvan.anchor.info"]["bits"];
    ASSERT_TRUE(anchor.is_object()) << anchor.dump();
    EXPECT_LT(anchor["anchor_index"].get<int>(), 3);

    // The same burst without flicker data: nothing eligible, frame 0 with the success flag.
    HostRun plain = importFiles(dir, {"--plugin", "deflicker", "--out", "plain", files[0], files[1], files[2]});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(runCapture(dir, "plain", "plain-res").exitCode, 0);
    const json passed = readJson(dir / "plain-res/result.json");
    EXPECT_TRUE(passed["results"].empty());
    for (const json& frame : passed["inputs"]["0"])
        EXPECT_EQ(frame["metadata"]["korvan.anchor.info"]["bits"], json({{"anchor_index", 0}, {"success_flag", 1}}));
}

// Frames at 1/100 s ISO 100, 1/400 s ISO 100 and 1/200 s ISO 200: EVs 0, -2 and 0. The anchor
// plugin chooses among the EV 0 frames and writes its choice into every frame.
TEST(ImportRawHdrAnchor, EvsComeFromTheExposuresAndTheRunPicksAnEvZeroFrame) {
    TempDir dir;
    writeFile(dir / "a.dng", makeDng(dngFrame(64, 48, 100, 100, 0)));
    writeFile(dir / "b.dng", makeDng(dngFrame(64, 48, 400, 100, 1)));
    writeFile(dir / "c.dng", makeDng(dngFrame(64, 48, 200, 200, 2)));
    HostRun imported = importFiles(dir, {"--plugin", "rawhdr-anchor", "a.dng", "b.dng", "c.dng", "--out", "cap"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const json capture = readJson(dir / "cap/capture.json");
    const json& frames = capture["request"]["inputs"]["0"];
    const int evs[] = {0, -2, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i]["metadata"]["android.control.aeExposureCompensation"]["i32"], json::array({evs[i]})) << i;
        EXPECT_EQ(frames[i]["metadata"]["korvan.multiframe.inputNum"]["i32"], json::array({3})) << i;
    }
    EXPECT_EQ(capture["enable"]["metadata"]["korvan.hdr.anchor.enabled"]["u8"], json::array({1}));

    HostRun run = runCapture(dir, "cap", "res");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json result = readJson(dir / "res/result.json");
    EXPECT_EQ(result["status"], 0);
    EXPECT_EQ(result["enabled"], true);
    const json golden = result["inputs"]["0"][0]["metadata"]["mtk.mfnr.bssGoldenIndex"]["i32"];  // the anchor index
    ASSERT_EQ(golden.size(), 1u) << result["inputs"]["0"][0]["metadata"].dump();
    EXPECT_TRUE(golden[0] == 0 || golden[0] == 2) << golden;
    for (const json& frame : result["inputs"]["0"]) EXPECT_EQ(frame["metadata"]["mtk.mfnr.bssGoldenIndex"]["i32"], golden);
}

// The idle plugin on an HDR picture: P010 in, an output like it, enabled by the capture's tags.
TEST(ImportIdle, RunIsEnabledAndSeesTheImportedBuffer) {
    TempDir dir;
    writeTestAvif(dir / "hdr.avif", hdrPicture(24, 16, 1023), 10, 9, 16);
    HostRun imported = importFiles(dir, {"--plugin", "idle", "hdr.avif", "--out", "cap"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    HostRun run = runCapture(dir, "cap", "res");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json result = readJson(dir / "res/result.json");
    EXPECT_EQ(result["enabled"], true);
    EXPECT_EQ(result["status"], 0);
    EXPECT_EQ(result["outputs"]["0"][0]["format"], kP010);
    bool logged = false;
    for (const json& line : result["log"])
        logged |= line.get<std::string>().find("input size: [24x16] stride: 48 scanline: 16 format: 54") !=
                  std::string::npos;
    EXPECT_TRUE(logged) << result["log"].dump(1);
}

// A --property nothing reads is written into the capture as asked, with a warning naming the
// nearest property a plugin reads.
TEST(ImportIdle, AnUnreadPropertyIsWarnedAboutAndKept) {
    TempDir dir;
    writeTestAvif(dir / "hdr.avif", hdrPicture(24, 16, 1023), 10, 9, 16);
    HostRun imported = importFiles(dir, {"--plugin", "idle", "hdr.avif", "--out", "cap", "--property",
                                         "persist.vendor.camera.algoengine.idle.enabel=1"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(withoutProgress(imported.err),
              "pelta-host: warning: --property: \"persist.vendor.camera.algoengine.idle.enabel\" is read by no "
              "plugin (did you mean \"persist.vendor.camera.algoengine.idle.enable\"?)\n");
    const json capture = readJson(dir / "cap/capture.json");
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.idle.enabel"], "1");

    // A property a plugin reads passes without a word.
    HostRun known = importFiles(dir, {"--plugin", "idle", "hdr.avif", "--out", "cap2", "--property",
                                      "persist.vendor.camera.algoengine.idle.enable=1"});
    ASSERT_EQ(known.exitCode, 0) << known.err;
    EXPECT_EQ(withoutProgress(known.err), "");
}

// --- Bad input -------------------------------------------------------------------------------

struct BadCase {
    const char* name;
    std::vector<std::string> args;  // after "import"; the files below exist
    const char* file;               // the file the error line must name
    const char* says;               // and a piece of what it says
};

std::string truncated(const std::string& bytes) { return bytes.substr(0, bytes.size() * 2 / 3); }

// Writes the files of the bad-input cases that `args` names into `dir` (each case only its own,
// which keeps the table quick under the sanitizers).
void writeBadFiles(const TempDir& dir, const std::vector<std::string>& args) {
    const auto named = [&](const std::string& file) { return std::find(args.begin(), args.end(), file) != args.end(); };
    const TestRgb sdr = blockColours(32, 24, 2);
    const auto goodJpeg = [&] {
        writeTestJpeg(dir / "good.jpg", sdr, 90);
        return readFile(dir / "good.jpg");
    };
    const auto goodDng = [] { return makeDng(dngFrame(32, 24, 100, 100, 0)); };
    if (named("good.png") || named("short.png")) writeTestPng(dir / "good.png", sdr, 8);
    if (named("short.png")) writeFile(dir / "short.png", truncated(readFile(dir / "good.png")));
    if (named("small.png")) writeTestPng(dir / "small.png", blockColours(16, 12, 2), 8);
    if (named("hdr.png")) writeTestPng(dir / "hdr.png", hdrPicture(32, 24, 65535), 16, Cicp{9, 16, 0, 1});
    if (named("nocicp.png")) writeTestPng(dir / "nocicp.png", hdrPicture(32, 24, 65535), 16);
    if (named("bt601.png")) writeTestPng(dir / "bt601.png", hdrPicture(32, 24, 65535), 16, Cicp{5, 16, 0, 1});
    if (named("good.jpg")) goodJpeg();
    if (named("short.jpg")) writeFile(dir / "short.jpg", truncated(goodJpeg()));
    if (named("deep.jpg")) {
        // A JPEG whose frame header declares 16-bit samples (libjpeg writes only 8-bit ones).
        std::string deep = goodJpeg();
        deep[deep.find("\xff\xc0") + 4] = 16;
        writeFile(dir / "deep.jpg", deep);
    }
    if (named("short.avif")) {
        writeTestAvif(dir / "good.avif", hdrPicture(32, 24, 1023), 10, 9, 16);
        writeFile(dir / "short.avif", truncated(readFile(dir / "good.avif")));
    }
    if (named("good.dng")) writeFile(dir / "good.dng", goodDng());
    if (named("short.dng")) writeFile(dir / "short.dng", truncated(goodDng()));
    if (named("wide.dng")) writeFile(dir / "wide.dng", makeDng(dngFrame(40, 24, 100, 100, 0)));
    if (named("linear.dng")) {
        DngSpec linear = dngFrame(32, 24, 100, 100, 0);
        linear.cfa = false;
        linear.samples.resize(linear.samples.size() * 3, 100);
        writeFile(dir / "linear.dng", makeDng(linear));
    }
    if (named("notes.png")) writeFile(dir / "notes.png", "these are notes, not a picture\n");
    if (named("empty.jpg")) writeFile(dir / "empty.jpg", "");
}

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ImportBadInput : public ::testing::TestWithParam<BadCase> {};

// One line on stderr naming the file and the trouble, exit code 2, and no capture folder (nor a
// temporary one) left behind.
TEST_P(ImportBadInput, OneLineNamingTheFileExitTwoNothingWritten) {
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    writeBadFiles(dir, args);
    args.insert(args.end(), {"--out", "cap"});
    HostRun run = importFiles(dir, args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().file), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("cap", 0), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportBadInput,
    ::testing::Values(
        BadCase{"TruncatedPng", {"--plugin", "idle", "short.png"}, "short.png", "not a readable PNG"},
        BadCase{"TruncatedJpeg", {"--plugin", "idle", "short.jpg"}, "short.jpg", "not a readable 8-bit JPEG"},
        BadCase{"EmptyJpegName", {"--plugin", "idle", "empty.jpg"}, "empty.jpg", "not a PNG, JPEG, AVIF or DNG"},
        BadCase{"TruncatedAvif", {"--plugin", "idle", "short.avif"}, "short.avif", "not a readable AVIF"},
        BadCase{"TruncatedDng", {"--plugin", "idle", "short.dng"}, "short.dng", "truncated"},
        BadCase{"TextAsPng", {"--plugin", "idle", "notes.png"}, "notes.png", "not a PNG, JPEG, AVIF or DNG"},
        BadCase{"SixteenBitJpeg", {"--plugin", "idle", "deep.jpg"}, "deep.jpg", "precision 16"},
        BadCase{"DngWithoutCfa", {"--plugin", "rawhdr-anchor", "linear.dng"}, "linear.dng", "without a colour filter"},
        BadCase{"HdrWithoutTransfer", {"--plugin", "idle", "nocicp.png"}, "nocicp.png", "--transfer"},
        BadCase{"HdrOfOtherPrimaries", {"--plugin", "idle", "bt601.png"}, "bt601.png", "BT.2020 (9), Display P3 (12) or BT.709 (1)"},
        BadCase{"PictureForABurst", {"--plugin", "deflicker", "good.dng", "good.png"}, "good.png", "takes DNG files"},
        BadCase{"BurstOfTwoSizes", {"--plugin", "rawhdr-anchor", "good.dng", "wide.dng"}, "wide.dng", "one size"},
        BadCase{"RenditionsOfTwoSizes", {"--plugin", "gainmap", "small.png", "hdr.png"}, "hdr.png", "one size"},
        BadCase{"TwoSdrForTheGainMap", {"--plugin", "gainmap", "good.png", "good.jpg"}, "good.jpg", "one SDR and one HDR"},
        BadCase{"MissingFile", {"--plugin", "idle", "absent.png"}, "absent.png", "no such file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that is not an earlier capture is never replaced; an earlier capture is.
TEST(ImportOutFolder, OnlyAnEarlierCaptureIsReplaced) {
    TempDir dir;
    writeTestPng(dir / "sdr.png", blockColours(8, 8, 2), 8);
    fs::create_directories(dir / "work");
    writeFile(dir / "work/notes.txt", "mine");
    HostRun refused = importFiles(dir, {"--plugin", "idle", "sdr.png", "--out", "work"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("was not written by pelta-host"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(dir / "work/notes.txt"), "mine");

    ASSERT_EQ(importFiles(dir, {"--plugin", "idle", "sdr.png", "--out", "cap"}).exitCode, 0);
    HostRun again = importFiles(dir, {"--plugin", "idle", "sdr.png", "--sdr-format", "nv21", "--out", "cap"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(readJson(dir / "cap/capture.json")["request"]["inputs"]["0"][0]["format"], kNv21);
}

}  // namespace
}  // namespace pelta::test
