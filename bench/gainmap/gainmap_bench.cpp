// generateGainMap on a 4000 x 3000 pair against the literal per-pixel form (every sampler and
// colour function called through a pointer for every map pixel), on the same input in the same
// run: single-threaded and with the default workers. Prints the times and their ratios, after
// checking that both forms give the same map byte for byte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GainMapLiteral.h"
#include "GainMapTestImages.h"
#include "ultraHdrGainmap.h"

namespace {

using namespace vualgo2::gainmap;

struct Scenario {
    const char* name;
    int scale;
    ultrahdr::ultrahdr_transfer_function transfer;
};

const Scenario kScenarios[] = {{"srgb_s2", 2, ultrahdr::ULTRAHDR_TF_SRGB}, {"hlg_s4", 4, ultrahdr::ULTRAHDR_TF_HLG}};

gainmap_test::ImagePair& scene() {
    static gainmap_test::ImagePair pair = gainmap_test::makeScene(4000, 3000, 2024);
    return pair;
}

GeneratorSettings settingsFor(const Scenario& s) {
    GeneratorSettings settings;  // the defaults of a device without overrides
    settings.scaleFactor = s.scale;
    return settings;
}

enum class Form { Literal, GeneratorOneThread, GeneratorDefaultWorkers };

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
        case Form::GeneratorOneThread:
            status = generateGainMap(settings, 1, &sdr, &hdr, s.transfer, &md, &map, false);
            break;
        case Form::GeneratorDefaultWorkers:
            status = generateGainMap(settings, GetCPUCoreCount(), &sdr, &hdr, s.transfer, &md, &map, false);
            break;
    }
    std::unique_ptr<uint8_t[]> data(static_cast<uint8_t*>(map.data));
    if (status != 0 || !data) return {};
    return std::vector<uint8_t>(data.get(), data.get() + map.width * map.height);
}

void BM_GainMap(benchmark::State& state, Scenario s, Form form) {
    for (auto _ : state) {
        std::vector<uint8_t> bytes = run(s, form);
        benchmark::DoNotOptimize(bytes.data());
    }
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The machine may be shared with other work: literal and generator runs alternate, and the best
// thread-CPU time of each over several rounds is compared, which other load barely disturbs.
void pairedRatio(const Scenario& s, int rounds) {
    double bestLiteral = 1e300, bestGenerator = 1e300;
    for (int i = 0; i < rounds; ++i) {
        double t0 = threadCpuMs();
        std::vector<uint8_t> a = run(s, Form::Literal);
        double t1 = threadCpuMs();
        std::vector<uint8_t> b = run(s, Form::GeneratorOneThread);
        double t2 = threadCpuMs();
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        bestLiteral = std::min(bestLiteral, t1 - t0);
        bestGenerator = std::min(bestGenerator, t2 - t1);
    }
    std::printf("  %-8s paired, 1 thread, best of %d: literal %.1f ms, generator %.1f ms, ratio x%.2f\n", s.name,
                rounds, bestLiteral, bestGenerator, bestLiteral / bestGenerator);
}

// Keeps each run's real time so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
            cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
    // --skip_check leaves out the equality check (for profiling the timed part alone).
    bool check = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--skip_check") == 0)
            check = false;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::printf("4000 x 3000 pair, %d processors online; checking both forms give the same maps...\n",
                GetCPUCoreCount());
    for (const Scenario& s : kScenarios) {
        if (!check) break;
        std::vector<uint8_t> literal = run(s, Form::Literal);
        std::vector<uint8_t> one = run(s, Form::GeneratorOneThread);
        std::vector<uint8_t> many = run(s, Form::GeneratorDefaultWorkers);
        const bool same = !literal.empty() && literal == one && literal == many;
        std::printf("  %-8s map of %zu bytes: %s\n", s.name, literal.size(), same ? "identical" : "DIFFERENT");
        if (!same) return 1;
    }

    for (const Scenario& s : kScenarios) {
        const std::string base = std::string("GainMap/") + s.name;
        benchmark::RegisterBenchmark((base + "/literal").c_str(), BM_GainMap, s, Form::Literal)
            ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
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
            for (const auto& t : in)
                if (t.first.rfind(base + suffix, 0) == 0) return t.second;
            return 0.0;
        };
        const double literal = find(reporter.times, "/literal"), one = find(reporter.times, "/generator_1_thread"),
                     many = find(reporter.times, "/generator_default_workers");
        const double literalCpu = find(reporter.cpuTimes, "/literal"),
                     oneCpu = find(reporter.cpuTimes, "/generator_1_thread");
        if (literal > 0 && one > 0 && many > 0 && oneCpu > 0)
            std::printf("  %-8s wall: literal %.1f ms, generator 1 thread %.1f ms (x%.2f), default workers %.1f ms "
                        "(x%.2f); cpu, 1 thread: literal %.1f ms, generator %.1f ms (x%.2f)\n",
                        s.name, literal, one, literal / one, many, literal / many, literalCpu, oneCpu,
                        literalCpu / oneCpu);
    }
    if (check)
        for (const Scenario& s : kScenarios) pairedRatio(s, 5);
    benchmark::Shutdown();
    return 0;
}
