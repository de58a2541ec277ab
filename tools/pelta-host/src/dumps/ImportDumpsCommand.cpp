#include "dumps/ImportDumpsCommand.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "CaptureWriter.h"
#include "OutputFolder.h"
#include "Progress.h"
#include "dumps/DumpCaptures.h"

namespace pelta::host::dumps {

namespace fs = std::filesystem;

namespace {

// Removes the capture folders this command wrote when a later one fails, so that a failed import
// leaves no half of its captures behind.
class WrittenFolders {
public:
    ~WrittenFolders() {
        if (mKeep) return;
        for (const std::string& dir : mDirs) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }
    void add(const std::string& dir) { mDirs.push_back(dir); }
    void keep() { mKeep = true; }

private:
    std::vector<std::string> mDirs;
    bool mKeep = false;
};

}  // namespace

int importDumpsCommand(const DumpImportOptions& options) {
    progress("looking for " + options.plugin + " dumps in " + options.dir);
    const std::vector<DumpGroup> groups = findDumpGroups(options);
    std::vector<std::string> targets;
    for (const DumpGroup& group : groups)
        targets.push_back(groups.size() == 1 ? options.out : (fs::path(options.out) / group.name).string());
    // Refuse a folder that is not a capture before any dump is read.
    for (const std::string& target : targets) checkOutputTarget(target, kCaptureFolder);

    WrittenFolders written;
    for (size_t i = 0; i < groups.size(); ++i) {
        progress("reading " + std::to_string(groups[i].files.size()) + " dump(s) of " + groups[i].name);
        import::ImportedCapture imported = dumpCapture(options, groups[i]);
        imported.capture.name = groups[i].name;
        OutputFolder folder(targets[i], kCaptureFolder);
        progress("writing the capture to " + folder.finalPath());
        writeCaptureFolder(imported.capture, imported.description, folder.path());
        folder.commit();
        written.add(folder.finalPath());
        std::printf("%s\n", imported.description.c_str());
        std::printf("capture in %s\n", (fs::path(folder.finalPath()) / "capture.json").string().c_str());
    }
    written.keep();
    if (groups.size() > 1)
        std::printf("%zu captures below %s; `pelta-host run %s` replays them all\n", groups.size(), options.out.c_str(),
                    options.out.c_str());
    return 0;
}

}  // namespace pelta::host::dumps
