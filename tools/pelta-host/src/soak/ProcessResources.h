// What a long-running process must give back: heap in use, open file descriptors and threads
// (plus the resident set, reported for a person to judge). Read from the allocator and /proc, so
// that a soak run can tell whether the plugins it drives leak.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelta::host {

struct ResourceSnapshot {
    std::optional<int64_t> heapBytes;  // bytes the allocator has handed out and not taken back
    int64_t rssBytes = 0;              // resident set (report only: page caches make it noisy)
    int openFds = 0;
    int threads = 0;
};

// Where heapBytes comes from in this build: "mallinfo2", or "sanitizer allocator" when a sanitizer
// has replaced malloc (mallinfo2 would then describe an allocator nobody uses).
const char* heapSource();

ResourceSnapshot takeResourceSnapshot();

// Threads (tasks) of this process right now.
int threadCount();

// Waits (up to `patience` milliseconds) until the process has at most `threads` threads. A joined
// thread's task can outlive the join by a moment (under user-mode emulation by much longer): the
// join returns when the thread clears its id, before the task itself has gone.
void waitForThreadsToLeave(int threads, int patienceMs = 2000);

// glibc keeps recently freed small chunks in per-thread caches that mallinfo2 counts as in use,
// so the heap figure would drift with whichever sizes happen to sit in the cache. With mallinfo2
// as the source this restarts the process (same arguments) with that cache switched off, once;
// returns only when no restart is needed or it failed (then the figure includes the cache).
void restartWithExactHeapCounting(char** argv);

// Heap growth accepted between two snapshots. File descriptors and threads have none.
struct ResourceTolerance {
    int64_t heapBytes = 0;
};

// One line per resource that did not come back: empty when `after` is within the tolerance of
// `before`. A heap that shrank, fewer fds or fewer threads are not leaks, but fewer fds or
// threads still mean something closed what it did not own: reported as well.
std::vector<std::string> resourceProblems(const ResourceSnapshot& before, const ResourceSnapshot& after,
                                          const ResourceTolerance& tolerance);

}  // namespace pelta::host
