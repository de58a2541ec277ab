#include "results/OutputFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/HostError.h"

namespace pelta::host {

namespace fs = std::filesystem;

void checkOutputTarget(const std::string& dir, FolderKind kind) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(dir, ec);
    if (!fs::exists(status)) return;
    if (!fs::is_directory(status)) throw HostError(dir, "", "exists and is not a folder; not replacing it");
    // Only an earlier result (or an empty folder) is replaced: "--out ." must never wipe the
    // folder a user works in.
    if (!fs::is_empty(dir, ec) && !fs::exists(fs::path(dir) / kind.marker, ec))
        throw HostError(dir, "", std::string("exists and is not a pelta-host ") + kind.name +
                                     " folder; not replacing it");
}

namespace {

std::string absoluteFolderPath(const std::string& dir) {
    std::string path = fs::absolute(dir).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

OutputFolder::OutputFolder(std::string finalDir, FolderKind kind)
    : mFinal(absoluteFolderPath(finalDir)), mKind(kind) {
    checkOutputTarget(mFinal, mKind);
    std::error_code ec;
    fs::create_directories(fs::path(mFinal).parent_path(), ec);
    if (ec) throw HostError(fs::path(mFinal).parent_path().string(), "", "cannot be created: " + ec.message());
    // Same parent, so the final rename stays on one file system.
    std::string pattern = mFinal + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw HostError(mFinal, "", std::string("cannot create a temporary folder beside it: ") + std::strerror(errno));
    mTemp = buffer.data();
    // mkdtemp makes the folder private; a result folder is read like any other output.
    fs::permissions(mTemp,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
}

OutputFolder::OutputFolder(Adopt, std::string temp, std::string finalDir, FolderKind kind)
    : mFinal(absoluteFolderPath(finalDir)), mTemp(std::move(temp)), mKind(kind) {}

OutputFolder::~OutputFolder() {
    if (mCommitted) return;
    std::error_code ec;
    fs::remove_all(mTemp, ec);
}

void OutputFolder::commit() {
    std::error_code ec;
    std::string old;
    if (fs::exists(fs::symlink_status(mFinal, ec))) {
        checkOutputTarget(mFinal, mKind);
        old = mTemp + ".old";
        fs::rename(mFinal, old, ec);
        if (ec) throw HostError(mFinal, "", "cannot move the earlier result aside: " + ec.message());
    }
    fs::rename(mTemp, mFinal, ec);
    if (ec) {
        std::error_code ignored;
        if (!old.empty()) fs::rename(old, mFinal, ignored);
        throw HostError(mFinal, "", "cannot move the result into place: " + ec.message());
    }
    mCommitted = true;
    if (!old.empty()) fs::remove_all(old, ec);
}

CreatedAncestors::CreatedAncestors(const std::string& outDir) {
    std::error_code ec;
    for (fs::path p = fs::absolute(outDir).lexically_normal().parent_path(); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
        mMissing.push_back(p.string());
        if (p == p.root_path()) break;
    }
}

CreatedAncestors::~CreatedAncestors() {
    if (mKeep) return;
    std::error_code ec;
    for (const std::string& p : mMissing) fs::remove(p, ec);  // only if empty
}

}  // namespace pelta::host
