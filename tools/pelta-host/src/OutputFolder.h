// Results are written into a temporary folder beside the destination and renamed into place at
// the end, so a run that fails half-way never leaves a half-written result folder behind.
#pragma once

#include <string>

namespace pelta::host {

// Checks, before anything is written, that `dir` can become a result folder: it is either
// absent, empty, or an earlier result folder (one with a result.json), which commit replaces.
// Errors name `dir`.
void checkOutputTarget(const std::string& dir);

class OutputFolder {
public:
    explicit OutputFolder(std::string finalDir);  // creates the parents and the temporary folder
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
    bool mCommitted = false;
};

}  // namespace pelta::host
