// RAW bursts imported as a user imports them: DNGs the test writes with the test support's DNG
// writer from a synthetic banded burst that carries its truth (which frames are banded), the
// camera id and operation mode import chooses from their levels, and the deflicker plugin run on
// the capture: the banded frames changed, as summary.json reports, only when the tuning fits.
// Also the warnings import gives on bursts, its option mistakes, and the SDR format the gain-map
// plugin's paths can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "deflicker_testing.h"
#include "dng_writer.h"
#include "host_process.h"
#include "import_images.h"

namespace pelta::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

HostRun host(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "-q");
    return runHost(args, dir.path());
}

json readJson(const std::string& path) { return json::parse(readFile(path)); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The four frames of a burst under 100 Hz light, 1/100 s, 1/400 s, 1/100 s, 1/400 s: the short
// ones banded with amplitude 0.25, written as RGGB DNGs f0.dng ... f3.dng.
std::vector<std::string> writeBandedBurst(const TempDir& dir, int black, int white) {
    pelta::deflicker::BandedBurstSpec spec;  // 256 x 192, RGGB mosaic
    spec.blackLevel = black;
    spec.whiteLevel = white;
    spec.noiseDn = 1.5 * (white + 1) / 1024.0;  // the same noise relative to the range at every depth
    const pelta::deflicker::BandedBurst burst = pelta::deflicker::synthesiseBandedBurstWithTruth(spec);
    std::vector<std::string> files;
    for (size_t i = 0; i < burst.frames.size(); ++i) {
        DngSpec dng;
        dng.width = spec.width;
        dng.height = spec.height;
        dng.samples = burst.frames[i];
        dng.blackLevel = black;
        dng.whiteLevel = white;
        dng.exposureDenominator = spec.exposureMs[i] == 10.0 ? 100 : 400;
        files.push_back("f" + std::to_string(i) + ".dng");
        writeFile(dir / files.back(), makeDng(dng));
    }
    return files;
}

struct BurstCase {
    const char* name;
    int black, white;
    std::vector<std::string> extraArgs;
    uint32_t cameraId, operationMode;
    const char* warningSays;                 // nullptr: no warning
    std::optional<bool> bandedFramesChanged;  // what the run does to frames 1 and 3
};

void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class DeflickerBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(DeflickerBurst, CameraFromTheLevelsAndTheBandedFramesChangeWhenTheTuningFits) {
    const BurstCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"import", "--plugin", "deflicker", "--flicker-hz", "100", "--out", "cap"};
    const std::vector<std::string> files = writeBandedBurst(dir, c.black, c.white);
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    // Without -q: the progress line names the camera and why.
    const HostRun imported = runHost(args, dir.path());
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const json info = readJson(dir / "cap/capture.json")["createInfo"];
    EXPECT_EQ(info["frameworkCameraId"], c.cameraId);
    EXPECT_EQ(info["operationMode"], c.operationMode);
    EXPECT_TRUE(has(imported.err, "camera id " + std::to_string(c.cameraId) + ", operation mode ")) << imported.err;
    const std::string warnings = withoutProgress(imported.err);
    if (c.warningSays == nullptr)
        EXPECT_EQ(warnings, "");
    else
        EXPECT_TRUE(has(warnings, std::string("pelta-host: warning: ")) && has(warnings, c.warningSays)) << warnings;

    const HostRun run = host(dir, {"run", dir / "cap/capture.json", "--out", dir / "res"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json decision = readJson(dir / "res/summary.json")["captures"][0]["decision"];
    ASSERT_TRUE(decision.is_object()) << decision.dump();
    const json& changed = decision["changed"];
    ASSERT_EQ(changed.size(), 4u) << decision.dump();
    // The clean frames are never targets.
    EXPECT_EQ(changed[0], false);
    EXPECT_EQ(changed[2], false);
    if (!c.bandedFramesChanged) return;
    EXPECT_EQ(changed[1], *c.bandedFramesChanged) << decision.dump();
    EXPECT_EQ(changed[3], *c.bandedFramesChanged) << decision.dump();
    if (*c.bandedFramesChanged) {
        // Changed for the better: most of the 25 % banding gone.
        for (int i : {1, 3}) {
            EXPECT_GT(decision["banding_before"][i].get<double>(), 0.15) << decision.dump();
            EXPECT_LT(decision["banding_after"][i].get<double>(), 0.05) << decision.dump();
        }
    } else {
        EXPECT_EQ(decision["banded_but_unchanged"], true) << decision.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Depths, DeflickerBurst,
    ::testing::Values(
        BurstCase{"Bits10", 64, 1023, {}, 1, 0, nullptr, true},
        BurstCase{"Bits14", 1024, 16383, {}, 1, 0x8001, nullptr, true},
        // The camera imports gave every burst before it looked at the levels: a 14-bit burst comes
        // back as it went in.
        BurstCase{"Bits14OnCamera2", 1024, 16383, {"--camera-id", "2"}, 2, 0, "reads 10-bit", false},
        BurstCase{"Bits14ModeGivenInHex", 1024, 16383, {"--operation-mode", "0x8001"}, 1, 0x8001, nullptr, true},
        BurstCase{"Bits12", 256, 4095, {}, 2, 0, "no deflicker tuning set is made for it", std::nullopt},
        BurstCase{"Bits16", 4096, 65535, {}, 2, 0, "no deflicker tuning set is made for it", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A 10-bit RGGB frame of mid levels, `clipped` of its samples at white.
DngSpec frameClippedBy(double clipped) {
    DngSpec dng;
    dng.width = 32;
    dng.height = 24;
    dng.samples.assign(size_t{dng.width} * dng.height, 400);
    const auto atWhite = static_cast<size_t>(clipped * dng.samples.size());
    std::fill(dng.samples.begin(), dng.samples.begin() + atWhite, 1023);
    return dng;
}

// Only the frame with more than half its samples at white is named, for both burst plugins.
TEST(BurstWarnings, AMostlyClippedFrameIsNamed) {
    TempDir dir;
    writeFile(dir / "clean.dng", makeDng(frameClippedBy(0.0)));
    writeFile(dir / "half.dng", makeDng(frameClippedBy(0.45)));
    writeFile(dir / "blown.dng", makeDng(frameClippedBy(0.75)));
    for (const char* plugin : {"deflicker", "rawhdr-anchor"}) {
        const HostRun run =
            host(dir, {"import", "--plugin", plugin, "clean.dng", "half.dng", "blown.dng", "--out", "cap"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(has(run.err, "pelta-host: warning: blown.dng: 75% of the samples clipped at white (1023)"))
            << plugin << ": " << run.err;
        EXPECT_FALSE(has(run.err, "half.dng")) << plugin << ": " << run.err;
        EXPECT_FALSE(has(run.err, "clean.dng")) << plugin << ": " << run.err;
    }
}

struct MistakeCase {
    const char* name;
    std::vector<std::string> args;  // after --out cap
    const char* says;
};

void PrintTo(const MistakeCase& c, std::ostream* os) { *os << c.name; }

class ImportMistake : public ::testing::TestWithParam<MistakeCase> {};

// One line naming the option, exit code 2 and no capture folder.
TEST_P(ImportMistake, OneLineExitTwoNothingWritten) {
    TempDir dir;
    writeTestPng(dir / "sdr.png", TestRgb{16, 12, std::vector<uint16_t>(16 * 12 * 3, 128)}, 8);
    TestRgb hdr{16, 12, std::vector<uint16_t>(16 * 12 * 3, 30000)};
    writeTestPng(dir / "hdr.png", hdr, 16, Cicp{9, 16, 0, 1});
    writeFile(dir / "f.dng", makeDng(frameClippedBy(0.0)));
    std::vector<std::string> args = {"import", "--out", "cap"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const HostRun run = host(dir, args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(has(run.err, GetParam().says)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "cap"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportMistake,
    ::testing::Values(
        MistakeCase{"ModeNotANumber", {"--plugin", "deflicker", "f.dng", "--operation-mode", "banana"}, "--operation-mode"},
        MistakeCase{"ModeBeyond32Bits", {"--plugin", "deflicker", "f.dng", "--operation-mode", "0x100000000"},
                    "--operation-mode"},
        MistakeCase{"ModeWithoutValue", {"--plugin", "deflicker", "f.dng", "--operation-mode"}, "--operation-mode"},
        MistakeCase{"Nv21OnTheRatioPath", {"--plugin", "gainmap", "sdr.png", "hdr.png", "--sdr-format", "nv21"},
                    "--sdr-format: nv21: the gain-map plugin's ratio path"}),
    [](const auto& info) { return std::string(info.param.name); });

// The linear-YUV path reads an NV21 picture's chroma in NV21 order: its map is the YUV420 one, byte
// for byte, though the buffers handed in hold the chroma pairs the other way round.
TEST(SdrFormat, Nv21OnTheLinearPathGivesTheYuv420Map) {
    TempDir dir;
    TestRgb sdr{64, 48, std::vector<uint16_t>(64 * 48 * 3)};
    for (uint32_t y = 0; y < sdr.height; ++y)
        for (uint32_t x = 0; x < sdr.width; ++x) {
            uint16_t* p = sdr.at(x, y);
            // Saturated colours, so that the map's largest channel differs from luma.
            p[0] = static_cast<uint16_t>((x * 9) % 256);
            p[1] = static_cast<uint16_t>((y * 5) % 256);
            p[2] = static_cast<uint16_t>(255 - (x * 4 + y * 3) % 256);
        }
    writeTestPng(dir / "sdr.png", sdr, 8);
    std::string map[2], input[2];
    const char* formats[] = {"yuv420", "nv21"};
    for (int i = 0; i < 2; ++i) {
        const std::string cap = std::string("cap-") + formats[i], res = std::string("res-") + formats[i];
        const HostRun imported =
            host(dir, {"import", "--plugin", "gainmap", "sdr.png", "--sdr-format", formats[i], "--out", cap});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        const json image = readJson(dir / (cap + "/capture.json"))["request"]["inputs"]["2"][0];
        input[i] = readFile(dir / (cap + "/" + image["file"].get<std::string>()));
        const HostRun run = host(dir, {"run", dir / (cap + "/capture.json"), "--out", dir / res});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        map[i] = readFile(dir / (res + "/out_0_0.raw"));
    }
    EXPECT_NE(input[0], input[1]);
    ASSERT_FALSE(map[0].empty());
    const char first = map[0][0];
    EXPECT_TRUE(std::any_of(map[0].begin(), map[0].end(), [first](char c) { return c != first; }));
    EXPECT_EQ(map[0], map[1]);
}

}  // namespace
}  // namespace pelta::test
