#include "common/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelta::host {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor() {
        if (mFd >= 0) ::close(mFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return mFd; }

private:
    int mFd;
};

}  // namespace

std::optional<std::string> readRegularFile(const std::string& path, const RegularFileLimits& limits,
                                           std::string& problem, FileProblem* kind) {
    FileProblem ignored = FileProblem::None;
    FileProblem& found = kind != nullptr ? *kind : ignored;
    found = FileProblem::None;
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer; the type is
    // then checked on the open descriptor, so a file swapped after a check cannot slip through.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        found = errno == ENOENT ? FileProblem::Missing : FileProblem::Unreadable;
        problem = errno == ENOENT ? "does not exist" : std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        found = FileProblem::Unreadable;
        problem = std::string("cannot be examined: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        found = FileProblem::NotRegular;
        problem = "is not a regular file";
        return std::nullopt;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (limits.exactBytes && size != *limits.exactBytes) {
        found = FileProblem::Size;
        problem = "is " + std::to_string(size) + " bytes, expected " + std::to_string(*limits.exactBytes);
        return std::nullopt;
    }
    if (size > limits.maxBytes) {
        found = FileProblem::Size;
        problem = "is " + std::to_string(size) + " bytes, more than the " + std::to_string(limits.maxBytes) +
                  " read";
        return std::nullopt;
    }
    std::string bytes;
    if (!limits.read) return bytes;
    bytes.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            found = FileProblem::Unreadable;
            problem = got == 0 ? "became shorter while it was read" : std::string("cannot be read: ") + std::strerror(errno);
            return std::nullopt;
        }
        done += static_cast<size_t>(got);
    }
    return bytes;
}

}  // namespace pelta::host
