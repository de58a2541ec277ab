// `pelta-host merge SHARD_DIR... --out DIR [--report]`: the N folders of `run --shard K/N` joined
// into the folder one run of the whole corpus writes (result folders, marker, summary.json byte
// for byte), with that run's table and exit code.
#pragma once

#include <string>
#include <vector>

namespace pelta::host {

struct MergeOptions {
    std::vector<std::string> shardDirs;
    std::string outDir;
    bool report = false;  // write report.html even when no shard holds one
};

// The exit code the unsharded run would have had (see batchRunCommand); bad or incomplete shard
// folders throw HostError before anything is written (exit 2).
int mergeCommand(const MergeOptions& options);

}  // namespace pelta::host
