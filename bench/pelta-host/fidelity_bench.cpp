// What ultrahdr.jpg's size and fidelity figure do over the settings that are pelta-host's to
// choose: the JPEG quality of the gain map (the primary stays at 95) and the plugin's map scale,
// on the demo's sunlit scene (640 x 480, HLG) and on a 12-megapixel photo pair imported as a user
// imports one (an sRGB JPEG and an HLG 16-bit PNG). Also what the figure costs on 12 MP against
// the run it is part of. Prints the table: quality, scale, bytes, PSNR PQ, PSNR linear, time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "capture/CaptureParser.h"
#include "container/UltraHdrWriter.h"
#include "demo/DemoImages.h"
#include "host_process.h"
#include "import/ImportCommand.h"
#include "import_images.h"
#include "run/RunCapture.h"
#include "ultrahdr/FidelityFigure.h"
#include "ultrahdr/GainMapResultFolder.h"
#include "ultrahdr/IccProfiles.h"
#include "ultrahdr/JpegCodec.h"

namespace {

namespace fs = std::filesystem;
namespace uhdr = pelta::host::uhdr;
using pelta::host::Capture;
using pelta::host::CaptureImage;
using pelta::test::TempDir;

constexpr const char* kScaleProperty = "persist.vendor.camera.gainmap.scaleFactor";
constexpr int kPrimaryQuality = 95;
const int kMapQualities[] = {75, 85, 95, 100};
const int kScales[] = {1, 2, 4};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TempDir& workDir() {
    static TempDir* dir = new TempDir;
    return *dir;
}

// The demo's ratio sample at map scale `scale`.
Capture demoScene(int scale) {
    constexpr uint32_t w = 640, h = 480;
    Capture capture;
    capture.name = "scene";
    capture.library = "com.korvan.plugin.gainmap";
    capture.properties = {{"persist.vendor.camera.algoengine.gainmap.hdrtf", "1"},
                          {"persist.vendor.camera.algoengine.gainmap.fullrange", "0"},
                          {kScaleProperty, std::to_string(scale)}};
    capture.createInfo.initSize = {w, h};
    capture.form = pelta::host::RequestForm::Buffers;
    CaptureImage sdr = pelta::host::makeImage(vualgo2::kFormatYuv420, w, h);
    pelta::host::paintSceneYuv420(sdr);
    sdr.field = "request.inputs.0[0]";
    CaptureImage p010 = pelta::host::makeImage(vualgo2::kFormatP010, w, h);
    pelta::host::paintSceneP010(p010);
    p010.field = "request.inputs.1[0]";
    capture.inputs[0].push_back(std::move(sdr));
    capture.inputs[1].push_back(std::move(p010));
    CaptureImage map = pelta::host::makeImage(vualgo2::kFormatY8, w / scale, h / scale);
    map.field = "request.outputs.0[0]";
    capture.outputs[0].push_back(std::move(map));
    return capture;
}

// A 12-megapixel photo pair of one scene: linear light up to 4.9 x SDR white (sky, a sun, lit
// walls and shade, fine texture and sensor-like noise), the SDR picture its clipped sRGB
// rendition, the HDR picture HLG at 1000 nits (BT.2020 primaries, as import expects).
void writePhotoPair(const std::string& sdrPath, const std::string& hdrPath) {
    constexpr uint32_t w = 4000, h = 3000;
    pelta::test::TestRgb sdr{w, h, std::vector<uint16_t>(size_t{w} * h * 3)};
    pelta::test::TestRgb hdr{w, h, std::vector<uint16_t>(size_t{w} * h * 3)};
    uint32_t noise = 987654321;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            double light[3];
            if (v < 0.4) {  // sky brightening towards the horizon, a sun
                const double sun = std::exp(-(std::pow(u - 0.7, 2) + std::pow(v - 0.15, 2)) / 0.002);
                light[0] = 0.5 + 0.6 * v + 4.0 * sun;
                light[1] = 0.7 + 0.6 * v + 4.0 * sun;
                light[2] = 1.3 + 0.5 * v + 3.6 * sun;
            } else {  // walls in sun and shade with brick texture
                const bool lit = std::sin(u * 9.0) > -0.2;
                const double brick = 0.8 + 0.2 * std::sin(x * 0.35) * std::sin(y * 0.5);
                const double base = (lit ? 1.8 : 0.15) * brick * (1.1 - 0.5 * v);
                light[0] = base * 0.9;
                light[1] = base * 0.7;
                light[2] = base * 0.5;
            }
            noise = noise * 1664525u + 1013904223u;
            const double grain = 1.0 + ((noise >> 24) / 255.0 - 0.5) * 0.04;
            uint16_t* s = sdr.at(x, y);
            uint16_t* e = hdr.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const double l = std::max(0.0, light[c] * grain);
                const double clipped = std::min(1.0, l);
                const double srgb = clipped <= 0.0031308 ? clipped * 12.92 : 1.055 * std::pow(clipped, 1 / 2.4) - 0.055;
                s[c] = static_cast<uint16_t>(std::lround(srgb * 255));
                const double scene = std::min(1.0, l * 203.0 / 1000.0);
                const double a = 0.17883277, b = 1 - 4 * a, cc = 0.5 - a * std::log(4 * a);
                const double hlg = scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + cc;
                e[c] = static_cast<uint16_t>(std::lround(hlg * 65535));
            }
        }
    pelta::test::writeTestJpeg(sdrPath, sdr, 95);
    pelta::test::writeTestPng(hdrPath, hdr, 16, pelta::test::Cicp{9, 18, 0, 1});
}

struct Sample {
    std::string name;
    std::string resultDir;
    double runSeconds = 0;
};

// Runs the plugin once per scale: the result folder the table's files are made from.
Sample runDemo(int scale) {
    Sample s{"demo 640x480", workDir() / ("demo-s" + std::to_string(scale))};
    Capture capture = demoScene(scale);
    const auto start = std::chrono::steady_clock::now();
    pelta::host::runCaptureToFolder(capture, s.resultDir);
    s.runSeconds = secondsSince(start);
    return s;
}

Sample runPhoto(int scale) {
    static const bool written = [] {
        writePhotoPair(workDir() / "photo.jpg", workDir() / "photo.png");
        return true;
    }();
    (void)written;
    Sample s{"photo 4000x3000", workDir() / ("photo-s" + std::to_string(scale))};
    pelta::host::import::ImportOptions options;
    options.plugin = "gainmap";
    options.files = {workDir() / "photo.jpg", workDir() / "photo.png"};
    options.out = workDir() / ("photo-cap" + std::to_string(scale));
    options.properties = {{kScaleProperty, std::to_string(scale)}};
    pelta::host::import::importCommand(options);
    Capture capture = pelta::host::parseCaptureFile(options.out + "/capture.json");
    const auto start = std::chrono::steady_clock::now();
    pelta::host::runCaptureToFolder(capture, s.resultDir);
    s.runSeconds = secondsSince(start);
    return s;
}

// ultrahdr.jpg of the result with the map at `mapQuality`, the primary at 95.
std::vector<uint8_t> fileWithMapQuality(const std::string& dir, int mapQuality) {
    std::string reason;
    const auto result = uhdr::readGainMapResult(dir, &reason);
    if (!result) throw std::runtime_error(dir + ": " + reason);
    const CaptureImage& sdr = result->sdr;
    const uhdr::Yuv420View view{sdr.memory.data(), sdr.geometry.stride,
                                sdr.memory.data() + size_t{sdr.geometry.stride} * sdr.geometry.scanline,
                                sdr.geometry.stride, false, sdr.geometry.width, sdr.geometry.height};
    const std::vector<uint8_t> primary = uhdr::encodeYuv420(view, kPrimaryQuality, uhdr::iccProfileFor(result->gamut));
    const std::vector<uint8_t> map =
        uhdr::encodeGrey(result->map.data(), result->area.width, result->area.width, result->area.height, mapQuality, false);
    return uhdr::assembleUltraHdr(primary, map, result->values);
}

struct Row {
    std::string sample;
    int quality, scale;
    size_t bytes;
    uhdr::Fidelity fidelity;
    double figureMs, runMs;
};
std::vector<Row> gRows;

void measure(const Sample& s, int scale) {
    for (int q : kMapQualities) {
        const std::vector<uint8_t> file = fileWithMapQuality(s.resultDir, q);
        const std::string path = s.resultDir + "/map-q" + std::to_string(q) + ".jpg";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        const auto start = std::chrono::steady_clock::now();
        std::string reason;
        const auto f = uhdr::resultFidelity(s.resultDir, path, &reason);
        const double ms = secondsSince(start) * 1000;
        if (!f) throw std::runtime_error(path + ": " + reason);
        gRows.push_back({s.name, q, scale, file.size(), *f, ms, s.runSeconds * 1000});
    }
}

void BM_DemoSceneTable(benchmark::State& state) {
    for (auto _ : state)
        for (int scale : kScales) measure(runDemo(scale), scale);
}

void BM_PhotoTable(benchmark::State& state) {
    for (auto _ : state)
        for (int scale : kScales) measure(runPhoto(scale), scale);
}

// The figure alone on the 12 MP result at the default settings, as `run` computes it.
void BM_FigureOf12Megapixels(benchmark::State& state) {
    const std::string dir = workDir() / "photo-s2";
    if (!fs::exists(dir + "/ultrahdr.jpg")) {
        state.SkipWithError("run BM_PhotoTable first");
        return;
    }
    for (auto _ : state) {
        std::string reason;
        benchmark::DoNotOptimize(uhdr::resultFidelity(dir, dir + "/ultrahdr.jpg", &reason));
    }
}

BENCHMARK(BM_DemoSceneTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PhotoTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FigureOf12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-16s %7s %5s %9s %8s %10s %9s %9s\n", "sample", "map q", "scale", "bytes", "PQ dB", "linear dB",
                "figure ms", "run ms");
    for (const Row& r : gRows)
        std::printf("%-16s %7d %5d %9zu %8.2f %10.2f %9.1f %9.1f\n", r.sample.c_str(), r.quality, r.scale, r.bytes,
                    r.fidelity.psnrPqDb, r.fidelity.psnrLinearDb, r.figureMs, r.runMs);
    return 0;
}
