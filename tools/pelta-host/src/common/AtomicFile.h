// Replacing a file pelta-host writes so that a reader sees the old contents or the new, never half:
// written beside it under a temporary name, then renamed over it.
#pragma once

#include <string>

namespace pelta::host {

// HostError naming `path` when it cannot be written; the temporary file is removed then.
void writeFileAtomically(const std::string& path, const std::string& bytes);

// A file made under its final name in a private folder of its own beside `finalPath` (the same
// file system, so it can be linked or renamed into place; a progress line naming the file shows
// the final name). The folder and what is left in it go when this does. `prefix` names the folder
// (a dot name, "<prefix>XXXXXX").
class StagedFile {
public:
    StagedFile(const std::string& finalPath, const std::string& prefix);  // HostError naming finalPath
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mFolder;
    std::string mPath;
};

}  // namespace pelta::host
