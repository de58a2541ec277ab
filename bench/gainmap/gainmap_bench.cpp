// generateGainMap on a 4000 x 3000 pair against the literal per-pixel form (every sampler and
// colour function called through a pointer for every map pixel) and against the scalar rows it
// replaced, on the same input in the same run: single-threaded and with the default workers.
// Prints the times and their ratios, after checking that all forms give the same map byte for
// byte, and the heap a generation needs beyond its inputs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <hwy/targets.h>

#include "GainMapLiteral.h"
#include "GainMapTestImages.h"
#include "HeapPeak.h"
#include "ultraHdrGainmap.h"

namespace {

using namespace vualgo2::gainmap;

// One input setting to measure. The name also goes into the benchmark names, and main finds the
// results again by it, so names must differ.
struct Scenario {
    const char* name;
    int scale;
    ultrahdr::ultrahdr_transfer_function transfer;
};

const Scenario kScenarios[] = {{"srgb_s2", 2, ultrahdr::ULTRAHDR_TF_SRGB}, {"hlg_s4", 4, ultrahdr::ULTRAHDR_TF_HLG}};

// Made on the first call and shared by all later runs. With the equality check on, that first call
// comes from the check, before any timing.
gainmap_test::ImagePair& scene() {
    static gainmap_test::ImagePair pair = gainmap_test::makeScene(4000, 3000, 2024);
    return pair;
}

GeneratorSettings settingsFor(const Scenario& s) {
    GeneratorSettings settings;  // the defaults of a device without overrides
    settings.scaleFactor = s.scale;
    return settings;
}

// The OneThread forms pass a worker count of 1 and the DefaultWorkers forms pass
// GetCPUCoreCount(); Literal takes no worker count.
enum class Form { Literal, ScalarOneThread, ScalarDefaultWorkers, GeneratorOneThread, GeneratorDefaultWorkers };

// Runs one form on the shared scene and returns its map bytes, or an empty vector if the form
// reports a status other than 0 or leaves no map.
std::vector<uint8_t> run(const Scenario& s, Form form) {
    gainmap_test::ImagePair& pair = scene();
    ultrahdr::jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage(), map{};
    ultrahdr::ultrahdr_metadata_struct md{};
    const GeneratorSettings settings = settingsFor(s);
    int status = 0;
    switch (form) {
        case Form::Literal:
            status = gainmap_test::literalGainMap(settings, &sdr, &hdr, s.transfer, &md, &map, false);
            break;
        case Form::ScalarOneThread:
            status = generateGainMapScalar(settings, 1, &sdr, &hdr, s.transfer, &md, &map, false);
            break;
        case Form::ScalarDefaultWorkers:
            status = generateGainMapScalar(settings, GetCPUCoreCount(), &sdr, &hdr, s.transfer, &md, &map, false);
            break;
        case Form::GeneratorOneThread:
            status = generateGainMap(settings, 1, &sdr, &hdr, s.transfer, &md, &map, false);
            break;
        case Form::GeneratorDefaultWorkers:
            status = generateGainMap(settings, GetCPUCoreCount(), &sdr, &hdr, s.transfer, &md, &map, false);
            break;
    }
    // Takes over the map buffer before the status is looked at, so it is released with delete[] on
    // the failure path too.
    std::unique_ptr<uint8_t[]> data(static_cast<uint8_t*>(map.data));
    if (status != 0 || !data) return {};
    // Reads the map as width x height bytes with no padding between rows.
    return std::vector<uint8_t>(data.get(), data.get() + map.width * map.height);
}

// The timed part is all of run, so copying the map into the vector and releasing both buffers
// count equally for every form.
void BM_GainMap(benchmark::State& state, Scenario s, Form form) {
    for (auto _ : state) {
        std::vector<uint8_t> bytes = run(s, form);
        benchmark::DoNotOptimize(bytes.data());
    }
}

// CPU time of the calling thread only. Work done on other threads does not show up, so pairedRatio
// uses it just for the literal form and the one-thread forms.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The machine may be shared with other work: the forms' runs alternate, and the best thread-CPU
// time of each over several rounds is compared, which other load barely disturbs.
void pairedRatio(const Scenario& s, int rounds) {
    // Start values above any real time, so the first round always replaces them.
    double bestLiteral = 1e300, bestScalar = 1e300, bestGenerator = 1e300;
    for (int i = 0; i < rounds; ++i) {
        double t0 = threadCpuMs();
        // The three vectors live until the round ends, so releasing them falls after t3 and
        // outside all three intervals.
        std::vector<uint8_t> a = run(s, Form::Literal);
        double t1 = threadCpuMs();
        std::vector<uint8_t> b = run(s, Form::ScalarOneThread);
        double t2 = threadCpuMs();
        std::vector<uint8_t> c = run(s, Form::GeneratorOneThread);
        double t3 = threadCpuMs();
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::DoNotOptimize(c.data());
        bestLiteral = std::min(bestLiteral, t1 - t0);
        bestScalar = std::min(bestScalar, t2 - t1);
        bestGenerator = std::min(bestGenerator, t3 - t2);
    }
    // Each ratio is the literal time over the form's time: 300 ms against 100 ms prints x3.00, and
    // a value below 1 means slower than literal.
    std::printf("  %-8s paired, 1 thread, best of %d: literal %.1f ms, scalar rows %.1f ms (x%.2f), generator %.1f ms "
                "(x%.2f)\n",
                s.name, rounds, bestLiteral, bestScalar, bestLiteral / bestScalar, bestGenerator,
                bestLiteral / bestGenerator);
}

// Heap a generation takes beyond its inputs (the map included), at its peak: the generator must
// not copy frames.
void heapOfOneGeneration(const Scenario& s) {
    gainmap_test::ImagePair& pair = scene();
    ultrahdr::jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage(), map{};
    ultrahdr::ultrahdr_metadata_struct md{};
    // Taken after scene() has returned, so the input pair is already part of the baseline and
    // drops out of the difference.
    const size_t before = gainmap_bench::heapInUse();
    // Without this the peak could still be that of an earlier, larger use of the heap. It now
    // starts at the current bytes.
    gainmap_bench::resetHeapPeak();
    const int status = generateGainMap(settingsFor(s), GetCPUCoreCount(), &sdr, &hdr, s.transfer, &md, &map, false);
    const size_t peak = gainmap_bench::heapPeak() - before;
    // The heap counters use malloc's block sizes while this is the plain pixel count, so the
    // rounding of the map's own block is printed as working memory.
    const size_t mapBytes = map.width * map.height;
    // This call bypasses run, so the map buffer has to be released here.
    delete[] static_cast<uint8_t*>(map.data);
    const size_t inputs = pair.sdr.size() + pair.hdr.size() * sizeof(uint16_t);
    std::printf("  %-8s status %d: heap at its peak %.2f MB beyond the %.1f MB of inputs: map %.2f MB + %.2f MB of "
                "working memory\n",
                s.name, status, peak / 1e6, inputs / 1e6, mapBytes / 1e6, (peak - mapBytes) / 1e6);
}

// Keeps each run's real time so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The library calls this as results come in. Times are stored under the full benchmark name in
    // the benchmark's own unit, milliseconds here, then passed on so that the usual table still
    // prints.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
            cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    // The library measures CPU time on the main thread by default, so main reads these only for
    // the forms without extra workers.
    std::map<std::string, double> cpuTimes;
};

}  // namespace

// Works in a fixed order: check that the maps agree, register and run the benchmarks, print ratios
// from the stored times, then do the paired runs and the heap figures. Differing maps end the
// program with 1 before anything is timed.
int main(int argc, char** argv) {
    // --skip_check leaves out the equality check (for profiling the timed part alone).
    bool check = true;
    // Compacts argv in place so that the benchmark library never sees this program's own flag.
    // With three arguments, the second being --skip_check, the third moves to index 1 and argc
    // becomes 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--skip_check") == 0)
            check = false;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::printf("4000 x 3000 pair, %d processors online, vector target %s; checking all forms give the same maps...\n",
                GetCPUCoreCount(), hwy::TargetName(hwy::SupportedAndGeneratedTargets().front()));
    for (const Scenario& s : kScenarios) {
        if (!check) break;
        std::vector<uint8_t> literal = run(s, Form::Literal);
        std::vector<uint8_t> scalar = run(s, Form::ScalarOneThread);
        std::vector<uint8_t> one = run(s, Form::GeneratorOneThread);
        std::vector<uint8_t> many = run(s, Form::GeneratorDefaultWorkers);
        // The test for an empty map is needed because forms that all fail return empty vectors,
        // which would compare equal.
        const bool same = !literal.empty() && literal == scalar && literal == one && literal == many;
        std::printf("  %-8s map of %zu bytes: %s\n", s.name, literal.size(), same ? "identical" : "DIFFERENT");
        if (!same) return 1;
    }

    for (const Scenario& s : kScenarios) {
        const std::string base = std::string("GainMap/") + s.name;
        // The iteration counts are fixed to bound the run time. Real time is used because CPU time
        // of the main thread would miss the workers.
        benchmark::RegisterBenchmark((base + "/literal").c_str(), BM_GainMap, s, Form::Literal)
            ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
        benchmark::RegisterBenchmark((base + "/scalar_rows_1_thread").c_str(), BM_GainMap, s, Form::ScalarOneThread)
            ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
        benchmark::RegisterBenchmark((base + "/scalar_rows_default_workers").c_str(), BM_GainMap, s,
                                     Form::ScalarDefaultWorkers)
            ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
        benchmark::RegisterBenchmark((base + "/generator_1_thread").c_str(), BM_GainMap, s, Form::GeneratorOneThread)
            ->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
        benchmark::RegisterBenchmark((base + "/generator_default_workers").c_str(), BM_GainMap, s,
                                     Form::GeneratorDefaultWorkers)
            ->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nliteral / generator (higher is better):\n");
    for (const Scenario& s : kScenarios) {
        const std::string base = std::string("GainMap/") + s.name;
        auto find = [&](const std::map<std::string, double>& in, const std::string& suffix) {
            // Matches by prefix because the library appends the run settings to the name, as in
            // GainMap/srgb_s2/literal/iterations:2/real_time. No suffix looked up here is the
            // beginning of another, so the first match is the right one.
            for (const auto& t : in)
                if (t.first.rfind(base + suffix, 0) == 0) return t.second;
            // Zero stands for a benchmark that did not run, for example one left out by
            // --benchmark_filter.
            return 0.0;
        };
        const double literal = find(reporter.times, "/literal"), one = find(reporter.times, "/generator_1_thread"),
                     many = find(reporter.times, "/generator_default_workers"),
                     scalarOne = find(reporter.times, "/scalar_rows_1_thread"),
                     scalarMany = find(reporter.times, "/scalar_rows_default_workers");
        const double literalCpu = find(reporter.cpuTimes, "/literal"),
                     oneCpu = find(reporter.cpuTimes, "/generator_1_thread"),
                     scalarOneCpu = find(reporter.cpuTimes, "/scalar_rows_1_thread");
        // One missing result drops both lines of the scenario, which also keeps zero out of the
        // divisions.
        if (literal > 0 && one > 0 && many > 0 && oneCpu > 0 && scalarOne > 0 && scalarMany > 0 && scalarOneCpu > 0) {
            std::printf("  %-8s wall: literal %.1f ms; scalar rows 1 thread %.1f ms (x%.2f), default workers %.1f ms "
                        "(x%.2f); generator 1 thread %.1f ms (x%.2f), default workers %.1f ms (x%.2f)\n",
                        s.name, literal, scalarOne, literal / scalarOne, scalarMany, literal / scalarMany, one,
                        literal / one, many, literal / many);
            std::printf("  %-8s cpu, 1 thread: literal %.1f ms, scalar rows %.1f ms (x%.2f), generator %.1f ms (x%.2f)\n",
                        s.name, literalCpu, scalarOneCpu, literalCpu / scalarOneCpu, oneCpu, literalCpu / oneCpu);
        }
    }
    // --skip_check leaves out these paired runs as well as the equality check.
    if (check)
        for (const Scenario& s : kScenarios) pairedRatio(s, 5);
    std::printf("\nheap of one generation with the default workers:\n");
    for (const Scenario& s : kScenarios) heapOfOneGeneration(s);
    benchmark::Shutdown();
    return 0;
}
