// Makes one thread start of the process go wrong, for the tests of what a plugin does when a
// worker cannot be started. std::thread starts its thread through pthread_create after it has
// allocated the thread's state; whatever leaves pthread_create leaves the std::thread constructor
// the same way a failed allocation of that state would (the state is freed on the way out). So a
// replaced pthread_create can stand for every way a start fails: an error code (std::system_error),
// or a thrown std::bad_alloc, another standard exception or something that is no std::exception.
//
// An executable that links this has pthread_create and pthread_join replaced for the whole
// process, so it holds only the suites that need it. The replacements call on to the next
// definition (the C library's, or the sanitizer runtime's, which then see every thread as usual).
#pragma once

#include <cstddef>
#include <ostream>

namespace pelta::test {

enum class StartFault {
    ErrorCode,       // pthread_create returns EAGAIN: std::system_error
    BadAlloc,        // std::bad_alloc, as when the thread's state cannot be allocated
    RuntimeError,    // another standard exception
    NotAnException,  // a thrown value of no standard exception type
};

// The text the plugin's log line is expected to carry for the fault.
const char* expectedText(StartFault fault);
const char* nameOf(StartFault fault);
inline void PrintTo(StartFault fault, std::ostream* os) { *os << nameOf(fault); }

// The start `startsBefore` starts from now (0: the next one) fails with `fault`; the others go
// through.
void failThreadStart(int startsBefore, StartFault fault);
// No start fails.
void clearThreadStartFault();

// Whether the replacement is the pthread_create that std::thread reaches: a build that links its
// sanitizer runtime statically, for one, keeps its own. Tests skip, saying so, when it is not.
// Leaves no fault armed.
bool threadStartFaultReachesStdThread();
constexpr const char* kNoThreadStartFault =
    "pthread_create cannot be replaced in this build: no thread start can be made to fail";

// Threads started since the last call of clearThreadStartFault, and those of them not joined yet.
size_t threadsStarted();
size_t threadsNotJoined();

}  // namespace pelta::test
