// What working out a deflicker decision costs on a real-sized burst (six 12-megapixel RAW16 frames,
// three of them changed by the plugin: row profiles and the banding of every frame before and
// after), against writing the same six frames into a result folder, which every run does anyway.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <system/camera_metadata.h>
#include <unistd.h>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "decisions/RunDecision.h"

namespace {

using namespace pelta::host;
namespace fs = std::filesystem;

constexpr unsigned kWidth = 4000, kHeight = 3000, kFrames = 6;

// The prior buffers hold the bytes from before the run for frames 1, 3 and 5 only; the capture
// holds the bytes of all six frames as they stand after it.
struct Burst {
    Capture capture;
    PriorBuffers prior;
    RunRecord record;
};

// Frames of a sensor-like gradient with noise, the first the longest exposure; frames 1, 3 and 5
// "corrected" (their bytes before differ in a row gain).
const Burst& burst() {
    // Built on the first call and kept until the process ends, so both benchmarks share one burst.
    // Each fetches it before starting its clock, which keeps the synthesis out of the measured
    // times.
    static Burst* b = [] {
        auto* out = new Burst;
        out->capture.library = "com.korvan.plugin.vudeflicker";
        out->record.name = "com.korvan.plugin.vudeflicker";
        out->record.status = 0;
        // The fixed seed gives the same pixels in every run.
        uint32_t noise = 12345;
        for (unsigned i = 0; i < kFrames; ++i) {
            CaptureImage image = makeImage(vualgo2::kFormatRaw16, kWidth, kHeight);
            for (unsigned y = 0; y < kHeight; ++y)
                for (unsigned x = 0; x < kWidth; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    // The sum stays below 64 + 700 + 200 + 16 = 980, so the 10-bit mask never
                    // wraps a sample. The noise term is the generator's top four bits, 0 to 15.
                    const unsigned v = (64 + (y * 16) % 700 + (x * 3) % 200 + (noise >> 28)) & 0x3FF;
                    // The stride counts bytes and a sample takes two, stored low byte first.
                    const size_t at = size_t{y} * image.geometry.stride + 2 * size_t{x};
                    image.memory[at] = static_cast<uint8_t>(v & 0xFF);
                    image.memory[at + 1] = static_cast<uint8_t>(v >> 8);
                }
            image.metadata = std::make_shared<VuMetadata>();
            image.physicalMetadata = std::make_shared<VuMetadata>();
            const int64_t ns = i == 0 ? 10000000 : 2500000;
            image.physicalMetadata->update(uint32_t{ANDROID_SENSOR_EXPOSURE_TIME}, &ns, 1);
            if (i % 2 == 1) {
                std::vector<uint8_t> before = image.memory;
                // The step is 194 bytes, so the lowest bit of every 97th sample is flipped,
                // starting with sample 0.
                for (size_t k = 0; k < before.size(); k += 2 * 97) before[k] ^= 1;
                out->prior.byStem[bufferStem(false, 0, i)] = std::move(before);
            }
            // The move empties the local image, so the copy for the prior buffers has to be taken
            // before it.
            out->capture.inputs[0].push_back(std::move(image));
        }
        return out;
    }();
    return *b;
}

// Mean milliseconds per iteration, filled by the benchmarks and read by main once they have run.
std::map<std::string, double> gMs;

void BM_DeflickerDecision(benchmark::State& state) {
    const Burst& b = burst();
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    for (auto _ : state) {
        RunDecision d = decideRun(b.capture, b.record, b.prior);
        benchmark::DoNotOptimize(d);
        ++runs;
    }
    gMs["decision"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_WriteSixFrames(benchmark::State& state) {
    const Burst& b = burst();
    // The process id keeps two simultaneous runs out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("pelta-decision-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    for (auto _ : state) {
        // The names repeat in every iteration, so later ones write over the files of the first.
        for (unsigned i = 0; i < kFrames; ++i)
            saveImageFile(b.capture.inputs.at(0)[i], (dir / ("in_0_" + std::to_string(i) + ".raw")).string());
        ++runs;
    }
    // Taken before the folder is removed, so the clean-up does not count.
    gMs["write"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
    fs::remove_all(dir);
}

BENCHMARK(BM_WriteSixFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DeflickerDecision)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave out either one; the ratio is printed only when both left a
    // time.
    if (gMs.count("decision") && gMs.count("write"))
        std::printf("six 12 MP RAW16 frames: deflicker decision %.1f ms, writing the frames %.1f ms (%.2fx)\n",
                    gMs["decision"], gMs["write"], gMs["decision"] / gMs["write"]);
    return 0;
}
