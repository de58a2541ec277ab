#include "run/CaptureSearch.h"

#include <algorithm>

namespace pelta::host {

namespace fs = std::filesystem;

std::vector<fs::directory_entry> listFolder(const fs::path& dir, std::error_code& ec) {
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    return entries;
}

CaptureSearch searchCaptures(const fs::path& root, const FolderLister& list) {
    CaptureSearch found;
    std::vector<fs::path> pending = {root};
    while (!pending.empty()) {
        const fs::path dir = pending.back();
        pending.pop_back();
        std::error_code ec;
        const std::vector<fs::directory_entry> entries = list(dir, ec);
        if (ec)
            found.warnings.push_back(dir.string() + ": cannot be read (" + ec.message() +
                                     "); captures in it are not run");
        for (const fs::directory_entry& entry : entries) {
            std::error_code entryEc;
            const fs::file_status own = entry.symlink_status(entryEc);
            if (fs::is_directory(own)) {
                pending.push_back(entry.path());
                continue;
            }
            if (entry.path().filename() != "capture.json") continue;
            const fs::file_status target = fs::status(entry.path(), entryEc);
            if (entryEc)
                found.warnings.push_back(entry.path().string() + ": cannot be read (" + entryEc.message() +
                                         "); skipped");
            else if (fs::is_regular_file(target))
                found.files.push_back(entry.path());
        }
    }
    std::sort(found.files.begin(), found.files.end());
    return found;
}

}  // namespace pelta::host
