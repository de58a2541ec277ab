/*
 * Replaces a report page without showing a half-written one under its name. checkReplaceable looks
 * at what stands at the path and, for a regular file, has holdsGeneratorMark search its head for
 * kGeneratorMeta. writeReportFile runs that check, fills a temporary file, runs the check again
 * and renames; a failure after the temporary file is made removes it before the exception goes on
 * to the caller.
 */
#include "report/ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/HostError.h"
#include "report/ReportPage.h"

namespace pelta::host::report {

namespace {

// The generator mark sits in the first lines of every page the report writes.
constexpr size_t kMarkSearchBytes = 1024;

const char* kRemedy = "; report replaces only a report.html it wrote: move this one away or remove it";

bool holdsGeneratorMark(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO and O_NOFOLLOW makes it fail on a link, in
    // case the path changed since lstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    std::string head(kMarkSearchBytes, '\0');
    ssize_t got = -1;
    // fstat asks about the opened descriptor, so the file that is judged is the one that is read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, head.data(), head.size());
    ::close(fd);
    if (got <= 0) return false;
    head.resize(static_cast<size_t>(got));
    return head.find(kGeneratorMeta) != std::string::npos;
}

}  // namespace

void checkReplaceable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw HostError(path, "", std::string("cannot be examined: ") + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) throw HostError(path, "", std::string("is a symbolic link") + kRemedy);
    if (!S_ISREG(st.st_mode)) throw HostError(path, "", std::string("is not a regular file") + kRemedy);
    if (!holdsGeneratorMark(path))
        throw HostError(path, "", std::string("was not written by pelta-host report (it has no generator mark)") + kRemedy);
}

void writeReportFile(const std::string& path, const std::string& page) {
    checkReplaceable(path);
    const std::filesystem::path target(path);
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    std::string temp = (target.parent_path() / ".report.html.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());  // a new name of its own: nothing of the user's is touched
    if (fd < 0) throw HostError(path, "", std::string("cannot be written: ") + std::strerror(errno));
    ::fchmod(fd, 0644);
    size_t done = 0;
    int error = 0;
    while (done < page.size()) {
        const ssize_t wrote = ::write(fd, page.data() + done, page.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in and the loop cannot spin.
            error = wrote < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    // close can report a write error that was held back; an earlier error is kept as the cause.
    if (::close(fd) != 0 && error == 0) error = errno;
    try {
        if (error != 0) throw HostError(path, "", std::string("cannot be written: ") + std::strerror(error));
        checkReplaceable(path);  // the folder is the user's: it may have changed meanwhile
        if (std::rename(temp.c_str(), path.c_str()) != 0)
            throw HostError(path, "", std::string("cannot be replaced: ") + std::strerror(errno));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

}  // namespace pelta::host::report
