/*
 * Moves text through a pipe with plain system calls, retrying those a signal interrupts; the
 * reader polls before it reads, so a silent writer cannot hold it past the deadline.
 */
#include "discovery/ChildPipe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace pelta::host {

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A short write resumes from here.
        done += static_cast<size_t>(n);
    }
}

std::string readAllUntil(int fd, std::chrono::steady_clock::time_point deadline, bool& timedOut) {
    std::string text;
    char chunk[4096];
    timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        // The wait is recomputed each round, so slow trickles cannot extend the deadline; a
        // negative value would make poll wait forever.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            timedOut = true;
            return text;
        }
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        // End of file and read errors both end the text without setting `timedOut`.
        if (n <= 0) return text;
        text.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace pelta::host
