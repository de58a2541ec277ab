// Framed messages over a pipe from the plugin's child process to pelta-host: one type byte, a
// 64-bit length, the payload. Large payloads (image buffers) go in one frame, their pages handed
// to the pipe rather than copied into it (sendPages); the reader takes them straight into their
// destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelta::host {

enum class FrameType : uint8_t {
    Call = 'C',     // name of the plugin call about to be made
    Log = 'L',      // one Android log line, as it is logged
    Error = 'E',    // a HostError (JSON: file, field, message): the run could not start
    Folder = 'F',   // path of the temporary result folder the child made
    Record = 'R',   // the run record (JSON)
    Memory = 'B',   // one image's bytes after the request, in capture order, when they may have changed
    Unchanged = 'U',// ... or word that an image that existed before the request kept its bytes
    Metadata = 'M', // that image's metadata and physical metadata (JSON array of two)
    Done = 'D',     // everything was sent
};

class FrameWriter {
public:
    explicit FrameWriter(int fd) : mFd(fd) {}
    // False when the reader has gone; writes are whole (short writes and EINTR are retried).
    bool send(FrameType type, const void* data, size_t size);
    bool send(FrameType type, const std::string& text) { return send(type, text.data(), text.size()); }
    // The same for a large payload whose memory stays as it is until the process ends: its pages
    // are lent to the pipe (vmsplice) instead of being copied into it, so the reader's copy is
    // the only one. Falls back to writing where the pipe will not take them.
    bool sendPages(FrameType type, const void* data, size_t size);

private:
    int mFd;
};

class FrameReader {
public:
    // `stopOnInterrupt`: a read ends (false) once SIGINT or SIGTERM came, when pelta-host's
    // handlers are installed (common/Interrupt.h).
    explicit FrameReader(int fd, bool stopOnInterrupt = true) : mFd(fd), mStopOnInterrupt(stopOnInterrupt) {}
    // The next frame's header; false at the end of the stream (or a cut-off frame).
    bool next(FrameType& type, uint64_t& size);
    // The payload of the frame just announced, into `out` (resized) or a caller's buffer of
    // exactly that size.
    bool payload(std::string& out, uint64_t size);
    bool payload(void* out, uint64_t size);
    // Skips the payload of the frame just announced.
    bool skip(uint64_t size);

private:
    int mFd;
    bool mStopOnInterrupt;
};

}  // namespace pelta::host
