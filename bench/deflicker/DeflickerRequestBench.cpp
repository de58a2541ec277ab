// One deflicker request on a burst of 4000 x 3000 RAW16 frames, in these layouts:
// - Chain: three banded short exposures after a clean long one. Each job reads the frame another
//   job corrects, so frames 1 and 2 are copied before the jobs start.
// - Alternating: long and short exposures in turn, the short ones eligible. The jobs share no frame.
// - AllEligible: three frames, every one banded and eligible; frames 0 and 1 are copied.
// Every job of a request runs at the same time.
//
// BM_DeflickerRequest reports the request's wall time, the time during which at least one library
// call was running, and the rest: the plugin's own time (metadata, copies, thread start and join,
// anchor choice, EXIF text). The library calls are timed by the stand-in itself.
// BM_AllEligibleAgainstAlternating times the three-frame all-eligible request, the four-frame
// alternating one and a single library call on one frame in turn, in one run, and reports their
// ratios. Run it on two cores (taskset -c 0,1) to compare with a phone's big cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "MfnrDeflicker.h"
#include "VuDeflickerPlugin.h"
#include "VuMetadata.h"
#include "deflicker_testing.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Layout {
    std::vector<double> exposureMs;
    std::vector<double> amplitude;
    std::vector<int32_t> motionCaptureType;  // eligible frames carry a motion byte above 10
};

const Layout kChain{{10.0, 2.5, 2.5, 2.5}, {0.0, 0.2, 0.25, 0.15}, {0x10302, 0x13002, 0x13002, 0x13002}};
const Layout kAlternating{{10.0, 2.5, 10.0, 2.5}, {0.0, 0.2, 0.0, 0.25}, {0x10302, 0x13002, 0x10302, 0x13002}};
const Layout kAllEligible{{2.5, 2.5, 2.5}, {0.2, 0.25, 0.15}, {0x13002, 0x13002, 0x13002}};

struct BenchBurst {
    std::vector<std::vector<uint16_t>> original;
    std::vector<std::vector<uint16_t>> frames;
    vualgo2::ProcessRequestInfoV2 request;
};

uint32_t tagOf(const char* name) {
    uint32_t tag = 0;
    VuMetadata::getTagFromName(name, &tag);
    return tag;
}

std::unique_ptr<BenchBurst> makeBurst(const Layout& layout) {
    auto created = std::make_unique<BenchBurst>();
    pelta::deflicker::BandedBurstSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.periodRows = 1000.0;  // 100 Hz light over a ~30 ms readout
    spec.brightness = 0.6;     // banded peaks stay below white in every layout
    spec.exposureMs = layout.exposureMs;
    spec.amplitude = layout.amplitude;
    created->original = pelta::deflicker::synthesiseBandedBurst(spec);
    created->frames = created->original;
    std::vector<vualgo2::ImageParams> records;
    for (size_t i = 0; i < created->frames.size(); ++i) {
        vualgo2::ImageParams p;
        p.format = vualgo2::kFormatRaw16;
        p.width = kWidth;
        p.height = kHeight;
        p.stride = kWidth * 2;
        p.scanline = kHeight;
        p.numberOfPlanes = 1;
        p.plane[0] = reinterpret_cast<uint8_t*>(created->frames[i].data());
        p.bufferSize = static_cast<uint32_t>(created->frames[i].size() * 2);
        p.metadata = std::make_shared<VuMetadata>();
        p.physicalMetadata = std::make_shared<VuMetadata>();
        const int32_t motion = layout.motionCaptureType[i];
        const int64_t flicker = (int64_t{100} << 32) | 3000;
        const int64_t exposure = static_cast<int64_t>(spec.exposureMs[i] * 1e6);
        const int64_t timestamp = 1000000000 + static_cast<int64_t>(i) * 33000000;
        p.metadata->update(tagOf("korvan.ai.vusd.motionCaptureType"), &motion, 1);
        p.metadata->update(tagOf("korvan.ais.flicker.info"), &flicker, 1);
        p.metadata->update(ANDROID_SENSOR_TIMESTAMP, &timestamp, 1);
        p.physicalMetadata->update(ANDROID_SENSOR_EXPOSURE_TIME, &exposure, 1);
        records.push_back(p);
    }
    created->request.inputBuffersMap[0] = records;
    return created;
}

// Length of the union of the library calls' intervals.
double libraryWallMs(std::vector<pelta::deflicker::DeflickerCall> calls) {
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.startNs < b.startNs; });
    int64_t total = 0;
    int64_t openStart = 0;
    int64_t openEnd = -1;
    for (const auto& c : calls) {
        if (c.startNs > openEnd) {
            if (openEnd >= 0) total += openEnd - openStart;
            openStart = c.startNs;
            openEnd = c.endNs;
        } else {
            openEnd = std::max(openEnd, c.endNs);
        }
    }
    if (openEnd >= 0) total += openEnd - openStart;
    return static_cast<double>(total) / 1e6;
}

void BM_DeflickerRequest(benchmark::State& state, const Layout& layout) {
    const std::unique_ptr<BenchBurst> burst = makeBurst(layout);
    BenchBurst& b = *burst;
    size_t eligible = 0;
    for (int32_t motion : layout.motionCaptureType) eligible += ((motion >> 8) & 0xFF) > 10 ? 1 : 0;
    vualgo2::Vudeflickerplugin plugin;
    vualgo2::CreateInfo info;
    info.frameworkCameraId = 1;
    plugin.initialize(&info, {});
    // A camera session runs many requests on one plugin object; the first one is shown apart.
    {
        pelta::deflicker::clearCalls();
        auto t0 = std::chrono::steady_clock::now();
        plugin.processRequest(&b.request);
        auto t1 = std::chrono::steady_clock::now();
        const double first = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.counters["first_request_own_ms"] = first - libraryWallMs(pelta::deflicker::calls());
    }
    double requestMs = 0.0;
    double libraryMs = 0.0;
    double leadMs = 0.0;
    double tailMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < b.frames.size(); ++i)
            std::memcpy(b.frames[i].data(), b.original[i].data(), b.frames[i].size() * 2);
        pelta::deflicker::clearCalls();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        plugin.processRequest(&b.request);
        auto t1 = std::chrono::steady_clock::now();
        requestMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        auto calls = pelta::deflicker::calls();
        if (calls.size() != eligible) state.SkipWithError("expected one library call per eligible frame");
        libraryMs += libraryWallMs(calls);
        int64_t firstStart = INT64_MAX;
        int64_t lastEnd = 0;
        for (const auto& c : calls) {
            firstStart = std::min(firstStart, c.startNs);
            lastEnd = std::max(lastEnd, c.endNs);
        }
        const auto ns = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        };
        leadMs += static_cast<double>(firstStart - ns(t0)) / 1e6;
        tailMs += static_cast<double>(ns(t1) - lastEnd) / 1e6;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["request_ms"] = requestMs / n;
    state.counters["library_ms"] = libraryMs / n;
    state.counters["own_ms"] = (requestMs - libraryMs) / n;
    state.counters["before_first_call_ms"] = leadMs / n;
    state.counters["after_last_call_ms"] = tailMs / n;
    state.counters["own_pct"] = 100.0 * (requestMs - libraryMs) / requestMs;
}

BENCHMARK_CAPTURE(BM_DeflickerRequest, Chain, kChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK_CAPTURE(BM_DeflickerRequest, Alternating, kAlternating)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);
BENCHMARK_CAPTURE(BM_DeflickerRequest, AllEligible, kAllEligible)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void restore(BenchBurst& b) {
    for (size_t i = 0; i < b.frames.size(); ++i)
        std::memcpy(b.frames[i].data(), b.original[i].data(), b.frames[i].size() * 2);
}

// The three request shapes in turn inside one loop, so that the machine's load weighs on all alike.
void BM_AllEligibleAgainstAlternating(benchmark::State& state) {
    const std::unique_ptr<BenchBurst> all = makeBurst(kAllEligible);
    const std::unique_ptr<BenchBurst> alternating = makeBurst(kAlternating);
    vualgo2::Vudeflickerplugin plugin;
    vualgo2::CreateInfo info;
    info.frameworkCameraId = 1;
    plugin.initialize(&info, {});
    // The single job: frame 1 of the all-eligible burst against frame 0, as its job sees them.
    std::vector<uint16_t> single = all->original[1];
    std::array<double, MFNR_DEFLICKER_PARAM_COUNT> params{};
    // The plugin keeps its reference copies from request to request: the first request of an
    // object makes and faults them in (BM_DeflickerRequest shows that cost apart), so one of each
    // shape runs before the timing, as in a camera session.
    plugin.processRequest(&all->request);
    plugin.processRequest(&alternating->request);
    double allMs = 0.0;
    double alternatingMs = 0.0;
    double singleMs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        restore(*all);
        restore(*alternating);
        single = all->original[1];
        params = {};
        params[0] = 5.0;
        params[1] = kWidth * 2.0;
        pelta::deflicker::clearCalls();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        plugin.processRequest(&all->request);
        allMs += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        plugin.processRequest(&alternating->request);
        alternatingMs += msSince(t0);
        t0 = std::chrono::steady_clock::now();
        mfnrDeflicker(reinterpret_cast<unsigned char*>(single.data()),
                      reinterpret_cast<unsigned char*>(all->original[0].data()), kHeight, kWidth, 64, params.data());
        singleMs += msSince(t0);
        if (pelta::deflicker::calls().size() != 6) state.SkipWithError("expected 3 + 2 jobs and one single call");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["all_eligible_ms"] = allMs / n;
    state.counters["alternating_ms"] = alternatingMs / n;
    state.counters["single_job_ms"] = singleMs / n;
    state.counters["all_over_alternating"] = allMs / alternatingMs;
    state.counters["all_over_single_job"] = allMs / singleMs;
}

BENCHMARK(BM_AllEligibleAgainstAlternating)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
