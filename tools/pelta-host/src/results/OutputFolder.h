// Results are written into a temporary folder beside the destination and renamed into place at
// the end, so a run that fails half-way never leaves a half-written result folder behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelta::host {

// What a folder pelta-host made holds. Every folder it makes gets a marker file of its own naming
// the kind, and only a folder with the marker of the right kind is ever replaced: a file such as
// result.json or capture.json proves nothing, since a user's folder may hold one too.
struct FolderKind {
    const char* name;  // the marker's content, and the word messages use
};
constexpr FolderKind kResultFolder{"result"};        // `run`: one capture's results
constexpr FolderKind kCaptureFolder{"capture"};      // `import`, `import-dumps`: one capture
constexpr FolderKind kCaptureSetFolder{"captures"};  // `import-dumps`: a folder of captures
constexpr FolderKind kCorpusFolder{"corpus"};        // a corpus run's folder of result folders
constexpr FolderKind kDemoFolder{"demo"};            // `demo`: a folder of result folders
constexpr const char* kFolderMarker = ".pelta-host";

// What the command reads: a folder that is replaced must not hold any of `paths` (the capture
// file, its library and its buffer files, the pictures or dumps imported) nor the properties file
// (PELTA_PROPERTIES, always counted), nor lie inside one of `trees` (the golden results compared
// with). Compared as canonical paths.
struct CommandInputs {
    std::vector<std::string> paths;
    std::vector<std::string> trees;
    std::string contentHash;  // of a capture's inputs (capture/CaptureHash.h); empty when not known
};

// Checks, before anything is written, that `dir` can become a folder of that kind: it is either
// absent, empty, or an earlier folder of the kind (one with pelta-host's marker), and it is
// neither the current folder nor holds it nor holds an input. Errors name `dir` and say what to
// do instead.
void checkOutputTarget(const std::string& dir, FolderKind kind = kResultFolder, const CommandInputs& inputs = {});

// Writes the marker of `kind` into `dir` (which exists).
void writeFolderMarker(const std::string& dir, FolderKind kind);

// `inner` is `outer` or lies below it, with symbolic links and ".." resolved as far as they exist.
bool liesWithin(const std::string& inner, const std::string& outer);

// The kind named by the marker in `dir`; empty when there is none.
std::string folderMarkerKind(const std::string& dir);

class OutputFolder {
public:
    // Creates the parents and the temporary folder, marked as `kind`.
    explicit OutputFolder(std::string finalDir, FolderKind kind = kResultFolder, CommandInputs inputs = {});
    // Takes over a temporary folder another process of pelta-host's made for `finalDir`.
    struct Adopt {};
    OutputFolder(Adopt, std::string temp, std::string finalDir, FolderKind kind = kResultFolder,
                 CommandInputs inputs = {});
    ~OutputFolder();                              // removes the temporary folder unless committed
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    const std::string& path() const { return mTemp; }        // write here
    const std::string& finalPath() const { return mFinal; }
    // Moves the folder into place, replacing an earlier folder of the same kind (checked again:
    // the folder may have changed while the command ran). An interrupt requested by then throws
    // Interrupted instead, and the temporary folder goes.
    void commit();

private:
    std::string mFinal;
    std::string mTemp;
    FolderKind mKind;
    CommandInputs mInputs;
    bool mCommitted = false;
};

// Temporary folders are named <final>.tmp-<host>-<pid>-XXXXXX after the host and the process that
// commits them: this one unless set here (a corpus run's worker sets itself, so that the plugin's
// process it starts, which makes the folder, names it). Inherited by processes forked after.
void setTemporaryFolderOwner(pid_t pid);

// Removes, in `parentDir`, those of folder `finalName` (every final folder when
// empty) whose process is no longer running on this host, and the ".old" folder a commit moved
// aside if it died there; only real folders with pelta-host's marker, never links. Returns the
// paths removed.
std::vector<std::string> sweepStaleTemporaryFolders(const std::string& parentDir, const std::string& finalName = "");

// The folders above an output folder that do not exist yet, deepest first: a command that fails
// removes those it made (when still empty), so bad input or a crash leaves nothing behind.
class CreatedAncestors {
public:
    explicit CreatedAncestors(const std::string& outDir);
    ~CreatedAncestors();  // removes them unless kept
    void keep() { mKeep = true; }
    CreatedAncestors(const CreatedAncestors&) = delete;
    CreatedAncestors& operator=(const CreatedAncestors&) = delete;

private:
    std::vector<std::string> mMissing;
    bool mKeep = false;
};

}  // namespace pelta::host
