#include "soak/SoakCommand.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "android_testing.h"
#include "capture/ScopedProperties.h"
#include "common/HostError.h"
#include "common/Progress.h"
#include "common/TextTable.h"
#include "debug_testing.h"
#include "pluginutils_testing.h"
#include "run/EnginePluginObject.h"
#include "run/PluginLibrary.h"

namespace pelta::host {

namespace fs = std::filesystem;

// The heap is compared as bytes in use, not as memory taken from the system, so fragmentation
// of free space does not count. What may legitimately differ after the warm-up is small and does
// not grow with the number of requests: containers that keep their capacity when cleared (the
// stand-ins' logs and call records reach a new high-water mark when a later request logs a
// little more than any warm-up request did), a dynamic-linker entry or two when a library is
// loaded again at another address, and the allocator's own per-thread caches. A leak of even
// 100 bytes per request shows up as 100 KiB over a thousand requests; the full form runs well
// over that, and the short form is meant to catch larger leaks quickly.
int64_t soakHeapTolerance() { return 64 * 1024; }

namespace {

constexpr int kFailureSamples = 4;
constexpr int kRounds = 3;  // the library is loaded afresh this many times per configuration

// Dumps stay off, but a plugin that writes one anyway writes it into a folder removed at the end.
class TemporaryDumpRoot {
public:
    TemporaryDumpRoot() : mPrevious(pelta::pluginutils::dumpRoot()) {
        std::string pattern = (fs::temp_directory_path() / "pelta-soak-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw HostError("", "", "cannot make a temporary dump folder");
        mPath = pattern;
        pelta::pluginutils::setDumpRoot(mPath);
    }
    ~TemporaryDumpRoot() {
        pelta::pluginutils::setDumpRoot(mPrevious);
        std::error_code ec;
        fs::remove_all(mPath, ec);
    }
    TemporaryDumpRoot(const TemporaryDumpRoot&) = delete;
    TemporaryDumpRoot& operator=(const TemporaryDumpRoot&) = delete;

private:
    std::string mPrevious;
    std::string mPath;
};

// The stand-ins remember what every request logged, dumped and boosted, for tests to read. The
// soak reads nothing of it, so it is dropped after each request: otherwise the records alone
// would look like a leak.
void clearObservations(const SoakPlugin& plugin) {
    pelta::android::clearLog();
    pelta::debug::clearHostLog();
    pelta::debug::clearReports();
    pelta::pluginutils::clearDumps();
    pelta::pluginutils::clearPerfEvents();
    if (plugin.clearObservations) plugin.clearObservations();
}

// A leak made on purpose (--leak-for-test): kept until the final snapshot is taken, then given
// back, so that the process itself ends clean.
class LeakInjector {
public:
    explicit LeakInjector(InjectedLeak kind) : mKind(kind) {}
    ~LeakInjector() { release(); }
    LeakInjector(const LeakInjector&) = delete;
    LeakInjector& operator=(const LeakInjector&) = delete;

    void leakOnce() {
        if (mDone) return;
        mDone = true;
        switch (mKind) {
            case InjectedLeak::None: break;
            case InjectedLeak::Heap:
                mHeap = std::make_unique<char[]>(kHeapBytes);
                std::memset(mHeap.get(), 1, kHeapBytes);  // really in use
                break;
            case InjectedLeak::Fd: mFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); break;
            case InjectedLeak::Thread:
                mThread = std::thread([this] {
                    std::unique_lock<std::mutex> lock(mMutex);
                    mCv.wait(lock, [this] { return mStop; });
                });
                break;
        }
    }
    void release() {
        mHeap.reset();
        if (mFd >= 0) ::close(mFd);
        mFd = -1;
        if (mThread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mStop = true;
            }
            mCv.notify_all();
            mThread.join();
        }
    }

private:
    static constexpr size_t kHeapBytes = 1 << 20;
    InjectedLeak mKind;
    bool mDone = false;
    std::unique_ptr<char[]> mHeap;
    int mFd = -1;
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mStop = false;
    std::thread mThread;
};

struct PhaseCounts {
    int requests = 0;
    int objects = 0;
    int flushes = 0;
    int flushesDuring = 0;
    int failures = 0;
    std::vector<std::string> failureSamples;

    void fail(const std::string& what) {
        ++failures;
        if (static_cast<int>(failureSamples.size()) < kFailureSamples) failureSamples.push_back(what);
    }
};

// Spreads the flushes over the time a request really takes here (sanitizers make it several
// times longer), so that flushes land before, during and after the work. Draws from a generator
// of its own: the delays follow measured times, and must not change the requests a seed gives.
class FlushTiming {
public:
    explicit FlushTiming(uint32_t seed) : mRng(seed) {}

    // Three requests in four get a flush from another thread; the rest end normally.
    std::optional<int> nextDelayUs() {
        if (!std::bernoulli_distribution(0.75)(mRng)) return std::nullopt;
        const double spread = std::max(100.0, mMeanUs * 1.5);
        return std::uniform_int_distribution<int>(0, static_cast<int>(spread))(mRng);
    }
    // Time in processRequest of a request that ran to its end.
    void observe(double us) {
        mMeanUs = mSeen == 0 ? us : mMeanUs * 0.9 + us * 0.1;
        ++mSeen;
    }

private:
    SoakRng mRng;
    double mMeanUs = 0;
    int mSeen = 0;
};

// `count` requests on plugin objects of the loaded library: about half of them one request per
// object (create .. destroy around each), the rest on objects that live for several.
void runRequests(const SoakPlugin& plugin, const PluginLibrary& library, SoakRng& rng, int count,
                 const SoakOptions& options, PhaseCounts& counts, FlushTiming& flushTiming) {
    int left = count;
    while (left > 0) {
        const bool longLived = options.maxObjectRequests >= 2 && std::bernoulli_distribution(0.5)(rng);
        const int forObject =
            longLived ? std::min(left, std::uniform_int_distribution<int>(2, options.maxObjectRequests)(rng)) : 1;
        SoakSession session = plugin.newSession(rng);
        ++counts.objects;
        {
            EnginePluginObject object(library, session.createInfo);
            if (!object.creationProblem().empty()) {
                counts.requests += forObject;
                for (int i = 0; i < forObject; ++i) counts.fail(object.creationProblem());
                left -= forObject;
                clearObservations(plugin);
                continue;
            }
            for (int i = 0; i < forObject; ++i) {
                Capture capture = session.nextRequest(rng, *object.plugin());
                const std::optional<int> flushDelay =
                    plugin.flushWhileRunning ? flushTiming.nextDelayUs() : std::nullopt;
                const RequestOutcome outcome = object.request(capture, flushDelay);
                if (!flushDelay) flushTiming.observe(outcome.processUs);
                ++counts.requests;
                if (outcome.flushed) ++counts.flushes;
                if (outcome.flushedDuring) ++counts.flushesDuring;
                if (!outcome.exception.empty()) {
                    counts.fail(outcome.exception);
                } else if (!outcome.status || *outcome.status != 0) {
                    counts.fail("processRequest returned " + std::to_string(outcome.status.value_or(-1)));
                } else if (session.check) {
                    const std::string problem = session.check(capture);
                    if (!problem.empty()) counts.fail(problem);
                }
                clearObservations(plugin);
            }
            const std::string teardown = object.finish();
            if (!teardown.empty()) counts.fail(teardown);
        }
        clearObservations(plugin);
        left -= forObject;
    }
}

// Loads the library with one configuration's properties, runs `count` requests, unloads it.
void runLoaded(const SoakPlugin& plugin, const PropertyList& configuration, SoakRng& rng, int count,
               const SoakOptions& options, PhaseCounts& counts, FlushTiming& flushTiming) {
    if (count <= 0) return;
    ScopedProperties properties(configuration);
    PluginLibrary library(plugin.library, "", "soak", plugin.name);
    runRequests(plugin, library, rng, count, options, counts, flushTiming);
}

uint32_t nameSeed(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

SoakRow soakOne(const SoakPlugin& plugin, const SoakOptions& options, int idleThreads) {
    SoakRow row;
    row.plugin = plugin.name;
    std::error_code ec;
    if (!fs::exists(resolveLibraryPath(plugin.library, ""), ec)) {
        row.skipped = true;
        return row;
    }
    SoakRng rng(options.seed ^ nameSeed(plugin.name));
    FlushTiming flushTiming(options.seed ^ nameSeed(plugin.name + " flush"));
    const size_t configurations = plugin.configurations.size();

    // Warm-up: the first requests legitimately allocate what lives as long as the process or the
    // library (lookup tables, worker pools, log buffers, the dynamic linker's records, the
    // allocator's arenas for new threads, each container's first capacity). Every configuration
    // and both object lifetimes run here, so the baseline is taken when all of that exists.
    PhaseCounts warmup;
    const int warmupTotal = options.warmup > 0 ? options.warmup : std::max(12, options.requests / 10);
    for (size_t c = 0; c < configurations; ++c)
        runLoaded(plugin, plugin.configurations[c], rng, warmupTotal / static_cast<int>(configurations) + 1, options,
                  warmup, flushTiming);
    row.warmupRequests = warmup.requests;

    // The warm-up's last workers may still be on their way out; a baseline counting them would
    // make the end look as if threads had been closed that nobody owned.
    waitForThreadsToLeave(idleThreads);
    LeakInjector leak(options.leak);
    clearObservations(plugin);
    row.before = takeResourceSnapshot();
    const auto start = std::chrono::steady_clock::now();

    // Measured: the library loaded afresh a few times per configuration, the requests spread
    // evenly over those loads.
    PhaseCounts measured;
    const int loads = kRounds * static_cast<int>(configurations);
    for (int load = 0; load < loads; ++load) {
        const int count = options.requests * (load + 1) / loads - options.requests * load / loads;
        runLoaded(plugin, plugin.configurations[static_cast<size_t>(load) % configurations], rng, count, options,
                  measured, flushTiming);
        if (load == 0) leak.leakOnce();
        if (options.showProgress)
            std::fprintf(stderr, "  .. soak %s: %d/%d requests\n", plugin.name.c_str(), measured.requests,
                         options.requests);
    }

    clearObservations(plugin);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    waitForThreadsToLeave(row.before.threads);
    row.after = takeResourceSnapshot();
    leak.release();

    row.requests = measured.requests;
    row.objects = measured.objects;
    row.flushes = measured.flushes;
    row.flushesDuring = measured.flushesDuring;
    row.failures = measured.failures + warmup.failures;
    row.failureSamples = warmup.failureSamples;
    for (const std::string& s : measured.failureSamples)
        if (static_cast<int>(row.failureSamples.size()) < kFailureSamples) row.failureSamples.push_back(s);
    row.problems = resourceProblems(row.before, row.after, ResourceTolerance{soakHeapTolerance()});
    return row;
}

std::string kib(const std::optional<int64_t>& bytes) {
    return bytes ? std::to_string(*bytes / 1024) + " KiB" : "-";
}

std::string heapChange(const SoakRow& r) {
    if (!r.before.heapBytes || !r.after.heapBytes) return "not measured";
    const int64_t d = *r.after.heapBytes - *r.before.heapBytes;
    return (d >= 0 ? "+" : "") + std::to_string(d) + " B";
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", s);
    return text;
}

void printSoakTable(const std::vector<SoakRow>& rows) {
    std::vector<std::vector<std::string>> cells;
    for (const SoakRow& r : rows) {
        if (r.skipped) {
            cells.push_back({r.plugin, "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "skipped (not built)"});
            continue;
        }
        const bool ok = r.failures == 0 && r.problems.empty();
        cells.push_back({r.plugin, std::to_string(r.requests) + " (+" + std::to_string(r.warmupRequests) + ")",
                         std::to_string(r.objects),
                         std::to_string(r.flushes) + " (" + std::to_string(r.flushesDuring) + " during)",
                         std::to_string(r.failures),
                         seconds(r.seconds), kib(r.before.heapBytes) + " -> " + kib(r.after.heapBytes), heapChange(r),
                         kib(r.before.rssBytes) + " -> " + kib(r.after.rssBytes),
                         std::to_string(r.before.openFds) + " -> " + std::to_string(r.after.openFds),
                         std::to_string(r.before.threads) + " -> " + std::to_string(r.after.threads),
                         ok ? "ok" : "FAIL"});
    }
    printTextTable({"plugin", "requests", "objects", "flushes", "failures", "time", "heap", "heap change", "RSS",
                    "fds", "threads", "result"},
                   cells);
}

}  // namespace

std::vector<SoakRow> runSoak(const std::vector<SoakPlugin>& plugins, const SoakOptions& options) {
    if (options.requests < 1) throw HostError("", "--requests", "must be at least 1");
    std::vector<const SoakPlugin*> chosen;
    for (const SoakPlugin& p : plugins)
        if (options.plugin.empty() || options.plugin == p.name || options.plugin == p.library) chosen.push_back(&p);
    if (chosen.empty()) {
        std::string known;
        for (const SoakPlugin& p : plugins) known += (known.empty() ? "" : ", ") + p.name;
        throw HostError("", "--plugin", "unknown plugin \"" + options.plugin + "\" (known: " + known + ")");
    }
    TemporaryDumpRoot dumpRoot;
    // What the process has when no request is in flight: at first the count before any plugin ran,
    // then what the last plugin left (a sanitizer's runtime starts its own thread on first use).
    int idleThreads = threadCount();
    std::vector<SoakRow> rows;
    for (const SoakPlugin* plugin : chosen) {
        if (options.showProgress)
            std::fprintf(stderr, "  .. soak %s: %d requests after a warm-up\n", plugin->name.c_str(), options.requests);
        rows.push_back(soakOne(*plugin, options, idleThreads));
        if (!rows.back().skipped) idleThreads = std::max(idleThreads, rows.back().after.threads);
    }
    return rows;
}

int soakCommand(const std::vector<SoakPlugin>& plugins, const SoakOptions& options) {
    const std::vector<SoakRow> rows = runSoak(plugins, options);
    printSoakTable(rows);
    std::printf("\nheap: bytes in use (%s), at most %lld KiB growth allowed; fds and threads must come back "
                "exactly; RSS is reported, not checked\n",
                heapSource(), static_cast<long long>(soakHeapTolerance() / 1024));
    bool failed = false;
    for (const SoakRow& r : rows) {
        for (const std::string& p : r.problems) std::printf("%s: %s\n", r.plugin.c_str(), p.c_str());
        for (const std::string& f : r.failureSamples) std::printf("%s: failure: %s\n", r.plugin.c_str(), f.c_str());
        if (r.failures > static_cast<int>(r.failureSamples.size()))
            std::printf("%s: ... %d failures in all\n", r.plugin.c_str(), r.failures);
        failed = failed || r.failures != 0 || !r.problems.empty();
    }
    std::printf("%s\n", failed ? "soak FAILED" : "soak passed");
    return failed ? 1 : 0;
}

}  // namespace pelta::host
