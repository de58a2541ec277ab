/*
 * Walks a folder tree depth first with a stack of pending folders and gathers the regular files
 * named capture.json. Folders and files are told apart by device and inode rather than by path, so
 * links and loops cannot make one count twice. A folder that cannot be listed adds a warning and
 * the walk goes on. Sorting each listing, and the files at the end, makes the result independent
 * of listing order.
 */
#include "run/CaptureSearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace pelta::host {

namespace fs = std::filesystem;

// An error on opening or on a later step ends the loop; the entries read until then are returned
// with `ec` still set.
std::vector<fs::directory_entry> listFolder(const fs::path& dir, std::error_code& ec) {
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    return entries;
}

namespace {

// A file's or folder's identity, whatever path reaches it.
struct Identity {
    dev_t device;
    ino_t inode;
    // Inode numbers repeat across file systems, so the device has to be part of the order.
    bool operator<(const Identity& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

// stat follows links, so a link and its target get the same identity.
std::optional<Identity> identityOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

}  // namespace

CaptureSearch searchCaptures(const fs::path& root, const FolderLister& list) {
    CaptureSearch found;
    std::set<Identity> searched;
    // The root counts as searched from the start, so a link below it that leads back is not
    // followed.
    if (const std::optional<Identity> id = identityOf(root)) searched.insert(*id);
    std::vector<std::pair<fs::path, Identity>> files;
    std::vector<fs::path> pending = {root};
    while (!pending.empty()) {
        const fs::path dir = pending.back();
        pending.pop_back();
        std::error_code ec;
        std::vector<fs::directory_entry> entries = list(dir, ec);
        if (ec)
            found.warnings.push_back(dir.string() + ": cannot be read (" + ec.message() +
                                     "); captures in it are not run");
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        std::vector<fs::path> folders;
        for (const fs::directory_entry& entry : entries) {
            std::error_code entryEc;
            const fs::file_status own = entry.symlink_status(entryEc);
            const bool link = fs::is_symlink(own);
            if (fs::is_directory(own) || (link && fs::is_directory(fs::status(entry.path(), entryEc)))) {
                const std::optional<Identity> id = identityOf(entry.path());
                if (!id) continue;
                // With a link `a` to its sibling folder `b`, `a` sorts first and claims the
                // identity; `b` is then passed over without a warning, its captures being found
                // under `a`.
                if (!searched.insert(*id).second) {
                    if (link)
                        found.warnings.push_back(entry.path().string() +
                                                 ": leads to a folder already searched; not followed");
                    continue;
                }
                folders.push_back(entry.path());
                continue;
            }
            if (entry.path().filename() != "capture.json") continue;
            const fs::file_status target = fs::status(entry.path(), entryEc);
            if (entryEc) {
                found.warnings.push_back(entry.path().string() + ": cannot be read (" + entryEc.message() +
                                         "); skipped");
            } else if (fs::is_regular_file(target)) {
                if (const std::optional<Identity> id = identityOf(entry.path())) files.push_back({entry.path(), *id});
            }
        }
        // Searched in sorted order: the first folder taken from the stack is the first by name.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) pending.push_back(*it);
    }
    // The walk meets x/capture.json before x/b/capture.json, but path order puts the latter first,
    // so the order of discovery will not do for choosing between duplicates.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::set<Identity> seen;
    for (const auto& [path, id] : files)
        if (seen.insert(id).second) found.files.push_back(path);
    return found;
}

}  // namespace pelta::host
