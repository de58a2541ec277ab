/*
 * Walks a result folder depth first and builds the same tree under a new path. linkResultFolder
 * examines the root and hands it to linkTree, which calls itself for each subfolder and
 * linkOrCopyFile for each regular file. The budget is passed by reference, so its entry count runs
 * down across subfolders and across calls that share it. A HostError stops the walk where it
 * stands and leaves what was already made to the caller.
 */
#include "merge/FolderLinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/HostError.h"

namespace pelta::host {

namespace fs = std::filesystem;

namespace {

// Hard links fail across file systems (EXDEV), on one that has none (EPERM, ENOTSUP), past a
// file's link limit (EMLINK) and where the kernel protects links to files of other users (EPERM):
// the bytes are copied then.
bool linkFails(int error) {
    return error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP || error == EOPNOTSUPP;
}

void linkOrCopyFile(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return;
    // Saved at once, since later library calls, such as those building the message, may change
    // errno.
    const int error = errno;
    if (!linkFails(error))
        throw HostError(to.string(), "", std::string("cannot be linked to ") + from.string() + ": " + std::strerror(error));
    // With copy_options::none an existing target is an error, as it is for link, so neither way
    // overwrites a file.
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::none, ec);
    if (ec) throw HostError(to.string(), "", "cannot be copied from " + from.string() + ": " + ec.message());
}

void linkTree(const fs::path& from, mode_t mode, const fs::path& to, unsigned depth, FolderLinkBudget& budget) {
    std::error_code ec;
    // create_directory returns false without an error when the folder is already there. That is
    // refused too, so two trees never mix in one folder.
    if (!fs::create_directory(to, ec) || ec)
        throw HostError(to.string(), "", "cannot be created: " + (ec ? ec.message() : std::string("it exists")));
    // Readable as the shard's folder is (a result folder is 0755, not the umask's choice).
    fs::permissions(to, static_cast<fs::perms>((mode & 0777) | 0700), ec);
    fs::directory_iterator it(from, ec);
    if (ec) throw HostError(from.string(), "", "cannot be listed: " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw HostError(from.string(), "", "cannot be listed: " + ec.message());
        if (budget.entries == 0)
            throw HostError(from.string(), "", "the shard folders hold more files than merge links; not merging");
        // Counted before the entry's kind is known, so folders use up the budget as files do.
        --budget.entries;
        const fs::path source = it->path();
        const fs::path target = to / source.filename();
        // lstat describes a link itself, not its target, so a link to a folder is not walked and
        // falls to the refusal at the end.
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0)
            throw HostError(source.string(), "", std::string("cannot be examined: ") + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) {
            // The result folder itself is depth 0. With a limit of 32, folders 32 levels below it
            // are still made, and one found inside those is refused.
            if (depth >= budget.depth)
                throw HostError(source.string(), "", "lies deeper than any folder pelta-host writes; not merging");
            linkTree(source, st.st_mode, target, depth + 1, budget);
        } else if (S_ISREG(st.st_mode)) {
            linkOrCopyFile(source, target);
        } else {
            throw HostError(source.string(), "",
                            std::string(S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a regular file or folder") +
                                ", which pelta-host never writes into a result folder; not merging");
        }
    }
}

}  // namespace

void linkResultFolder(const std::string& from, const std::string& to, FolderLinkBudget& budget) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        throw HostError(from, "", std::string("cannot be examined: ") + std::strerror(errno));
    // The root gets its own check, because linkTree examines only what it finds inside a folder.
    if (!S_ISDIR(st.st_mode))
        throw HostError(from, "", std::string(S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a folder") +
                                      ", not a result folder pelta-host wrote; not merging");
    linkTree(from, st.st_mode, to, 0, budget);
}

}  // namespace pelta::host
