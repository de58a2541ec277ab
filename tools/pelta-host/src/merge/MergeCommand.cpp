#include "merge/MergeCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/HostError.h"
#include "common/Interrupt.h"
#include "common/Progress.h"
#include "merge/CorpusTable.h"
#include "merge/FolderLinks.h"
#include "merge/ShardSummary.h"
#include "report/ReportCommand.h"
#include "report/ReportInputs.h"
#include "results/OutputFolder.h"
#include "results/SummaryFile.h"

namespace pelta::host {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr const char* kReportFileName = "report.html";

struct ResultSource {
    std::string from;    // the shard's result folder
    std::string folder;  // its name, the same in the merged folder
};

// Where each entry's result folder is, checked before anything is written. A capture that could
// not run (exit 2) or whose plugin crashed (exit 4) may have none; any other must.
std::vector<ResultSource> resultSources(const std::vector<ShardSummary>& shards) {
    std::vector<ResultSource> sources;
    for (const ShardSummary& shard : shards) {
        for (const json& entry : shard.entries) {
            const std::string folder = entry["folder"].get<std::string>();
            const std::string from = (fs::path(shard.dir) / folder).string();
            struct stat st {};
            if (::lstat(from.c_str(), &st) != 0) {
                const uint64_t exit = entry["exit"].get<uint64_t>();
                if (errno == ENOENT && (exit == 2 || exit == 4)) continue;
                throw HostError(from, "", errno == ENOENT ? "is missing: summary.json lists it as a result folder"
                                                          : std::string("cannot be examined: ") + std::strerror(errno));
            }
            if (!S_ISDIR(st.st_mode) || folderMarkerKind(from) != kResultFolder.name)
                throw HostError(from, "", std::string("is not a result folder pelta-host wrote (a folder with the ") +
                                              kFolderMarker + " marker saying \"result\"); not merging");
            sources.push_back({from, folder});
        }
    }
    return sources;
}

bool anyShardHasReport(const std::vector<ShardSummary>& shards) {
    for (const ShardSummary& shard : shards) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(fs::path(shard.dir) / kReportFileName, ec))) return true;
    }
    return false;
}

}  // namespace

int mergeCommand(const MergeOptions& options) {
    const std::vector<ShardSummary> shards = readShardSummaries(options.shardDirs);
    const std::vector<json> entries = interleaveShards(shards);
    const std::vector<ResultSource> sources = resultSources(shards);
    const bool withReport = options.report || anyShardHasReport(shards);
    progress("merging " + std::to_string(shards.size()) + " shard" + (shards.size() == 1 ? "" : "s") + " of " +
             std::to_string(entries.size()) + " capture" + (entries.size() == 1 ? "" : "s"));

    // The shards are what this command reads: the merged folder neither holds one nor lies in one.
    CommandInputs inputs;
    inputs.paths = options.shardDirs;
    inputs.trees = options.shardDirs;
    CreatedAncestors ancestors(options.outDir);
    OutputFolder out(options.outDir, kCorpusFolder, inputs);
    FolderLinkBudget budget;
    for (const ResultSource& source : sources) {
        throwIfInterrupted();
        linkResultFolder(source.from, (fs::path(out.path()) / source.folder).string(), budget);
    }
    writeSummary(out.path(), "run", entries);
    // The page is made in the final folder (it is titled with the folder's name); what it reads is
    // checked here first, so a result.json it would refuse leaves nothing written.
    if (withReport) report::readReportInputs(out.path());
    out.commit();
    ancestors.keep();

    printCorpusTable(entries, out.finalPath());
    if (withReport) report::reportCommand(out.finalPath());
    return corpusExitCode(entries);
}

}  // namespace pelta::host
