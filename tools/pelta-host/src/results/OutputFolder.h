// Results are written into a temporary folder beside the destination and renamed into place at
// the end, so a run that fails half-way never leaves a half-written result folder behind.
#pragma once

#include <string>
#include <vector>

namespace pelta::host {

// What a folder of pelta-host's holds, so that only such a folder is ever replaced: results
// (result.json) or an imported capture (capture.json).
struct FolderKind {
    const char* marker;  // the file that identifies it
    const char* name;    // for messages
};
constexpr FolderKind kResultFolder{"result.json", "result"};
constexpr FolderKind kCaptureFolder{"capture.json", "capture"};

// Checks, before anything is written, that `dir` can become a folder of that kind: it is either
// absent, empty, or an earlier folder of the kind (one with its marker file), which commit
// replaces. Errors name `dir`.
void checkOutputTarget(const std::string& dir, FolderKind kind = kResultFolder);

class OutputFolder {
public:
    // Creates the parents and the temporary folder.
    explicit OutputFolder(std::string finalDir, FolderKind kind = kResultFolder);
    // Takes over a temporary folder another process of pelta-host's made for `finalDir`.
    struct Adopt {};
    OutputFolder(Adopt, std::string temp, std::string finalDir, FolderKind kind = kResultFolder);
    ~OutputFolder();                              // removes the temporary folder unless committed
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    const std::string& path() const { return mTemp; }        // write here
    const std::string& finalPath() const { return mFinal; }
    // Moves the folder into place, replacing an earlier result folder of the same name.
    void commit();

private:
    std::string mFinal;
    std::string mTemp;
    FolderKind mKind;
    bool mCommitted = false;
};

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
