#include "run/LargePages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

// x86-64 only: a program built for another processor runs here under emulation (the tests' qemu),
// where starting it again is the emulator's business. Sanitizer runtimes have their own malloc.
#if defined(__GLIBC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define PELTA_LARGE_PAGES 1
#endif

namespace pelta::host {

#ifdef PELTA_LARGE_PAGES

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb";
// Blocks up to 32 MB (the most glibc takes here) from the heap, and a heap that is not given back
// to the system as blocks are freed: the next block of a run (a decoded picture after a coded one,
// say) reuses memory already backed instead of a fresh mapping, zeroed and faulted in again.
constexpr const char* kKeepFreedBlocks = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824";

// "always [madvise] never": huge pages only where asked for. With "always" malloc's blocks get
// them anyway, with "never" nothing does.
bool kernelGivesHugePagesOnRequest() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(in, line) && line.find("[madvise]") != std::string::npos;
}

}  // namespace

void preferLargePages(char** argv) {
    const char* current = std::getenv(kTunables);
    const std::string tunables = current != nullptr ? current : "";
    // Chosen by the user already, or this is the program started again (the setting stays in the
    // environment either way, so this happens at most once).
    if (tunables.find(kHugePages) != std::string::npos || !kernelGivesHugePagesOnRequest()) return;
    const std::string wanted = (tunables.empty() ? "" : tunables + ":") + kHugePages + "=1:" + kKeepFreedBlocks;
    // The program's own path rather than /proc/self/exe, whose name the process would take.
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    self[length] = '\0';
    if (::setenv(kTunables, wanted.c_str(), 1) != 0) return;
    ::execv(self, argv);
    // Still here: it could not be started again. Go on as before, with the environment as it was.
    if (current != nullptr)
        ::setenv(kTunables, tunables.c_str(), 1);
    else
        ::unsetenv(kTunables);
}

#else

void preferLargePages(char**) {}

#endif

}  // namespace pelta::host
