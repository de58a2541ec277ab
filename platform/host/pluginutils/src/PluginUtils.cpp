#include "PluginUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "pluginutils_testing.h"

namespace {

struct DumpState {
    std::mutex mutex;
    std::string root;
    std::vector<pelta::pluginutils::DumpRecord> records;
};

DumpState& state() {
    // The initialiser runs once, on first use, so a later change of the environment variable has
    // no effect; setDumpRoot is the way to move the root after that. If the working directory
    // cannot be read, the default becomes relative to ".".
    static DumpState* s = [] {
        auto* created = new DumpState();  // never destroyed: dumps may be written at exit
        const char* env = std::getenv("PELTA_DUMP_ROOT");
        if (env != nullptr && *env != '\0') {
            created->root = env;
        } else {
            char cwd[4096];
            created->root = std::string(getcwd(cwd, sizeof(cwd)) ? cwd : ".") + "/pelta-dump";
        }
        while (created->root.size() > 1 && created->root.back() == '/') created->root.pop_back();
        return created;
    }();
    return *s;
}

// Compares whole components between slashes: "a/../b" is refused, while "a..b" passes because no
// component equals "..".
bool hasParentComponent(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool makeParents(const std::string& path) {
    // Only the parts that end before a slash are created, so the last component is left for the
    // file: "/r/a/b.raw" makes "/r" and "/r/a". The search starts at 1 to skip a leading slash,
    // and a directory that already exists counts as success.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Where a dump name lands: always below the root.
std::string resolve(const std::string& root, const std::string& name) {
    // With root "/d", both "/x" and "x" give "/d/x". A name built from getDumpPath already starts
    // with "/d/" and must not get the root twice.
    const std::string prefix = root + "/";
    if (name.compare(0, prefix.size(), prefix) == 0) return name;  // already under the root
    if (!name.empty() && name[0] == '/') return root + name;
    return prefix + name;
}

// Opens `relative` (a path below the root) for writing without following a symbolic link at
// any step below the root: a link planted in a shared dump root (to a file or a folder elsewhere)
// makes the dump fail instead of writing through it. A file with other hard links is refused
// too, for the same reason. The root itself is the user's choice and may be a link. -1 when
// refused or failed.
int openBelowRoot(const std::string& root, const std::string& relative) {
    if (!makeParents(root + "/")) return -1;
    int dir = ::open(root.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    if (dir < 0) return -1;
    std::vector<std::string> parts;
    for (size_t start = 0; start <= relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty()) {
        ::close(dir);
        return -1;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (::mkdirat(dir, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            ::close(dir);
            return -1;
        }
        const int next = ::openat(dir, parts[i].c_str(), O_DIRECTORY | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (next < 0) return -1;
        dir = next;
    }
    const int fd = ::openat(dir, parts.back().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    ::close(dir);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int writeDump(const char* name, vualgo2::VuImageBuffer* buf) {
    using namespace pelta::pluginutils;
    DumpRecord record;
    record.name = name != nullptr ? name : "";
    DumpState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (name == nullptr || buf == nullptr || *name == '\0' || hasParentComponent(record.name)) {
        s.records.push_back(record);
        return -EINVAL;
    }
    record.path = resolve(s.root, record.name);
    int result = -EIO;
    const int fd = openBelowRoot(s.root, record.path.substr(s.root.size() + 1));
    if (fd >= 0) {
        if (FILE* f = ::fdopen(fd, "wb")) {
            size_t budget = buf->bufferSize != 0 ? buf->bufferSize : SIZE_MAX;
            int planes = planeCount(buf->format);
            if (planes == 0) planes = static_cast<int>(buf->numberOfPlanes);
            bool ok = true;
            for (int i = 0; i < planes && i < 3 && i < static_cast<int>(buf->numberOfPlanes); ++i) {
                if (buf->plane[i] == nullptr) continue;
                size_t rows = planeRows(buf->format, buf->scanline ? buf->scanline : buf->height, i);
                size_t bytes = static_cast<size_t>(buf->stride) * rows;
                if (bytes > budget) bytes = budget;
                ok = ok && std::fwrite(buf->plane[i], 1, bytes, f) == bytes;
                record.bytes += bytes;
                budget -= bytes;
            }
            ok = (std::fclose(f) == 0) && ok;
            if (ok) result = 0;
        } else {
            ::close(fd);
        }
    }
    record.written = result == 0;
    s.records.push_back(record);
    return result;
}

}  // namespace

namespace vualgo2 {

int PluginUtils::dumpToFile(const char* name, VuImageBuffer* buf) { return writeDump(name, buf); }

int PluginUtils::vuDumpBuffer(VuImageBuffer* buf, const char* name) { return writeDump(name, buf); }

std::string PluginUtils::getDumpPath() {
    DumpState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The trailing slash makes makeParents create the root itself as well. The path is returned
    // whether or not that worked.
    makeParents(s.root + "/");
    return s.root + "/";
}

double PluginUtils::nowMSec() {
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set, so use the differences between
    // readings, not a reading as a time of day.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vualgo2

namespace pelta::pluginutils {

int planeCount(uint32_t format) {
    switch (format) {
        case vualgo2::kFormatRaw16:
        case vualgo2::kFormatBlob:
        case vualgo2::kFormatY8:
            return 1;
        case vualgo2::kFormatNv21:
        case vualgo2::kFormatYuv420:
        case vualgo2::kFormatP010:
            return 2;
        default:
            return 0;
    }
}

size_t planeRows(uint32_t format, uint32_t scanline, int plane) {
    if (plane == 0) return scanline;
    if (plane == 1 && planeCount(format) == 2) return (static_cast<size_t>(scanline) + 1) / 2;
    return 0;
}

size_t layoutBytes(uint32_t format, uint32_t stride, uint32_t scanline) {
    size_t total = 0;
    // With stride 100 and scanline 5, a two-plane format needs 100 x 5 + 100 x 3 = 800 bytes; an
    // unknown format gives 0. The cast widens the product so that large frames do not wrap at 32
    // bits on 64-bit hosts.
    for (int i = 0; i < planeCount(format); ++i) total += static_cast<size_t>(stride) * planeRows(format, scanline, i);
    return total;
}

void setDumpRoot(const std::string& root) {
    DumpState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Applies to later dumps; paths already recorded stay as they were. Trailing slashes go
    // because resolve adds its own, but a lone "/" is kept.
    s.root = root;
    while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
}

std::string dumpRoot() {
    DumpState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.root;
}

std::vector<DumpRecord> dumps() {
    DumpState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

void clearDumps() {
    DumpState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.clear();
}

}  // namespace pelta::pluginutils
