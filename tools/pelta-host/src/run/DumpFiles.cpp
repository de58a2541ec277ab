/*
 * Finds the files below a folder that are new enough to belong to a run and adds them to dump
 * records already held, recognising a file by its resolved path so that one already recorded is
 * not listed twice.
 */
#include "run/DumpFiles.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace pelta::host {

namespace fs = std::filesystem;

std::vector<pelta::pluginutils::DumpRecord> dumpFilesSince(const std::string& root, fs::file_time_type since) {
    std::vector<pelta::pluginutils::DumpRecord> found;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return found;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        // A file whose time cannot be read is skipped; errors about a single file go to fileEc, so
        // one that vanishes during the walk does not end the loop as an error in ec does.
        if (!it->is_regular_file(fileEc) || it->last_write_time(fileEc) < since || fileEc) continue;
        pelta::pluginutils::DumpRecord record;
        record.name = fs::relative(it->path(), root, fileEc).string();
        record.path = it->path().string();
        record.bytes = static_cast<size_t>(it->file_size(fileEc));
        record.written = !fileEc;
        found.push_back(std::move(record));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return found;
}

void mergeDumpFiles(std::vector<pelta::pluginutils::DumpRecord>& records,
                    const std::vector<pelta::pluginutils::DumpRecord>& found) {
    auto key = [](const std::string& path) {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(path, ec);
        return ec ? fs::path(path).lexically_normal().string() : canonical.string();
    };
    std::set<std::string> known;
    for (const auto& r : records)
        if (!r.path.empty()) known.insert(key(r.path));
    // insert reports false for a key already present, so a file spelled a/./b in one place and a/b
    // in another is listed once.
    for (const auto& f : found)
        if (known.insert(key(f.path)).second) records.push_back(f);
}

}  // namespace pelta::host
