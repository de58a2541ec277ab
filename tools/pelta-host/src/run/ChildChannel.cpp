#include "run/ChildChannel.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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

bool readAll(int fd, uint8_t* data, uint64_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size > (1u << 30) ? (1u << 30) : static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

bool FrameWriter::send(FrameType type, const void* data, size_t size) {
    uint8_t header[9];
    header[0] = static_cast<uint8_t>(type);
    const uint64_t length = size;
    std::memcpy(header + 1, &length, sizeof length);
    return writeAll(mFd, header, sizeof header) && writeAll(mFd, static_cast<const uint8_t*>(data), size);
}

bool FrameReader::next(FrameType& type, uint64_t& size) {
    uint8_t header[9];
    if (!readAll(mFd, header, sizeof header)) return false;
    type = static_cast<FrameType>(header[0]);
    std::memcpy(&size, header + 1, sizeof size);
    return true;
}

bool FrameReader::payload(std::string& out, uint64_t size) {
    out.resize(size);
    return readAll(mFd, reinterpret_cast<uint8_t*>(out.data()), size);
}

bool FrameReader::payload(void* out, uint64_t size) { return readAll(mFd, static_cast<uint8_t*>(out), size); }

bool FrameReader::skip(uint64_t size) {
    uint8_t scratch[65536];
    while (size > 0) {
        const uint64_t n = size < sizeof scratch ? size : sizeof scratch;
        if (!readAll(mFd, scratch, n)) return false;
        size -= n;
    }
    return true;
}

}  // namespace pelta::host
