// `pelta-host run` on six 12-megapixel RAW16 frames (a burst as the deflicker and anchor plugins
// get it; the idle plugin passes them through, so the figure is pelta-host's own: reading the
// buffers, the plugin's process and its trip back, writing buffers, previews and result.json).
// Previews reduced to 2 megapixels (the default) against full-size previews, in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host_process.h"

namespace {

using pelta::test::TempDir;

constexpr unsigned kWidth = 4000, kHeight = 3000, kFrames = 6;

// A sensor-like frame: a gradient with sensor noise in the low six bits (so that the previews and
// their compression have real work) and an RGGB colour filter tag (so that the previews are the
// colour ones a burst gets).
const TempDir& burst() {
    static TempDir* dir = [] {
        auto* d = new TempDir;
        std::string frame(size_t{kWidth} * kHeight * 2, '\0');
        uint32_t noise = 12345;
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const unsigned v = (1024 + (y * 16) % 4096 + (x * 3) % 4000 + (noise >> 26)) & 0x3FFF;
                const size_t i = (size_t{y} * kWidth + x) * 2;
                frame[i] = static_cast<char>(v & 0xFF);
                frame[i + 1] = static_cast<char>(v >> 8);
            }
        pelta::test::writeFile(*d / "frame.raw16", frame);
        std::string inputs;
        for (unsigned i = 0; i < kFrames; ++i)
            inputs += std::string(i ? "," : "") +
                      R"({"format":32,"width":4000,"height":3000,"file":"frame.raw16",)"
                      R"("metadata":{"korvan.sensorinfo.colorFilterArrangement":{"u8":[0]}}})";
        pelta::test::writeFile(*d / "capture.json", R"({"library":"com.korvan.plugin.idle","createInfo":{"initSize":[4000,3000]},)"
                                                   R"("request":{"form":"frames","inputs":{"0":[)" + inputs + "]}}}");
        return d;
    }();
    return *dir;
}

std::map<std::string, double> gSeconds;

void runCommand(benchmark::State& state, bool fullPreviews) {
    const TempDir& dir = burst();
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    for (auto _ : state) {
        ++runs;
        std::vector<std::string> args = {"-q", "run", "capture.json", "--out", "res"};
        if (fullPreviews) args.push_back("--full-previews");
        const pelta::test::HostRun run = pelta::test::runHost(args, dir.path());
        if (run.exitCode != 0) state.SkipWithError(run.err.c_str());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (runs > 0) gSeconds[fullPreviews ? "full" : "reduced"] = seconds / runs;
}

void BM_RunSixTwelveMegapixelFrames(benchmark::State& state) { runCommand(state, false); }
void BM_RunSixTwelveMegapixelFramesFullPreviews(benchmark::State& state) { runCommand(state, true); }

BENCHMARK(BM_RunSixTwelveMegapixelFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RunSixTwelveMegapixelFramesFullPreviews)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSeconds.count("reduced") && gSeconds.count("full"))
        std::printf("six 12 MP RAW16 frames: %.2f s with previews of at most 2 MP, %.2f s with full-size previews "
                    "(%.2fx)\n",
                    gSeconds["reduced"], gSeconds["full"], gSeconds["full"] / gSeconds["reduced"]);
    return 0;
}
