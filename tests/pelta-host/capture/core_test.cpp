// The capture code of pelta-host used directly: metadata in and out of JSON, image geometry
// checks, and the pixel conversions of the previews.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "capture/ImageLayout.h"
#include "capture/MetadataJson.h"
#include "common/HostError.h"
#include "demo/DemoCommand.h"
#include "demo/DemoImages.h"
#include "discovery/PluginCatalog.h"
#include "metadata_testing.h"
#include "previews/PreviewImage.h"
#include "run/CaptureSearch.h"
#include "run/DumpFiles.h"

namespace pelta::host {
namespace {

using nlohmann::json;

struct RoundTrip {
    const char* name;
    const char* in;        // METADATA as given in a capture
    const char* expected;  // as result.json gives it back
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class PeltaHostMetadataRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PeltaHostMetadataRoundTrip, ResultGivesBackWhatTheCaptureSet) {
    auto metadata = metadataFromJson(json::parse(GetParam().in), "c.json", "metadata");
    EXPECT_EQ(metadataToJson(metadata.get()), json::parse(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Types, PeltaHostMetadataRoundTrip,
    ::testing::Values(
        RoundTrip{"u8", R"({"korvan.mfnr.enabled": {"u8": [0, 255]}})", R"({"korvan.mfnr.enabled": {"u8": [0, 255]}})"},
        RoundTrip{"i32", R"({"com.korvan.pelta2.preAnchorProc": {"i32": [-2147483648, 2147483647]}})",
                  R"({"com.korvan.pelta2.preAnchorProc": {"i32": [-2147483648, 2147483647]}})"},
        RoundTrip{"f32", R"({"com.korvan.ultraHDR.residualGain": {"f32": [0.25, -1.5, 0.1, 1e-7, 3.4028235e38]}})",
                  R"({"com.korvan.ultraHDR.residualGain": {"f32": [0.25, -1.5, 0.1, 1e-7, 3.4028235e38]}})"},
        RoundTrip{"i64ByAndroidName", R"({"android.sensor.exposureTime": {"i64": [9007199254740993]}})",
                  R"({"android.sensor.exposureTime": {"i64": [9007199254740993]}})"},
        RoundTrip{"rationalByMacroName", R"({"ANDROID_COLOR_CORRECTION_TRANSFORM": {"rational": [[1, 2], [-3, 4]]}})",
                  R"({"android.colorCorrection.transform": {"rational": [[1, 2], [-3, 4]]}})"},
        RoundTrip{"f64ByHexId", R"({"0x12345678": {"f64": [0.1]}})", R"({"0x12345678": {"f64": [0.1]}})"},
        RoundTrip{"text", R"({"korvan.snapshot.imageName": {"text": "a/b"}})",
                  R"({"korvan.snapshot.imageName": {"u8": [97, 47, 98, 0]}})"},
        RoundTrip{"textUnderU8", R"({"korvan.snapshot.imageName": {"u8": {"text": ""}}})",
                  R"({"korvan.snapshot.imageName": {"u8": [0]}})"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(PeltaHostMetadataJson, ErrorsNameTheEntry) {
    struct Case {
        const char* in;
        const char* field;
        const char* piece;
    } cases[] = {
        {R"({"korvan.mfnr.enabled": {"i32": [1]}})", R"(md["korvan.mfnr.enabled"])", "carries u8, not i32"},
        {R"({"0xZZ": {"i32": [1]}})", R"(md["0xZZ"])", "unknown tag"},
        {R"({"korvan.mfnr.enabled": [1]})", R"(md["korvan.mfnr.enabled"])", "one type key"},
        {R"({"korvan.mfnr.enabled": {"u8": 1}})", R"(md["korvan.mfnr.enabled"].u8)", "must be an array"},
        {R"({"korvan.mfnr.enabled": {"u8": [-1]}})", R"(md["korvan.mfnr.enabled"].u8[0])", "out of range"},
        {R"({"com.korvan.pelta2.preAnchorProc": {"i32": [1.5]}})", R"(md["com.korvan.pelta2.preAnchorProc"].i32[0])",
         "must be an integer"},
        {R"({"0x1": {"rational": [[1, 2, 3]]}})", R"(md["0x1"].rational[0])", "pair"},
        {R"({"korvan.snapshot.imageName": {"text": 5}})", R"(md["korvan.snapshot.imageName"].text)", "{\"text\""},
    };
    for (const Case& c : cases) {
        try {
            metadataFromJson(json::parse(c.in), "c.json", "md");
            ADD_FAILURE() << "accepted " << c.in;
        } catch (const HostError& e) {
            EXPECT_EQ(e.file(), "c.json");
            EXPECT_EQ(e.field(), c.field) << c.in;
            EXPECT_NE(e.message().find(c.piece), std::string::npos) << e.what();
        }
    }
}

TEST(PeltaHostImageLayout, GeometryLimits) {
    struct Case {
        ImageGeometry g;
        const char* field;  // nullptr: accepted
    } cases[] = {
        {{vualgo2::kFormatYuv420, 64, 48, 64, 48}, nullptr},
        {{vualgo2::kFormatRaw16, 16384, 16384, 32768, 16384}, nullptr},  // exactly 2^28 pixels
        {{vualgo2::kFormatRaw16, 16384, 16385, 32768, 16385}, "width"},
        {{vualgo2::kFormatRaw16, 100, 10, 199, 10}, "stride"},
        {{vualgo2::kFormatP010, 100, 10, 200, 9}, "scanline"},
        {{vualgo2::kFormatY8, 0, 10, 10, 10}, "width"},
        {{vualgo2::kFormatY8, 10, 0, 10, 0}, "height"},
        {{vualgo2::kFormatY8, 10, 10, 0x40000000, 10}, "stride"},  // 10 GiB of padding
        {{12345, 10, 10, 10, 10}, "format"},
    };
    for (const Case& c : cases) {
        auto problem = checkGeometry(c.g);
        if (c.field == nullptr) {
            EXPECT_FALSE(problem) << problem->message;
        } else {
            ASSERT_TRUE(problem) << c.g.width << "x" << c.g.height;
            EXPECT_EQ(problem->field, c.field) << problem->message;
        }
    }
}

TEST(PeltaHostBufferFiles, ParamsPointAtPlanesBackToBack) {
    CaptureImage image = makeImage(vualgo2::kFormatP010, 10, 5, 24);
    image.bufferSize = 1000;
    allocateImage(image);
    vualgo2::ImageParams p = imageParams(image);
    EXPECT_EQ(p.numberOfPlanes, 2u);
    EXPECT_EQ(p.plane[0], image.memory.data());
    EXPECT_EQ(p.plane[1], image.memory.data() + 24 * 5);
    EXPECT_EQ(image.memory.size(), 1000u);  // room for what bufferSize promises
    EXPECT_EQ(p.bufferSize, 1000u);
    EXPECT_EQ(p.metadata, image.metadata);
}

// 2x2 8-bit 4:2:0 image with one chroma pair.
CaptureImage yuv(uint32_t format, uint8_t y, uint8_t first, uint8_t second) {
    CaptureImage image = makeImage(format, 2, 2);
    std::memset(image.memory.data(), y, 4);
    image.memory[4] = first;
    image.memory[5] = second;
    return image;
}

TEST(PeltaHostPreview, YuvToRgb) {
    PreviewImage grey = makePreview(yuv(vualgo2::kFormatYuv420, 100, 128, 128));
    ASSERT_EQ(grey.channels, 3);
    for (uint8_t v : grey.pixels) EXPECT_EQ(v, 100);
    // Strong V is red; NV21 holds V first, YUV420 (35) U first.
    PreviewImage red35 = makePreview(yuv(vualgo2::kFormatYuv420, 76, 85, 255));
    PreviewImage red21 = makePreview(yuv(vualgo2::kFormatNv21, 76, 255, 85));
    EXPECT_EQ(red35.pixels, red21.pixels);
    EXPECT_GT(red35.pixels[0], 240);
    EXPECT_LT(red35.pixels[1], 15);
    EXPECT_LT(red35.pixels[2], 15);
}

TEST(PeltaHostPreview, P010LimitedRange) {
    auto make = [](uint16_t y10) {
        CaptureImage image = makeImage(vualgo2::kFormatP010, 2, 2);
        auto put = [&](size_t at, uint16_t v10) {
            uint16_t word = static_cast<uint16_t>(v10 << 6);
            image.memory[at] = static_cast<uint8_t>(word & 0xFF);
            image.memory[at + 1] = static_cast<uint8_t>(word >> 8);
        };
        for (size_t i = 0; i < 4; ++i) put(2 * i, y10);
        put(8, 512);
        put(10, 512);
        return makePreview(image);
    };
    for (uint8_t v : make(940).pixels) EXPECT_EQ(v, 255);
    for (uint8_t v : make(64).pixels) EXPECT_EQ(v, 0);
    for (uint8_t v : make(502).pixels) EXPECT_NEAR(v, 128, 1);
}

// P010 colours are read with BT.601 coefficients, as the gain-map plugin reads its Display P3
// input: saturated R'G'B' coded here from Kr 0.299, Kb 0.114 come back as they were.
TEST(PeltaHostPreview, P010ColoursDecodeWithBt601) {
    const double colours[][3] = {{0.85, 0.20, 0.10}, {0.10, 0.80, 0.15}, {0.12, 0.18, 0.90}, {0.75, 0.10, 0.70}};
    for (const auto& rgb : colours) {
        const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        const double cb = (rgb[2] - y) / (2 * (1 - 0.114)), cr = (rgb[0] - y) / (2 * (1 - 0.299));
        CaptureImage image = makeImage(vualgo2::kFormatP010, 2, 2);
        auto put = [&](size_t at, double v10) {
            const uint16_t word = static_cast<uint16_t>(std::lround(v10) << 6);
            image.memory[at] = static_cast<uint8_t>(word & 0xFF);
            image.memory[at + 1] = static_cast<uint8_t>(word >> 8);
        };
        for (size_t i = 0; i < 4; ++i) put(2 * i, 64 + 876 * y);
        put(8, 512 + 896 * cb);
        put(10, 512 + 896 * cr);
        const PreviewImage p = makePreview(image);
        ASSERT_EQ(p.channels, 3);
        for (size_t i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p.pixels[3 * i + c], 255 * rgb[c], 1.5) << rgb[0] << " " << rgb[1] << " " << rgb[2] << " component " << c;
    }
}

TEST(PeltaHostPreview, Raw16StretchedToItsRange) {
    CaptureImage image = makeImage(vualgo2::kFormatRaw16, 100, 20, 256);  // padded rows
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 100; ++x) {
            uint16_t v = static_cast<uint16_t>(64 + x * 9);  // 64 .. 955
            std::memcpy(&image.memory[y * 256 + 2 * x], &v, 2);
        }
    std::memset(&image.memory[200], 0xFF, 56);  // padding bytes must not count
    PreviewImage p = makePreview(image);
    ASSERT_EQ(p.channels, 1);
    ASSERT_EQ(p.pixels.size(), 2000u);
    EXPECT_EQ(p.pixels[0], 0);
    EXPECT_EQ(p.pixels[99], 255);
    for (uint32_t x = 1; x < 100; ++x) EXPECT_GE(p.pixels[x], p.pixels[x - 1]);
}

// Colour previews follow the colour filter order the metadata names. The left half of the image is
// blue, the right half red; the blue sample of each quad is where the order says.
TEST(PeltaHostPreview, Raw16ColourFollowsTheFilterOrder) {
    struct Case {
        const char* tag;
        int value;
        int bluePosition;  // in the quad: 0 top left .. 3 bottom right; -1: grey preview
    } cases[] = {
        {"korvan.sensorinfo.colorFilterArrangement", 0, 3}, {"korvan.sensorinfo.colorFilterArrangement", 1, 2},
        {"korvan.sensorinfo.colorFilterArrangement", 2, 1}, {"korvan.sensorinfo.colorFilterArrangement", 3, 0},
        {"korvan.sensorinfo.colorFilterArrangement", 5, -1}, {"com.qti.sensorbps.bayer_pattern", 0, 0},
        {"com.qti.sensorbps.bayer_pattern", 1, 1},           {"com.qti.sensorbps.bayer_pattern", 2, 2},
        {"com.qti.sensorbps.bayer_pattern", 3, 3},           {"com.qti.sensorbps.bayer_pattern", 7, -1},
    };
    for (const Case& c : cases) {
        const int blue = c.bluePosition < 0 ? 0 : c.bluePosition, red = 3 - blue;
        CaptureImage image = makeImage(vualgo2::kFormatRaw16, 8, 4);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const int pos = static_cast<int>((y % 2) * 2 + x % 2);
                const bool left = x < 4;
                uint16_t v = pos == blue ? (left ? 800 : 100) : pos == red ? (left ? 100 : 800) : 400;
                std::memcpy(&image.memory[(y * 8 + x) * 2], &v, 2);
            }
        uint32_t tag = 0;
        ASSERT_EQ(VuMetadata::getTagFromName(c.tag, &tag), 0);
        if (std::string(c.tag).find("qti") != std::string::npos) {
            int32_t v = c.value;
            image.metadata->update(tag, &v, 1);
        } else {
            uint8_t v = static_cast<uint8_t>(c.value);
            image.metadata->update(tag, &v, 1);
        }
        PreviewImage p = makePreview(image);
        if (c.bluePosition < 0) {
            EXPECT_EQ(p.channels, 1) << c.tag << " " << c.value;
            continue;
        }
        ASSERT_EQ(p.channels, 3) << c.tag << " " << c.value;
        for (uint32_t y = 0; y < 4; ++y) {
            const uint8_t* leftPixel = &p.pixels[(y * 8 + 1) * 3];
            const uint8_t* rightPixel = &p.pixels[(y * 8 + 6) * 3];
            EXPECT_GT(leftPixel[2], leftPixel[0] + 60) << c.tag << " " << c.value;
            EXPECT_GT(rightPixel[0], rightPixel[2] + 60) << c.tag << " " << c.value;
        }
    }
}

uint16_t word(const CaptureImage& image, size_t offset) {
    return static_cast<uint16_t>(image.memory[offset] | (image.memory[offset + 1] << 8));
}

// The demo scene: the same light in every rendition, the sun brightest, inside each format's range.
TEST(PeltaHostDemoImages, SceneRenditionsAgree) {
    constexpr uint32_t w = 64, h = 48;
    // Pixels in the sun, the sky and the ground (scene coordinates 0.72/0.22, 0.1/0.1, 0.5/0.9).
    const uint32_t sunX = 46, sunY = 10, skyX = 6, skyY = 4, groundX = 32, groundY = 43;

    CaptureImage sdr = makeImage(vualgo2::kFormatYuv420, w, h);
    paintSceneYuv420(sdr);
    EXPECT_GE(sdr.memory[sunY * w + sunX], 250);  // clipped white
    EXPECT_GT(sdr.memory[sunY * w + sunX], sdr.memory[skyY * w + skyX]);
    EXPECT_GT(sdr.memory[skyY * w + skyX], sdr.memory[groundY * w + groundX]);
    EXPECT_GT(sdr.memory[w * h + (skyY / 2) * w + (skyX / 2) * 2], 128);  // the sky is blue: U above neutral

    CaptureImage hdr = makeImage(vualgo2::kFormatP010, w, h);
    paintSceneP010(hdr);
    for (size_t i = 0; i < hdr.memory.size(); i += 2) {
        EXPECT_EQ(word(hdr, i) & 0x3F, 0) << i;
        EXPECT_GE(word(hdr, i) >> 6, 64) << i;
        EXPECT_LE(word(hdr, i) >> 6, 960) << i;
    }
    const auto luma10 = [&](uint32_t x, uint32_t y) { return word(hdr, (size_t{y} * w + x) * 2) >> 6; };
    EXPECT_GT(luma10(sunX, sunY), 900);                   // near peak: far above SDR white
    EXPECT_LT(luma10(skyX, skyY), 64 + 876 * 3 / 4);      // below HLG reference white
    EXPECT_GT(luma10(skyX, skyY), luma10(groundX, groundY));

    // Below SDR white the two renditions hold the same BT.709 light. The P010 read as the gain-map
    // plugin reads it (BT.601 coefficients, Display P3 primaries, HLG with SDR white at
    // kHlgReferenceWhite), brought to BT.709 primaries; the SDR rendition
    // through full-range BT.601 and the sRGB curve. Pixels at the top left of a quad, whose chroma
    // was taken from them.
    const auto hlgToLinear = [](double e) {
        constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
        return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
    };
    const auto srgbToLinear = [](double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); };
    const auto fromBt601 = [](double y, double cb, double cr, double rgb[3]) {
        rgb[0] = y + 2 * (1 - 0.299) * cr;
        rgb[2] = y + 2 * (1 - 0.114) * cb;
        rgb[1] = (y - 0.299 * rgb[0] - 0.114 * rgb[2]) / 0.587;
    };
    // Display P3 to BT.709, linear, D65: the inverse of the matrix derived from the primaries.
    constexpr double kP3ToBt709[3][3] = {
        {1.2249401, -0.2249401, 0.0}, {-0.0420570, 1.0420570, 0.0}, {-0.0196375, -0.0786360, 1.0982736}};
    for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{skyX, skyY}, {groundX, groundY - 1}}) {
        const size_t pair = size_t{w} * h * 2 + (size_t{y / 2} * w + x) * 2;
        double hlg[3], p3[3], sdrRgb[3];
        fromBt601((luma10(x, y) - 64) / 876.0, ((word(hdr, pair) >> 6) - 512) / 896.0,
                  ((word(hdr, pair + 2) >> 6) - 512) / 896.0, hlg);
        for (int c = 0; c < 3; ++c) p3[c] = hlgToLinear(hlg[c]) / kHlgReferenceWhite;
        const size_t sdrPair = size_t{w} * h + size_t{y / 2} * w + x;
        fromBt601(sdr.memory[size_t{y} * w + x] / 255.0, (sdr.memory[sdrPair] - 128) / 255.0,
                  (sdr.memory[sdrPair + 1] - 128) / 255.0, sdrRgb);
        for (int c = 0; c < 3; ++c) {
            const double* m = kP3ToBt709[c];
            const double hdrLight = m[0] * p3[0] + m[1] * p3[1] + m[2] * p3[2];
            const double sdrLight = srgbToLinear(std::clamp(sdrRgb[c], 0.0, 1.0));
            EXPECT_NEAR(hdrLight, sdrLight, 0.004 + 0.02 * sdrLight) << "(" << x << ", " << y << ") component " << c;
        }
    }

    CaptureImage raw = makeImage(vualgo2::kFormatRaw16, w, h);
    paintSceneRaw16(raw, 0, 64, 1023, 1.0);  // BGGR
    CaptureImage brighter = makeImage(vualgo2::kFormatRaw16, w, h);
    paintSceneRaw16(brighter, 0, 64, 1023, 2.0);
    const auto sample = [&](const CaptureImage& img, uint32_t x, uint32_t y) {
        return word(img, (size_t{y} * w + x) * 2);
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            EXPECT_GE(sample(raw, x, y), 64);
            EXPECT_LE(sample(raw, x, y), 1023);
        }
    EXPECT_NEAR(sample(raw, sunX, sunY), 64 + 959 * kDemoSunLuminance * kRawWhiteFraction, 1);
    EXPECT_EQ(sample(brighter, sunX, sunY), 1023);                             // one stop more clips it
    EXPECT_GT(sample(raw, skyX, skyY), sample(raw, skyX + 1, skyY + 1));       // blue above red in the sky
    EXPECT_NEAR(sample(brighter, groundX, groundY) - 64, 2 * (sample(raw, groundX, groundY) - 64), 1);

    CaptureImage wrong = makeImage(vualgo2::kFormatY8, w, h);
    EXPECT_THROW(paintSceneP010(wrong), std::invalid_argument);
    EXPECT_THROW(paintSceneRaw16(raw, 4, 64, 1023, 1.0), std::invalid_argument);
}

// Demos run in this process: one that runs, one whose library is not built (skipped, not a
// failure), one whose sample cannot be built (a failure).
TEST(PeltaHostDemo, RunsSkipsAndReportsFailures) {
    namespace fs = std::filesystem;
    const fs::path out = fs::temp_directory_path() / ("pelta-host-demo-" + std::to_string(::getpid()));
    fs::remove_all(out);
    auto idleCapture = [] {
        Capture capture;
        capture.name = "idle-in-process";
        capture.library = "com.korvan.plugin.idle";
        capture.form = RequestForm::Frames;
        capture.inputs[0].push_back(makeImage(vualgo2::kFormatY8, 16, 8));
        std::vector<Capture> captures;
        captures.push_back(std::move(capture));
        return captures;
    };
    std::vector<Demo> demos = {
        {"com.korvan.plugin.idle", idleCapture},
        {"com.korvan.plugin.notbuilt", [] { return std::vector<Capture>(); }},
        {"com.korvan.plugin.idle", []() -> std::vector<Capture> { throw std::runtime_error("no sample"); }},
    };
    bool failed = false;
    std::vector<DemoRow> rows = runDemos(demos, out.string(), &failed);
    EXPECT_TRUE(failed);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].status, "0");
    EXPECT_EQ(rows[0].decision, "not asked, passed through, nothing dumped");
    EXPECT_TRUE(fs::exists(out / "idle-in-process" / "result.json"));
    // The top summary lists the sample that ran and the one whose sample could not be built.
    std::ifstream summaryFile(out / "summary.json");
    const nlohmann::json summary = nlohmann::json::parse(summaryFile);
    ASSERT_EQ(summary["captures"].size(), 1u) << summary.dump();
    EXPECT_EQ(summary["captures"][0]["name"], "idle-in-process");
    EXPECT_EQ(summary["captures"][0]["line"], rows[0].decision);
    EXPECT_EQ(rows[1].status, "skipped");
    EXPECT_NE(rows[1].decision.find("libcom.korvan.plugin.notbuilt.so is not built"), std::string::npos);
    EXPECT_EQ(rows[2].status, "failed");
    EXPECT_NE(rows[2].decision.find("no sample"), std::string::npos);

    std::vector<Demo> onlySkipped(demos.begin() + 1, demos.begin() + 2);
    runDemos(onlySkipped, out.string(), &failed);
    EXPECT_FALSE(failed);
    fs::remove_all(out);
}

// Files written straight into the dump folder (not through the dump service) are listed too,
// once, and with a start time only those written since.
TEST(PeltaHostDumpFiles, FindsFilesWrittenBesideTheDumpService) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("pelta-host-dumps-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data/vendor");
    std::ofstream(root / "IMG_1_sdr.jpg") << "jpeg";
    std::ofstream(root / "data/vendor/frame_0.raw") << "raw bytes";
    std::ofstream(root / "old.raw") << "earlier run";
    fs::last_write_time(root / "old.raw", fs::file_time_type::clock::now() - std::chrono::hours(1));

    std::vector<pelta::pluginutils::DumpRecord> records(1);
    records[0].name = "/data/vendor/frame_0.raw";
    records[0].path = root.string() + "//data/vendor/frame_0.raw";  // the service's own spelling
    records[0].bytes = 9;
    records[0].written = true;

    auto all = dumpFilesSince(root.string(), fs::file_time_type::min());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "IMG_1_sdr.jpg");
    EXPECT_EQ(all[0].bytes, 4u);

    mergeDumpFiles(records, dumpFilesSince(root.string(), fs::file_time_type::clock::now() - std::chrono::seconds(5)));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "IMG_1_sdr.jpg");
    EXPECT_TRUE(records[1].written);
    EXPECT_TRUE(dumpFilesSince((root / "absent").string(), fs::file_time_type::min()).empty());
    fs::remove_all(root);
}

// A folder of the corpus that cannot be listed (a permission, a disk error) is a warning naming
// it, and the captures elsewhere are still found. Tests run as root, where permissions do not
// stop reading, so the listing is made to fail here.
TEST(PeltaHostCaptureSearch, AnUnreadableFolderIsNamedAndTheRestFound) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("pelta-host-search-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* place : {"a", "locked", "locked/inner", "z"}) fs::create_directories(root / place);
    for (const char* place : {"a", "locked/inner", "z"}) std::ofstream(root / place / "capture.json") << "{}";
    const pelta::host::FolderLister failing = [&](const fs::path& dir, std::error_code& ec) {
        if (dir.filename() == "locked") {
            ec = std::make_error_code(std::errc::permission_denied);
            return std::vector<fs::directory_entry>{};
        }
        return pelta::host::listFolder(dir, ec);
    };
    const pelta::host::CaptureSearch found = pelta::host::searchCaptures(root, failing);
    ASSERT_EQ(found.files.size(), 2u);
    EXPECT_EQ(found.files[0], root / "a/capture.json");
    EXPECT_EQ(found.files[1], root / "z/capture.json");
    ASSERT_EQ(found.warnings.size(), 1u);
    EXPECT_EQ(found.warnings[0], (root / "locked").string() + ": cannot be read (" +
                                     std::make_error_code(std::errc::permission_denied).message() +
                                     "); captures in it are not run");
    // Without the failure the one below it is found too.
    EXPECT_EQ(pelta::host::searchCaptures(root).files.size(), 3u);
    fs::remove_all(root);
}

// Every tag the catalogue says a plugin reads or writes must be one a capture can carry, with a
// type: a misspelt entry would silently drop the plugin from `pelta-host tags`.
TEST(PeltaHostPluginCatalog, EveryTagNamedIsAKnownTag) {
    ASSERT_EQ(pluginCatalog().size(), 4u);
    for (const PluginReads& plugin : pluginCatalog()) {
        EXPECT_FALSE(plugin.tagsRead.empty()) << plugin.library;
        for (const auto* list : {&plugin.tagsRead, &plugin.tagsWritten})
            for (const std::string& name : *list) {
                uint32_t tag = 0;
                std::string why;
                ASSERT_TRUE(pelta::metadata::resolveTag(name, &tag, &why)) << plugin.library << ": " << why;
                EXPECT_GE(pelta::metadata::knownTagType(tag), 0) << plugin.library << ": " << name;
            }
        EXPECT_EQ(findPluginReads(plugin.shortName), &plugin);
        EXPECT_EQ(findPluginReads(plugin.library), &plugin);
    }
}

}  // namespace
}  // namespace pelta::host
