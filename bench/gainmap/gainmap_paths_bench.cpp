// The MaxRGB and RAW gain-map paths on 4000 x 3000 inputs, as bytes of input per second, next to
// a plain memcpy of the same input in the same run, and as ratios to it. Both paths are one pass
// over their input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "GainMapPathKernels.h"
#include "GainMapPlugin.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

const std::vector<uint8_t>& yuvInput() {  // 8-bit 4:2:0, luma then interleaved chroma
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
        std::mt19937 rng(1);
        for (auto& b : d) b = static_cast<uint8_t>(rng());
        return d;
    }();
    return data;
}

const std::vector<uint16_t>& rawInput() {  // 14-bit samples in 16-bit words
    static const std::vector<uint16_t> data = [] {
        std::vector<uint16_t> d(static_cast<size_t>(kWidth) * kHeight);
        std::mt19937 rng(2);
        for (auto& w : d) w = static_cast<uint16_t>(rng() & 0x3FFF);
        return d;
    }();
    return data;
}

void BM_MemcpyYuv(benchmark::State& state) {
    const auto& in = yuvInput();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_MaxRgb(benchmark::State& state) {
    const auto& in = yuvInput();
    const uint32_t scale = static_cast<uint32_t>(state.range(0));
    const uint32_t mapW = kWidth / scale, mapH = kHeight / scale;
    std::vector<uint8_t> map(static_cast<size_t>(mapW) * mapH);
    vualgo2::gainmap::PlaneView<uint8_t> luma{in.data(), kWidth, kWidth, kHeight};
    vualgo2::gainmap::MapView out{map.data(), mapW, mapW, mapH};
    for (auto _ : state) {
        vualgo2::gainmap::maxRgbMap(luma, in.data() + static_cast<size_t>(kWidth) * kHeight, kWidth, true, out);
        benchmark::DoNotOptimize(map.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_MemcpyRaw(benchmark::State& state) {
    const auto& in = rawInput();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size() * 2));
}

void BM_Raw(benchmark::State& state) {
    const auto& in = rawInput();
    const int scale = static_cast<int>(state.range(0));
    const uint32_t mapW = kWidth / scale, mapH = kHeight / scale;
    std::vector<uint8_t> map(static_cast<size_t>(mapW) * mapH);
    vualgo2::GainMapPlugin plugin;
    vualgo2::GainMapPlugin::VuRect crop;
    crop.width = kWidth;
    crop.height = kHeight;
    for (auto _ : state) {
        plugin.generateGainMapFromRaw16LSB14bit(
            reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(in.data())), kWidth, kHeight, crop,
            vualgo2::GainMapPlugin::RGGB, map.data(), mapW, scale, mapW, mapH);
        benchmark::DoNotOptimize(map.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size() * 2));
}

// Runs of a path and of memcpy on the same input alternate, and the best time of each over the
// rounds is compared: on a shared machine other load barely moves the best of many short runs.
double bestPairedRatio(const std::function<void()>& path, const std::function<void()>& copy, int rounds) {
    using Clock = std::chrono::steady_clock;
    double bestPath = 1e30, bestCopy = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        copy();
        const auto t1 = Clock::now();
        path();
        const auto t2 = Clock::now();
        bestCopy = std::min(bestCopy, std::chrono::duration<double>(t1 - t0).count());
        bestPath = std::min(bestPath, std::chrono::duration<double>(t2 - t1).count());
    }
    return bestCopy / bestPath;  // throughput of the path as a share of memcpy's, same bytes in
}

void printRatios() {
    const auto& yuv = yuvInput();
    const auto& raw = rawInput();
    std::vector<uint8_t> yuvCopy(yuv.size());
    std::vector<uint16_t> rawCopy(raw.size());
    auto copyYuv = [&] {
        std::memcpy(yuvCopy.data(), yuv.data(), yuv.size());
        benchmark::DoNotOptimize(yuvCopy.data());
    };
    auto copyRaw = [&] {
        std::memcpy(rawCopy.data(), raw.data(), raw.size() * 2);
        benchmark::DoNotOptimize(rawCopy.data());
    };
    std::printf("\nthroughput / memcpy throughput of the same input, best of 30 alternating runs:\n");
    for (uint32_t scale : {1u, 2u, 4u}) {
        const uint32_t mapW = kWidth / scale, mapH = kHeight / scale;
        std::vector<uint8_t> map(static_cast<size_t>(mapW) * mapH);
        const vualgo2::gainmap::PlaneView<uint8_t> luma{yuv.data(), kWidth, kWidth, kHeight};
        const vualgo2::gainmap::MapView out{map.data(), mapW, mapW, mapH};
        auto path = [&] {
            vualgo2::gainmap::maxRgbMap(luma, yuv.data() + static_cast<size_t>(kWidth) * kHeight, kWidth, true, out);
            benchmark::DoNotOptimize(map.data());
        };
        std::printf("  MaxRGB %s: x%.2f\n", scale == 1 ? "same size" : scale == 2 ? "scale 2  " : "scale 4  ",
                    bestPairedRatio(path, copyYuv, 30));
    }
    for (int scale : {2, 4}) {
        const uint32_t mapW = kWidth / scale, mapH = kHeight / scale;
        std::vector<uint8_t> map(static_cast<size_t>(mapW) * mapH);
        vualgo2::GainMapPlugin plugin;
        vualgo2::GainMapPlugin::VuRect crop;
        crop.width = kWidth;
        crop.height = kHeight;
        auto path = [&] {
            plugin.generateGainMapFromRaw16LSB14bit(reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(raw.data())),
                                                    kWidth, kHeight, crop, vualgo2::GainMapPlugin::RGGB, map.data(),
                                                    mapW, scale, mapW, mapH);
            benchmark::DoNotOptimize(map.data());
        };
        std::printf("  RAW scale %d:      x%.2f\n", scale, bestPairedRatio(path, copyRaw, 30));
    }
}

}  // namespace

// Run time per benchmark comes from --benchmark_min_time (keep it short on a shared machine).
// MaxRGB: 1 is the same-size map, 2 and 4 the scaled ones; RAW: the map scale.
BENCHMARK(BM_MemcpyYuv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxRgb)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
