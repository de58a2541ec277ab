#include "soak/ProcessResources.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// The sanitizers replace malloc: mallinfo2 then describes an allocator nobody uses, but their own
// allocator reports the bytes it has handed out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PELTA_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PELTA_SANITIZER_HEAP 1
#endif
#endif

#ifdef PELTA_SANITIZER_HEAP
// From the sanitizer runtime (declared here: GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace pelta::host {

namespace {

// Entries of a /proc folder, not counting "." and "..", nor the descriptor reading it.
int countEntries(const char* path) {
    DIR* dir = opendir(path);
    if (dir == nullptr) return -1;
    const int own = dirfd(dir);
    const std::string ownName = std::to_string(own);
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name == ownName && std::string(path) == "/proc/self/fd") continue;
        ++count;
    }
    closedir(dir);
    return count;
}

int64_t residentBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%lld %lld", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace

const char* heapSource() {
#ifdef PELTA_SANITIZER_HEAP
    return "sanitizer allocator";
#else
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr(tunables, "glibc.malloc.tcache_count=0") != nullptr
               ? "mallinfo2, thread cache off"
               : "mallinfo2";
#endif
}

void restartWithExactHeapCounting(char** argv) {
#ifdef PELTA_SANITIZER_HEAP
    (void)argv;  // the sanitizer's own count has no such cache
#else
    constexpr const char* kNoCache = "glibc.malloc.tcache_count=0";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, kNoCache) != nullptr) return;  // already restarted
    const std::string value = tunables != nullptr && *tunables != '\0' ? std::string(tunables) + ":" + kNoCache : kNoCache;
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not an error (under user-mode emulation, say, the binary cannot be started directly): the
    // run goes on, and the note under the table names "mallinfo2" alone as the heap source.
#endif
}

ResourceSnapshot takeResourceSnapshot() {
    ResourceSnapshot s;
#ifdef PELTA_SANITIZER_HEAP
    s.heapBytes = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // In use: small chunks of every arena plus the chunks that have their own mapping.
    const struct mallinfo2 info = mallinfo2();
    s.heapBytes = static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
    s.rssBytes = residentBytes();
    s.openFds = countEntries("/proc/self/fd");
    s.threads = threadCount();
    return s;
}

int threadCount() { return countEntries("/proc/self/task"); }

void waitForThreadsToLeave(int threads, int patienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (threadCount() > threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<std::string> resourceProblems(const ResourceSnapshot& before, const ResourceSnapshot& after,
                                          const ResourceTolerance& tolerance) {
    std::vector<std::string> problems;
    if (before.heapBytes && after.heapBytes) {
        const int64_t growth = *after.heapBytes - *before.heapBytes;
        if (growth > tolerance.heapBytes)
            problems.push_back("heap grew by " + std::to_string(growth) + " bytes, more than the " +
                               std::to_string(tolerance.heapBytes) + " allowed");
    }
    if (after.openFds != before.openFds)
        problems.push_back("open file descriptors " + std::to_string(before.openFds) + " -> " +
                           std::to_string(after.openFds));
    if (after.threads != before.threads)
        problems.push_back("threads " + std::to_string(before.threads) + " -> " + std::to_string(after.threads));
    return problems;
}

}  // namespace pelta::host
