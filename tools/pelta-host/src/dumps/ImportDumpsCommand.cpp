#include "dumps/ImportDumpsCommand.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/CaptureWriter.h"
#include "common/HostError.h"
#include "common/Interrupt.h"
#include "common/Progress.h"
#include "dumps/DumpCaptures.h"
#include "results/OutputFolder.h"

namespace pelta::host::dumps {

namespace fs = std::filesystem;

namespace {

// The list of the captures in a folder of several, for people and scripts.
constexpr const char* kCaptureSetList = "captures.json";

// Folder names for the groups, unique: dumps of one name from different sub-folders (idle dumps
// of two sessions) get -2, -3, ... rather than one replacing the other.
std::vector<std::string> folderNames(const std::vector<DumpGroup>& groups) {
    std::map<std::string, int> seen;
    std::vector<std::string> names;
    for (const DumpGroup& group : groups) {
        const int count = ++seen[group.name];
        names.push_back(count == 1 ? group.name : group.name + "-" + std::to_string(count));
    }
    return names;
}

}  // namespace

int importDumpsCommand(const DumpImportOptions& options) {
    progress("looking for " + options.plugin + " dumps in " + options.dir);
    const std::vector<DumpGroup> groups = findDumpGroups(options);
    const bool several = groups.size() > 1;
    const FolderKind kind = several ? kCaptureSetFolder : kCaptureFolder;
    // Refuse a folder that is not ours, or holds the dumps, before any dump is read.
    const CommandInputs inputs{{options.dir}, {}, {}};
    checkOutputTarget(options.out, kind, inputs);
    const std::vector<std::string> names = folderNames(groups);

    // Everything is written into one temporary folder that replaces --out at the end: a failure
    // part-way leaves neither half of the captures nor an earlier import damaged.
    CreatedAncestors ancestors(options.out);
    OutputFolder folder(options.out, kind, inputs);
    nlohmann::ordered_json set = {{"plugin", options.plugin}, {"dumps", fs::absolute(options.dir).lexically_normal().string()}};
    std::vector<std::string> lines;
    for (size_t i = 0; i < groups.size(); ++i) {
        throwIfInterrupted();
        progress("reading " + std::to_string(groups[i].files.size()) + " dump(s) of " + names[i]);
        import::ImportedCapture imported = dumpCapture(options, groups[i]);
        imported.capture.name = names[i];
        const fs::path dir = several ? fs::path(folder.path()) / names[i] : fs::path(folder.path());
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw HostError(dir.string(), "", "cannot be created: " + ec.message());
        writeCaptureFolder(imported.capture, imported.description, dir.string());
        if (several) writeFolderMarker(dir.string(), kCaptureFolder);
        const fs::path final = several ? fs::path(folder.finalPath()) / names[i] : fs::path(folder.finalPath());
        set["captures"].push_back({{"folder", names[i]}, {"description", imported.description}});
        lines.push_back(imported.description);
        lines.push_back("capture in " + (final / "capture.json").string());
    }
    if (several) {
        const std::string path = (fs::path(folder.path()) / kCaptureSetList).string();
        std::ofstream out(path, std::ios::trunc);
        out << set.dump(2) << "\n";
        out.close();
        if (!out) throw HostError(path, "", "could not be written");
    }
    progress("writing the capture" + std::string(several ? "s" : "") + " to " + folder.finalPath());
    folder.commit();
    ancestors.keep();
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (several)
        std::printf("%zu captures below %s; `pelta-host run %s` replays them all\n", groups.size(), options.out.c_str(),
                    options.out.c_str());
    return 0;
}

}  // namespace pelta::host::dumps
