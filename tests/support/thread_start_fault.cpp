/*
 * Replaces pthread_create and pthread_join, counts successful starts and remembers which threads
 * still await a join. failThreadStart arms a countdown that each start lowers; the start that
 * finds it at zero returns an error or throws before a thread exists. Countdown and fault kind are
 * atomics because starts may come from several threads, while the count and the set share the
 * mutex in Started.
 */
#include "thread_start_fault.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace pelta::test {
namespace {

// Thrown for StartFault::NotAnException: deliberately not derived from std::exception.
struct NotAStandardException {
    int code;
};

// Negative means no fault is armed. With 2 armed, successive starts find 2, 1 and 0, so the third
// fails, and later ones find negative values and go through.
std::atomic<int> g_startsBeforeFault{-1};
std::atomic<StartFault> g_fault{StartFault::ErrorCode};

struct Started {
    std::mutex mutex;
    size_t count = 0;
    // Only a successful join removes an entry, so a detached thread stays in the set until the
    // next clear.
    std::set<pthread_t> running;  // started and not joined
};

Started& started() {
    static Started* s = new Started();  // never destroyed: threads may end during exit
    return *s;
}

}  // namespace

const char* expectedText(StartFault fault) {
    switch (fault) {
        case StartFault::ErrorCode: return "Resource temporarily unavailable";
        case StartFault::BadAlloc: return "std::bad_alloc";
        case StartFault::RuntimeError: return "thread start refused for the test";
        case StartFault::NotAnException: return "unknown exception";
    }
    return "?";
}

const char* nameOf(StartFault fault) {
    switch (fault) {
        case StartFault::ErrorCode: return "ErrorCode";
        case StartFault::BadAlloc: return "BadAlloc";
        case StartFault::RuntimeError: return "RuntimeError";
        case StartFault::NotAnException: return "NotAnException";
    }
    return "?";
}

void failThreadStart(int startsBefore, StartFault fault) {
    // The kind is stored before the countdown, so a start that finds the new zero also sees the
    // fault meant for it.
    g_fault = fault;
    g_startsBeforeFault = startsBefore;
}

void clearThreadStartFault() {
    g_startsBeforeFault = -1;
    std::lock_guard<std::mutex> l(started().mutex);
    started().count = 0;
    started().running.clear();
}

bool threadStartFaultReachesStdThread() {
    failThreadStart(0, StartFault::ErrorCode);
    bool failed = false;
    try {
        std::thread thread([] {});
        // Reached when the armed start did not fail; a std::thread destroyed while joinable would
        // terminate the process.
        thread.join();
    } catch (const std::system_error&) {
        failed = true;
    }
    // Needed on both paths: if the replacement was bypassed, the countdown is still at zero and
    // would hit a later start.
    clearThreadStartFault();
    return failed;
}

size_t threadsStarted() {
    std::lock_guard<std::mutex> l(started().mutex);
    return started().count;
}

size_t threadsNotJoined() {
    std::lock_guard<std::mutex> l(started().mutex);
    return started().running.size();
}

}  // namespace pelta::test

using pelta::test::StartFault;

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT skips this definition; an ordinary lookup could find it again and recurse.
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    // fetch_sub returns the value before the subtraction, so of several simultaneous starts just
    // one can see zero.
    if (pelta::test::g_startsBeforeFault.fetch_sub(1) == 0) {
        switch (pelta::test::g_fault.load()) {
            case StartFault::ErrorCode: return EAGAIN;
            case StartFault::BadAlloc: throw std::bad_alloc();
            case StartFault::RuntimeError:
                throw std::runtime_error(pelta::test::expectedText(StartFault::RuntimeError));
            case StartFault::NotAnException: throw pelta::test::NotAStandardException{7};
        }
    }
    const int result = next(thread, attr, start, arg);
    if (result == 0) {
        std::lock_guard<std::mutex> l(pelta::test::started().mutex);
        ++pelta::test::started().count;
        pelta::test::started().running.insert(*thread);
    }
    return result;
}

extern "C" int pthread_join(pthread_t thread, void** value) {
    using Join = int (*)(pthread_t, void**);
    static const auto next = reinterpret_cast<Join>(dlsym(RTLD_NEXT, "pthread_join"));
    const int result = next(thread, value);
    // A failed join leaves the thread listed as not joined.
    if (result == 0) {
        std::lock_guard<std::mutex> l(pelta::test::started().mutex);
        pelta::test::started().running.erase(thread);
    }
    return result;
}
