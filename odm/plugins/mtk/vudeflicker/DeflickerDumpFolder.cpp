#include "DeflickerDumpFolder.h"

#include <sys/stat.h>

#include <cerrno>

namespace vualgo2::deflicker {

namespace {

// errno of the failure, 0 when `dir` exists (or was made) as a directory.
int makeOneFolder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) == 0) return 0;
    const int error = errno;
    if (error != EEXIST) return error;
    // A file under that name would swallow every dump meant for the folder.
    struct stat info {};
    if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    return ENOTDIR;
}

}  // namespace

int makeFolderBelow(const std::string& root, const std::string& relative) {
    // Every level, not just the last: in a fresh dump root none of them exists yet, and a dump
    // that found its folder missing would land in the fallback folder instead.
    std::string path = root;
    if (!path.empty() && path.back() != '/') path += '/';
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) {
            path.append(relative, start, end - start);
            path += '/';
            if (const int error = makeOneFolder(path)) return error;
        }
        start = end + 1;
    }
    return 0;
}

}  // namespace vualgo2::deflicker
