/*
 * Moves frames over a file descriptor: a nine-byte header (type, then length), then the payload.
 * The writer sends both parts whole, and the reader must take or skip exactly the announced
 * payload before asking for the next header, or payload bytes would be read as one. Reads can wait
 * on the interrupt descriptor as well as the pipe, so a silent child cannot hold up a stop.
 */
#include "run/ChildChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/Interrupt.h"

namespace pelta::host {

namespace {

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Waits until `fd` can be read; false when SIGINT or SIGTERM came first (with the handlers
// installed), so that the parent stops the child instead of waiting for it.
bool readableUnlessInterrupted(int fd, bool stopOnInterrupt) {
    const int wake = interruptWakeFd();
    if (!stopOnInterrupt || wake < 0) return true;
    for (;;) {
        if (interruptSignal() != 0) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        // After EINTR the zeroed revents send the loop round again to look at the signal.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return true;  // the read reports the trouble
        // Checked before the pipe's own state, so a signal wins even when data is waiting. A
        // hang-up also sets revents, and the read then finds the end.
        if (interruptSignal() != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

// False may leave `data` partly filled. A size of 0 succeeds without touching the descriptor.
bool readAll(int fd, uint8_t* data, uint64_t size, bool stopOnInterrupt) {
    while (size > 0) {
        if (!readableUnlessInterrupted(fd, stopOnInterrupt)) return false;
        const ssize_t n = ::read(fd, data, size > (1u << 30) ? (1u << 30) : static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

// The length is in the machine's own byte order, which both ends share: 300 goes out as 2C 01 and
// six zero bytes on a little-endian one. Header and payload are separate writes, so threads
// sharing a writer must hold a lock around the call.
bool FrameWriter::send(FrameType type, const void* data, size_t size) {
    uint8_t header[9];
    header[0] = static_cast<uint8_t>(type);
    const uint64_t length = size;
    std::memcpy(header + 1, &length, sizeof length);
    return writeAll(mFd, header, sizeof header) && writeAll(mFd, static_cast<const uint8_t*>(data), size);
}

bool FrameWriter::sendPages(FrameType type, const void* data, size_t size) {
    uint8_t header[9];
    header[0] = static_cast<uint8_t>(type);
    const uint64_t length = size;
    std::memcpy(header + 1, &length, sizeof length);
    if (!writeAll(mFd, header, sizeof header)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        iovec piece{const_cast<uint8_t*>(bytes), size};
        const ssize_t n = ::vmsplice(mFd, &piece, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // not a pipe, or a kernel or emulator without vmsplice: write the rest
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    // `bytes` and `size` have moved past what the pipe took, so only the remainder is written;
    // after a full splice this writes nothing and returns true.
    return writeAll(mFd, bytes, size);
}

bool FrameReader::next(FrameType& type, uint64_t& size) {
    uint8_t header[9];
    if (!readAll(mFd, header, sizeof header, mStopOnInterrupt)) return false;
    type = static_cast<FrameType>(header[0]);
    std::memcpy(&size, header + 1, sizeof size);
    return true;
}

bool FrameReader::payload(std::string& out, uint64_t size) {
    out.resize(size);
    return readAll(mFd, reinterpret_cast<uint8_t*>(out.data()), size, mStopOnInterrupt);
}

bool FrameReader::payload(void* out, uint64_t size) {
    return readAll(mFd, static_cast<uint8_t*>(out), size, mStopOnInterrupt);
}

// Reads and discards in pieces, as a pipe cannot seek: 150000 bytes go as 65536, 65536 and 18928.
bool FrameReader::skip(uint64_t size) {
    uint8_t scratch[65536];
    while (size > 0) {
        const uint64_t n = size < sizeof scratch ? size : sizeof scratch;
        if (!readAll(mFd, scratch, n, mStopOnInterrupt)) return false;
        size -= n;
    }
    return true;
}

}  // namespace pelta::host
