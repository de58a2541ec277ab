/*
 * Builds a result folder under a temporary name beside its final place and renames it there on
 * commit, so a run that fails earlier leaves the previous result as it was. The constructor checks
 * the target, makes the temporary folder and marks it; commit checks an existing target again and
 * swaps the two; the destructor removes what was not committed. The marker decides whether a
 * non-empty folder may be replaced. The host and process id in the temporary name let the sweep
 * recognise abandoned folders, so setTemporaryFolderOwner must be called before the folder is
 * made.
 */
#include "results/OutputFolder.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "android_testing.h"
#include "common/HostError.h"
#include "common/Interrupt.h"

namespace pelta::host {

namespace fs = std::filesystem;

namespace {

std::string absoluteFolderPath(const std::string& dir) {
    // lexically_normal keeps a trailing slash. With "out/" left as it is, parent_path() would give
    // the folder itself and the temporary name would land inside it, not beside it.
    std::string path = fs::absolute(dir).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The path with every symbolic link and ".." resolved as far as it exists.
fs::path canonicalPath(const std::string& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(path), ec);
    // When links cannot be resolved, the path is still made absolute and freed of "." and ".." so
    // that within() has something comparable.
    return ec ? fs::absolute(path).lexically_normal() : canonical;
}

// `inner` is `outer` or lies below it.
bool within(const fs::path& inner, const fs::path& outer) {
    // Walks both paths part by part, so /a/bc is not within /a/b. If outer runs out first, or both
    // end together, the answer is true.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
        ++i;
    }
    return true;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

constexpr const char* kWhatToDo = "remove it yourself or choose another --out";

// The process that owns the temporary folders this process makes: this one, or the process set by
// setTemporaryFolderOwner (a plugin's process names the worker that started it, which commits the
// folder and outlives it).
std::atomic<pid_t> gOwnerPid{0};

pid_t ownerPid() {
    // Zero means that no owner was set, in which case the calling process is the owner.
    const pid_t owner = gOwnerPid.load();
    return owner != 0 ? owner : ::getpid();
}

std::string hostTag() {
    // One byte less than the array is offered, because a host name cut to fit may come back
    // without its NUL; the zeroed last byte supplies it.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host";
    std::string tag;
    // A dash also becomes '_', so "build-07.lab" gives "build_07.lab". That leaves the dashes in
    // the temporary name to separate host, pid and random part.
    for (const char* c = name; *c != '\0' && tag.size() < 64; ++c)
        tag += std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '_' ? *c : '_';
    return tag;
}

constexpr const char* kTempInfix = ".tmp-";

// "<final>.tmp-<host>-<pid>-XXXXXX[.old]" into the final name and pid; false for other names.
bool parseTempName(const std::string& name, std::string& finalName, std::string& host, pid_t& pid) {
    std::string rest = name;
    if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".old") == 0) rest.resize(rest.size() - 4);
    // Searched from the end, because the final name may itself contain the infix.
    const size_t at = rest.rfind(kTempInfix);
    if (at == std::string::npos || at == 0) return false;
    finalName = rest.substr(0, at);
    const std::string tail = rest.substr(at + std::strlen(kTempInfix));  // <host>-<pid>-XXXXXX
    // The shortest tail is one character of host, a dash, one digit, a dash and mkdtemp's six
    // characters: 10 in all. The dash before those six sits 7 from the end.
    if (tail.size() < 10 || tail[tail.size() - 7] != '-') return false;
    const size_t pidEnd = tail.size() - 7;
    const size_t dash = tail.rfind('-', pidEnd - 1);
    // For "box-4321-a1B2c3" pidEnd is 8 and dash is 3, which leaves "4321" as the digits. The
    // limit of nine digits keeps the number at 999999999 or less, so neither stol nor a 32-bit
    // pid_t overflows.
    if (dash == std::string::npos || dash == 0 || dash + 1 == pidEnd || pidEnd - dash - 1 > 9) return false;
    const std::string digits = tail.substr(dash + 1, pidEnd - dash - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    host = tail.substr(0, dash);
    pid = static_cast<pid_t>(std::stol(digits));
    return pid > 0;
}

// Signal 0 delivers nothing and just tests for the process. A failure such as EPERM means that it
// exists under another user, so ESRCH alone counts as gone.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string folderMarkerKind(const std::string& dir) {
    const fs::path marker = fs::path(dir) / kFolderMarker;
    std::error_code ec;
    // A link planted as the marker proves nothing.
    if (!fs::is_regular_file(fs::symlink_status(marker, ec))) return "";
    std::ifstream in(marker);
    std::string line;
    std::getline(in, line);
    return trimmed(line);
}

bool liesWithin(const std::string& inner, const std::string& outer) {
    return within(canonicalPath(inner), canonicalPath(outer));
}

void writeFolderMarker(const std::string& dir, FolderKind kind) {
    const std::string path = (fs::path(dir) / kFolderMarker).string();
    std::ofstream out(path, std::ios::trunc);
    out << kind.name << "\n";
    // Closed before the test, because buffered output may fail to reach the disk only when it is
    // flushed here.
    out.close();
    if (!out) throw HostError(path, "", "could not be written");
}

void checkOutputTarget(const std::string& dir, FolderKind kind, const CommandInputs& inputs) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(dir, ec);
    // Tested against the trees before the existence check, so a target that does not exist yet is
    // refused too if it would be created inside one.
    const fs::path target = canonicalPath(dir);
    // Results written into the golden results would change what they are compared with.
    for (const std::string& tree : inputs.trees)
        if (within(target, canonicalPath(tree)))
            throw HostError(dir, "", "lies inside " + tree + ", which this command reads; not writing there: choose "
                                     "another --out");
    if (!fs::exists(status)) return;
    if (!fs::is_directory(status)) throw HostError(dir, "", "exists and is not a folder; not replacing it");
    // "--out ." or "--out .." must never take the folder a user works in.
    if (within(canonicalPath(fs::current_path(ec).string()), target))
        throw HostError(dir, "", "is (or holds) the current folder; not replacing it: choose another --out");
    // Replacing the target removes what is in it: with "--out results", an input results/in.json
    // would disappear along with the old folder.
    const auto refuseIfHeld = [&](const std::string& input) {
        if (within(canonicalPath(input), target))
            throw HostError(dir, "", "holds " + input + ", which this command reads; not replacing it: choose "
                                     "another --out");
    };
    for (const std::vector<std::string>* list : {&inputs.paths, &inputs.trees})
        for (const std::string& input : *list) refuseIfHeld(input);
    // Every command loads the properties file before it writes anything.
    if (const std::string properties = pelta::android::propertiesFilePath(); !properties.empty())
        refuseIfHeld(properties);
    // An empty folder has nothing to lose and needs no marker. If it cannot be listed, the marker
    // check below decides.
    if (fs::is_empty(dir, ec) && !ec) return;
    const std::string found = folderMarkerKind(dir);
    if (found.empty())
        throw HostError(dir, "", std::string("exists and was not written by pelta-host (it has no ") + kFolderMarker +
                                     " marker, which folders of earlier pelta-host versions lack too); not replacing "
                                     "it: " + kWhatToDo);
    if (found != kind.name)
        throw HostError(dir, "", "is a pelta-host " + found + " folder, not a " + kind.name +
                                     " folder; not replacing it: " + kWhatToDo);
}

OutputFolder::OutputFolder(std::string finalDir, FolderKind kind, CommandInputs inputs)
    : mFinal(absoluteFolderPath(finalDir)), mKind(kind), mInputs(std::move(inputs)) {
    // Runs before anything is created, so a refused target leaves no new parent folders behind.
    checkOutputTarget(mFinal, mKind, mInputs);
    std::error_code ec;
    fs::create_directories(fs::path(mFinal).parent_path(), ec);
    if (ec) throw HostError(fs::path(mFinal).parent_path().string(), "", "cannot be created: " + ec.message());
    // Same parent, so the final rename stays on one file system.
    std::string pattern = mFinal + kTempInfix + hostTag() + "-" + std::to_string(ownerPid()) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable, NUL-terminated
    // copy.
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
    // The marker moves along with the rename: a later run finds it in the final folder and may
    // replace that, and the sweep demands it before removing a leftover.
    writeFolderMarker(mTemp, mKind);
}

// Takes over a temporary folder that already exists: nothing is checked or created here, but the
// destructor still removes the folder unless commit succeeds.
OutputFolder::OutputFolder(Adopt, std::string temp, std::string finalDir, FolderKind kind, CommandInputs inputs)
    : mFinal(absoluteFolderPath(finalDir)), mTemp(std::move(temp)), mKind(kind), mInputs(std::move(inputs)) {}

OutputFolder::~OutputFolder() {
    if (mCommitted) return;
    std::error_code ec;
    fs::remove_all(mTemp, ec);
}

void OutputFolder::commit() {
    // Comes before the first rename, so an interrupted run leaves the earlier result where it is.
    throwIfInterrupted();
    std::error_code ec;
    std::string old;
    if (fs::exists(fs::symlink_status(mFinal, ec))) {
        checkOutputTarget(mFinal, mKind, mInputs);
        // parseTempName accepts this suffix, so an old result left behind by a process that died
        // can still be swept.
        old = mTemp + ".old";
        fs::rename(mFinal, old, ec);
        if (ec) throw HostError(mFinal, "", "cannot move the earlier result aside: " + ec.message());
    }
    fs::rename(mTemp, mFinal, ec);
    if (ec) {
        std::error_code ignored;
        // Puts the earlier result back under its name; an error in doing so is dropped in favour
        // of the one that caused it.
        if (!old.empty()) fs::rename(old, mFinal, ignored);
        throw HostError(mFinal, "", "cannot move the result into place: " + ec.message());
    }
    // Set before the old folder is deleted. An error in that deletion is not reported, since the
    // new result is already in place.
    mCommitted = true;
    if (!old.empty()) fs::remove_all(old, ec);
}

void setTemporaryFolderOwner(pid_t pid) { gOwnerPid = pid; }

std::vector<std::string> sweepStaleTemporaryFolders(const std::string& parentDir, const std::string& finalName) {
    std::vector<std::string> removed;
    std::error_code ec;
    const std::string host = hostTag();
    for (fs::directory_iterator it(parentDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string owner, ownerHost;
        pid_t pid = 0;
        // A pid means something on its own machine alone, so on a shared disk the folders of other
        // hosts are skipped.
        if (!parseTempName(name, owner, ownerHost, pid) || ownerHost != host) continue;
        // An empty finalName sweeps the leftovers of whatever result name they belong to.
        if (!finalName.empty() && owner != finalName) continue;
        std::error_code statEc;
        if (!fs::is_directory(fs::symlink_status(it->path(), statEc))) continue;
        if (folderMarkerKind(it->path().string()).empty() || !processGone(pid)) continue;
        std::error_code removeEc;
        fs::remove_all(it->path(), removeEc);
        // A folder that could not be removed completely is left out of the returned list.
        if (!removeEc) removed.push_back(it->path().string());
    }
    return removed;
}

// Must be constructed before the output's parents are created, since it records the ones missing
// now. With only /r present, /r/a/b/out records /r/a/b and then /r/a.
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
    // The deepest folder was recorded first, so a parent is already rid of its recorded child when
    // its turn comes.
    for (const std::string& p : mMissing) fs::remove(p, ec);  // only if empty
}

}  // namespace pelta::host
