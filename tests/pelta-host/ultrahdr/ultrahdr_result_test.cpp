// ultrahdr.jpg of real gain-map results: the plugin runs in this process on a synthetic sunlit
// scene (SDR and HLG P010 renditions of one shot), pelta-host writes the file, and the HDR image
// a viewer rebuilds from it is compared with the HDR input the map was made from. exiftool, an
// independent reader, reads the metadata back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HdrCheck.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "container/UltraHdrReader.h"
#include "demo/DemoImages.h"
#include "host_process.h"
#include "run/RunCapture.h"
#include "ultrahdr/GainMapArea.h"
#include "ultrahdr/JpegCodec.h"
#include "ultrahdr/UltraHdrEncoder.h"

namespace pelta::test {
namespace {

namespace fs = std::filesystem;
namespace uhdr = host::uhdr;
using host::Capture;
using host::CaptureImage;

// HLG's nominal peak of 1000 nits over SDR white at 203 nits: the largest value the HDR input
// can take in linear light, and the PSNR's peak.
constexpr float kHlgWhiteNits = 1000.0f;
constexpr double kHdrPeak = kHlgWhiteNits / 203.0;

// The tolerance: the rebuilt HDR within 30 dB PSNR of the input (an RMS error of 3 % of the
// HDR peak, about 15 % of SDR white). What separates the two is not the container but what a
// single-channel 8-bit map can carry: one gain per 2 x 2 block for all three channels (the HDR
// input's colours, read with the plugin's BT.601 coefficients, differ from the SDR's), the
// low-light protection that keeps the gain at 1 in the shadows, 255 steps over 2.3 stops, and
// JPEG at quality 95 on both images. A map misplaced by a few pixels (padding encoded, rows
// upside down) falls well below it.
constexpr double kMinPsnrDb = 30.0;

CaptureImage withField(CaptureImage image, const std::string& field) {
    image.field = field;
    return image;
}

struct SceneRequest {
    uint32_t width, height;
    uint32_t outWidth, outHeight;
    uint32_t cameraId = 0;
};

Capture sceneCapture(const SceneRequest& r) {
    Capture capture;
    capture.name = "scene";
    capture.library = "com.korvan.plugin.gainmap";
    // The P010 rendition is limited-range HLG, sampled as such.
    capture.properties = {{"persist.vendor.camera.algoengine.gainmap.hdrtf", "1"},
                          {"persist.vendor.camera.algoengine.gainmap.fullrange", "0"}};
    capture.createInfo.frameworkCameraId = r.cameraId;
    capture.createInfo.initSize = {r.width, r.height};
    capture.form = host::RequestForm::Buffers;
    CaptureImage sdr = host::makeImage(vualgo2::kFormatYuv420, r.width, r.height);
    host::paintSceneYuv420(sdr);
    CaptureImage p010 = host::makeImage(vualgo2::kFormatP010, r.width, r.height);
    host::paintSceneP010(p010);
    capture.inputs[0].push_back(withField(std::move(sdr), "request.inputs.0[0]"));
    capture.inputs[1].push_back(withField(std::move(p010), "request.inputs.1[0]"));
    capture.outputs[0].push_back(
        withField(host::makeImage(vualgo2::kFormatY8, r.outWidth, r.outHeight), "request.outputs.0[0]"));
    return capture;
}

struct SceneResult {
    TempDir dir;
    Capture capture;
    std::vector<uint8_t> file;
    std::string resultDir() const { return dir / "out"; }
};

void runScene(SceneResult& s, const SceneRequest& r) {
    s.capture = sceneCapture(r);
    const host::RunRecord record = host::runCaptureToFolder(s.capture, s.resultDir());
    ASSERT_EQ(record.status, std::optional<int>(0));
    const std::string bytes = readFile(s.resultDir() + "/ultrahdr.jpg");
    ASSERT_FALSE(bytes.empty()) << "no ultrahdr.jpg in " << s.resultDir();
    s.file.assign(bytes.begin(), bytes.end());
}

double psnrOf(const std::vector<uint8_t>& file, const CaptureImage& p010) {
    return linearPsnr(rebuildHdr(file), hlgP010Reference(p010, kHlgWhiteNits), kHdrPeak);
}

// The whole output buffer, top down, as a careless writer would encode it: padding columns and
// rows included, rows as stored.
std::vector<uint8_t> fileWithWholeBuffer(const SceneResult& s) {
    const CaptureImage& out = s.capture.outputs.at(0).front();
    const CaptureImage& sdr = s.capture.inputs.at(0).front();
    uhdr::Yuv420View view;
    view.luma = sdr.memory.data();
    view.lumaStride = sdr.geometry.stride;
    view.chroma = sdr.memory.data() + size_t{sdr.geometry.stride} * sdr.geometry.scanline;
    view.chromaStride = sdr.geometry.stride;
    view.width = sdr.geometry.width;
    view.height = sdr.geometry.height;
    const uhdr::UltraHdrFile parsed = uhdr::readUltraHdr(s.file);
    uhdr::GainMapValues values;
    values.maxContentBoost = values.hdrCapacityMax = static_cast<float>(std::exp2(parsed.secondaryIso.values.gainMapMax));
    return uhdr::encodeUltraHdr(view, uhdr::SdrGamut::DisplayP3,
                                {out.memory.data(), out.geometry.stride, out.geometry.width, out.geometry.height},
                                values, 95);
}

struct SceneCase {
    const char* name;
    SceneRequest request;
    uint32_t mapWidth, mapHeight;  // the generator's computed area
    bool bufferDiffers;            // the output buffer holds more than the area, or holds it upside down
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class UltraHdrFromPlugin : public ::testing::TestWithParam<SceneCase> {};

TEST_P(UltraHdrFromPlugin, RebuiltHdrMatchesTheHdrInput) {
    const SceneCase& k = GetParam();
    SceneResult s;
    runScene(s, k.request);
    if (HasFatalFailure()) return;

    const uhdr::UltraHdrFile parsed = uhdr::readUltraHdr(s.file);
    const uhdr::DecodedJpeg map =
        uhdr::decodeJpeg(s.file.data() + parsed.secondary.start, parsed.secondary.end - parsed.secondary.start);
    EXPECT_EQ(map.width, k.mapWidth);
    EXPECT_EQ(map.height, k.mapHeight);
    EXPECT_NEAR(parsed.secondaryIso.values.gainMapMax, std::log2(kHlgWhiteNits / 203.0f), 1e-6);

    const double psnr = psnrOf(s.file, s.capture.inputs.at(1).front());
    std::printf("[ PSNR     ] %s %ux%u: %.2f dB in linear light (peak %.3f)\n", k.name, k.request.width,
                k.request.height, psnr, kHdrPeak);
    RecordProperty("psnr_db", std::to_string(psnr));
    EXPECT_GE(psnr, kMinPsnrDb);

    // The same check tells a misplaced map apart: encoding the buffer as it lies loses the match.
    if (k.bufferDiffers) {
        const double careless = psnrOf(fileWithWholeBuffer(s), s.capture.inputs.at(1).front());
        std::printf("[ PSNR     ] %s, whole output buffer encoded instead: %.2f dB\n", k.name, careless);
        EXPECT_LT(careless, kMinPsnrDb - 3) << "the check does not notice a misplaced map";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , UltraHdrFromPlugin,
    ::testing::Values(
        // The demo's gainmap-ratio request.
        SceneCase{"demo scene", {640, 480, 320, 240}, 320, 240, false},
        // A host buffer 64 columns wide per 64 and an even row more: 300 x 225 computed.
        SceneCase{"padded buffer", {600, 450, 320, 226}, 300, 225, true},
        // The camera whose map is stored upside down, with an odd row count: rows 1..227 hold it.
        SceneCase{"upside-down camera", {600, 454, 320, 228, 17}, 300, 227, true}),
    [](const ::testing::TestParamInfo<SceneCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// A 12-megapixel shot, as the camera takes them: 4000 x 3000, a 2000-column map in a 2048-byte
// row. One case; its time is the plugin's, the JPEG encoding's and the check's.
TEST(UltraHdrFromPlugin12Mp, RebuiltHdrMatchesTheHdrInput) {
#ifndef PELTA_FULL_SIZE_CHECKS
    GTEST_SKIP() << "the 12 MP case runs in the native release build (it takes minutes instrumented or emulated)";
#endif
    const auto start = std::chrono::steady_clock::now();
    SceneResult s;
    runScene(s, {4000, 3000, 2000, 1500});
    if (HasFatalFailure()) return;
    const uhdr::UltraHdrFile parsed = uhdr::readUltraHdr(s.file);
    const uhdr::DecodedJpeg map =
        uhdr::decodeJpeg(s.file.data() + parsed.secondary.start, parsed.secondary.end - parsed.secondary.start);
    EXPECT_EQ(map.width, 2000u);
    EXPECT_EQ(map.height, 1500u);
    const double psnr = psnrOf(s.file, s.capture.inputs.at(1).front());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ PSNR     ] 12 MP scene 4000x3000: %.2f dB in linear light (peak %.3f), %zu bytes, %.1f s\n", psnr,
                kHdrPeak, s.file.size(), seconds);
    RecordProperty("psnr_db", std::to_string(psnr));
    EXPECT_GE(psnr, kMinPsnrDb);
}

TEST(UltraHdrExiftool, ReadsTheHdrgmValuesAndAnMpIndexOfTwoImages) {
    const std::string tool = findExiftool(PELTA_EXIFTOOL);
    ASSERT_FALSE(tool.empty()) << "exiftool not found: install Debian's libimage-exiftool-perl "
                                  "(scripts/setup.sh does); this check needs an independent reader";
    SceneResult s;
    runScene(s, {640, 480, 320, 240});
    if (HasFatalFailure()) return;
    // -ee: the embedded gain map too (as Doc2); -n: numbers as numbers.
    const HostRun run = runProgram({tool, "-j", "-n", "-ee", "-G3:1", s.resultDir() + "/ultrahdr.jpg"}, s.dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json tags = nlohmann::json::parse(run.out).at(0);
    auto tag = [&](const char* name) -> const nlohmann::json& {
        static const nlohmann::json missing;
        return tags.contains(name) ? tags[name] : missing;
    };

    // The gain map's hdrgm values: log2 of what the plugin published (HLG: 1000 / 203 nits).
    const double log2Boost = std::log2(static_cast<double>(kHlgWhiteNits / 203.0f));
    EXPECT_EQ(tag("Doc2:XMP-hdrgm:Version"), 1.0);
    ASSERT_TRUE(tag("Doc2:XMP-hdrgm:GainMapMax").is_number()) << run.out;
    EXPECT_NEAR(tag("Doc2:XMP-hdrgm:GainMapMax").get<double>(), log2Boost, 1e-6);
    EXPECT_EQ(tag("Doc2:XMP-hdrgm:GainMapMin"), 0);
    EXPECT_EQ(tag("Doc2:XMP-hdrgm:Gamma"), 1);
    EXPECT_EQ(tag("Doc2:XMP-hdrgm:OffsetSDR"), 0);
    EXPECT_EQ(tag("Doc2:XMP-hdrgm:OffsetHDR"), 0);
    EXPECT_EQ(tag("Doc2:XMP-hdrgm:HDRCapacityMin"), 0);
    ASSERT_TRUE(tag("Doc2:XMP-hdrgm:HDRCapacityMax").is_number()) << run.out;
    EXPECT_NEAR(tag("Doc2:XMP-hdrgm:HDRCapacityMax").get<double>(), log2Boost, 1e-6);
    EXPECT_EQ(tag("Doc2:XMP-hdrgm:BaseRenditionIsHDR"), false);  // exiftool's JSON for "False"
    EXPECT_EQ(tag("Doc2:File:ImageWidth"), 320);
    EXPECT_EQ(tag("Doc2:File:ImageHeight"), 240);

    // The primary: the directory, the profile, and an MP index of two images that points at the
    // gain map's SOI and gives both lengths.
    EXPECT_EQ(tag("XMP-hdrgm:Version"), 1.0);
    EXPECT_EQ(tag("ICC_Profile:ProfileDescription"), "Display P3");
    EXPECT_EQ(tag("MPF0:NumberOfImages"), 2);
    ASSERT_TRUE(tag("MPImage2:MPImageStart").is_number()) << run.out;
    const size_t start = tag("MPImage2:MPImageStart").get<size_t>();
    const size_t length = tag("MPImage2:MPImageLength").get<size_t>();
    EXPECT_EQ(tag("MPImage1:MPImageStart"), 0);
    EXPECT_EQ(tag("MPImage1:MPImageLength"), start);
    ASSERT_LT(start + 1, s.file.size());
    EXPECT_EQ(s.file[start], 0xFF);
    EXPECT_EQ(s.file[start + 1], 0xD8);
    EXPECT_EQ(start + length, s.file.size());
    const nlohmann::json& items = tag("XMP-Container:DirectoryItemLength");
    EXPECT_EQ(items.is_array() ? items.back() : items, length);
}

// Which part of the output buffer is the map, for each path and setting.
TEST(GainMapArea, ComputedAreaOfEachPath) {
    using uhdr::Size;
    struct Case {
        const char* what;
        uhdr::GainMapRequest request;
        std::map<std::string, std::string> properties;
        bool found;
        uhdr::MapArea area;
    };
    const std::string scale = "persist.vendor.camera.gainmap.scaleFactor";
    const std::string policy = "persist.vendor.camera.algoengine.gainmap.policy";
    const Case cases[] = {
        {"ratio, default scale 2", {true, Size{640, 480}, {}, {}, {320, 240}, 0}, {}, true, {320, 240, false, 0}},
        {"ratio, odd halves", {true, Size{601, 451}, {}, {}, {320, 226}, 0}, {}, true, {300, 225, false, 0}},
        {"ratio, scale 4 as hex", {true, Size{4000, 3000}, {}, {}, {1024, 750}, 0}, {{scale, "0x4"}}, true, {1000, 750, false, 0}},
        {"ratio, upside down, odd rows", {true, Size{600, 454}, {}, {}, {320, 228}, 17}, {}, true, {300, 227, true, 1}},
        {"ratio, upside down, even rows", {true, Size{600, 452}, {}, {}, {320, 226}, 17}, {}, true, {300, 226, true, 0}},
        {"ratio on the linear input", {true, Size{640, 480}, Size{320, 240}, {}, {320, 240}, 0}, {{policy, "0x201"}}, true,
         {160, 120, false, 0}},
        {"linear path wins by policy", {true, Size{640, 480}, Size{640, 480}, {}, {320, 240}, 0}, {}, true,
         {320, 240, false, 0}},
        {"RAW path", {true, {}, {}, Size{640, 480}, {320, 240}, 17}, {}, true, {320, 240, false, 0}},
        {"scale 0", {true, Size{640, 480}, {}, {}, {320, 240}, 0}, {{scale, "0"}}, false, {}},
        {"unparsable scale is the default", {true, Size{640, 480}, {}, {}, {320, 240}, 0}, {{scale, "x"}}, true,
         {320, 240, false, 0}},
        {"output too small", {true, Size{640, 480}, {}, {}, {256, 240}, 0}, {}, false, {}},
        {"two HDR inputs, neither preferred", {true, Size{640, 480}, {}, Size{640, 480}, {320, 240}, 0}, {}, false, {}},
        {"P010 without SDR", {false, Size{640, 480}, {}, {}, {320, 240}, 0}, {}, false, {}},
    };
    for (const Case& k : cases) {
        std::string reason;
        const auto area = uhdr::computedMapArea(k.request, uhdr::gainMapSettings(k.properties), &reason);
        ASSERT_EQ(area.has_value(), k.found) << k.what << ": " << reason;
        if (!area) {
            EXPECT_FALSE(reason.empty()) << k.what;
            continue;
        }
        EXPECT_EQ(area->width, k.area.width) << k.what;
        EXPECT_EQ(area->height, k.area.height) << k.what;
        EXPECT_EQ(area->upsideDown, k.area.upsideDown) << k.what;
        EXPECT_EQ(area->firstRow, k.area.firstRow) << k.what;
    }
}

}  // namespace
}  // namespace pelta::test
