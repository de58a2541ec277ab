/*
 * Reads the summary.json of each shard folder, checks it, and puts the entries back into the order
 * of the whole run. readShardSummaries adds up the file sizes, then has readShardSummary parse and
 * check one folder at a time. interleaveShards needs those checked results: it relies on indexes
 * from 1 to count, on entry counts that match shardShare, and on entries whose name and folder are
 * strings. It then makes sure that the shards belong together and are complete before it deals the
 * entries out. Whatever does not fit throws a HostError naming the file, field or folder where
 * there is one.
 */
#include "merge/ShardSummary.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/RegularFile.h"
#include "results/OutputFolder.h"
#include "results/SummaryFile.h"
#include "run/BatchRun.h"

namespace pelta::host {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// A result folder's name in a corpus folder is a capture's key: one plain name, never a path, and
// none of the corpus folder's own files.
bool plainFolderName(const std::string& name) {
    // The name is later joined to the shard's path and to the merged folder's path, so a slash or
    // ".." would lead out of them. A JSON string can also hold a NUL character, at which a C path
    // would end early.
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
    return name != kFolderMarker && name != kSummaryFileName && name != "report.html";
}

std::string entryText(const json& entry, const char* key, const std::string& file, const std::string& field) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        throw HostError(file, field + "." + key, it == entry.end() ? "is missing" : "must be a string");
    return it->get<std::string>();
}

// What passes here lets interleaveShards and mergeCommand read name, folder and exit without
// checking them again.
void checkEntry(const json& entry, const std::string& file, const std::string& field) {
    if (!entry.is_object()) throw HostError(file, field, "must be an object");
    if (entryText(entry, "name", file, field).empty()) throw HostError(file, field + ".name", "is empty");
    if (!plainFolderName(entryText(entry, "folder", file, field)))
        throw HostError(file, field + ".folder",
                        "must be the plain name of a result folder in the shard's folder (no path, no \"..\")");
    const auto exit = entry.find("exit");
    if (exit == entry.end()) throw HostError(file, field + ".exit", "is missing");
    // 4 is the highest exit code that corpusExitCode knows.
    jsonUnsigned(*exit, 4, file, field + ".exit");
}

}  // namespace

// Counts the captures a shard gets when they are dealt out in turn, shard 1 first. For 10 captures
// and 3 shards, shard 1 gets (10 - 1) / 3 + 1 = 4, and shards 2 and 3 get 3 each. With fewer
// captures than the shard's index the share is 0; that test also keeps the unsigned subtraction
// from wrapping.
uint64_t shardShare(uint64_t total, uint32_t index, uint32_t count) {
    if (count == 0 || index == 0 || total < index) return 0;
    return (total - index) / count + 1;
}

ShardSummary readShardSummary(const std::string& dir, uint64_t maxBytes) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw HostError(dir, "", "no such folder (merge takes the folders of run --shard)");
    if (folderMarkerKind(dir) != kCorpusFolder.name)
        throw HostError(dir, "", std::string("is not a corpus folder pelta-host wrote (no ") + kFolderMarker +
                                     " marker saying \"corpus\"); merge takes the folders of run --shard");
    const std::string file = (fs::path(dir) / kSummaryFileName).string();
    // A link planted as summary.json proves nothing about the folder.
    if (fs::is_symlink(fs::symlink_status(file, ec)))
        throw HostError(file, "", "is a symbolic link, not the summary pelta-host wrote");
    std::string problem;
    const std::optional<std::string> text = readRegularFile(file, {maxBytes, {}, true}, problem);
    if (!text) throw HostError(file, "", problem);
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // turns into a HostError naming the file.
    const json summary = json::parse(*text, nullptr, false);
    if (summary.is_discarded() || !summary.is_object()) throw HostError(file, "", "is not a JSON object");
    // contains() comes first here and below because operator[] on a const object must not be given
    // a missing key.
    if (!summary.contains("schema") || summary["schema"] != kSummarySchema)
        throw HostError(file, "schema", std::string("must be \"") + kSummarySchema + "\"");
    if (!summary.contains("command") || summary["command"] != "run")
        throw HostError(file, "command", "must be \"run\": merge takes the folders of run --shard");
    if (!summary.contains("shard"))
        throw HostError(file, "", "is the summary of a whole run, not of one shard (run --shard K/N writes those)");
    const json& shard = summary["shard"];
    if (!shard.is_object()) throw HostError(file, "shard", "must be an object");
    ShardSummary out;
    out.dir = dir;
    out.bytes = text->size();
    for (const char* key : {"index", "count", "captures"})
        if (!shard.contains(key)) throw HostError(file, std::string("shard.") + key, "is missing");
    out.count = static_cast<uint32_t>(jsonUnsigned(shard["count"], kMaxShards, file, "shard.count"));
    if (out.count == 0) throw HostError(file, "shard.count", "must be 1 or more");
    // Bounded by the count, which is why the count is read first. With zero refused as well, 1 <=
    // index <= count holds from here on.
    out.index = static_cast<uint32_t>(jsonUnsigned(shard["index"], out.count, file, "shard.index"));
    if (out.index == 0) throw HostError(file, "shard.index", "must be 1 or more");
    // Bounded by what the file can hold; checked against the entries below.
    out.total = jsonUnsigned(shard["captures"], uint64_t{1} << 40, file, "shard.captures");
    if (!summary.contains("captures") || !summary["captures"].is_array())
        throw HostError(file, "captures", "must be an array");
    const json& entries = summary["captures"];
    const uint64_t share = shardShare(out.total, out.index, out.count);
    // Shard 2 of 3 of 10 captures must hold exactly 3 entries. With 2 the message adds the hint
    // about --resume; with 4 it does not, since a stopped run cannot explain too many.
    if (entries.size() != share)
        throw HostError(file, "captures",
                        "holds " + std::to_string(entries.size()) + " entries, but shard " + std::to_string(out.index) +
                            " of " + std::to_string(out.count) + " of " + std::to_string(out.total) +
                            " captures runs " + std::to_string(share) +
                            // What a stopped shard run leaves: the captures that finished.
                            (entries.size() < share ? " (a shard run that was stopped: run it again with --resume)" : ""));
    out.entries.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        checkEntry(entries[i], file, "captures[" + std::to_string(i) + "]");
        out.entries.push_back(entries[i]);
    }
    return out;
}

std::vector<ShardSummary> readShardSummaries(const std::vector<std::string>& dirs) {
    // The merged file has one header where every shard has its own, so the shards together may
    // exceed the merged limit by one header allowance each.
    const uint64_t limit = kMaxShardSummaryBytes + kShardSummaryHeaderBytes * dirs.size();
    // Sizes first, so that shards too large together are refused before any is read; each read is
    // then held to what is left (a file that grew since is refused by that).
    uint64_t total = 0;
    for (const std::string& dir : dirs) {
        const fs::path file = fs::path(dir) / kSummaryFileName;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(file, ec);
        if (!fs::is_regular_file(status)) continue;  // said when it is read
        const uint64_t size = fs::file_size(file, ec);
        // A file whose size cannot be read, or that is too large by itself, is left out of the sum
        // and meets its error in the reading loop below.
        if (ec || size > kMaxShardSummaryBytes) continue;
        total += size;
        if (total > limit)
            throw HostError(file.string(), "",
                            "is " + std::to_string(size) + " bytes: with the shards before it, more than the " +
                                std::to_string(kMaxShardSummaryBytes) + " bytes one merged summary.json may hold");
    }
    // Starts again from zero, this time with the bytes really read rather than the sizes reported.
    total = 0;
    std::vector<ShardSummary> shards;
    for (const std::string& dir : dirs) {
        // Two limits hold at once: the one for a single summary, and what the earlier shards have
        // left of the joint limit.
        shards.push_back(readShardSummary(dir, std::min(kMaxShardSummaryBytes, limit - total)));
        total += shards.back().bytes;
    }
    return shards;
}

// Undoes the dealing: capture i of the whole run is entry i / count of shard i % count + 1. For 5
// captures in 2 shards, the order is shard 1 entry 0, shard 2 entry 0, shard 1 entry 1, shard 2
// entry 1, shard 1 entry 2.
std::vector<json> interleaveShards(const std::vector<ShardSummary>& shards) {
    if (shards.empty()) throw HostError("", "", "no shard folder given");
    const ShardSummary& first = shards.front();
    // Keyed by index, so the order in which the folders were given does not matter. The pointers
    // refer into `shards`, which does not change during this call.
    std::map<uint32_t, const ShardSummary*> byIndex;
    for (const ShardSummary& s : shards) {
        if (s.count != first.count || s.total != first.total)
            throw HostError(s.dir, "",
                            "is shard " + std::to_string(s.index) + " of " + std::to_string(s.count) + " of " +
                                std::to_string(s.total) + " captures, but " + first.dir + " is shard " +
                                std::to_string(first.index) + " of " + std::to_string(first.count) + " of " +
                                std::to_string(first.total) + ": not shards of one run");
        const auto [it, added] = byIndex.emplace(s.index, &s);
        if (!added)
            throw HostError(s.dir, "",
                            "is shard " + std::to_string(s.index) + " of " + std::to_string(s.count) + ", as " +
                                it->second->dir + " is: each shard once");
    }
    // The indexes are distinct here and lie between 1 and count, so having count of them means
    // that none is absent.
    if (byIndex.size() != first.count) {
        std::string missing;
        size_t listed = 0, absent = 0;
        for (uint32_t k = 1; k <= first.count; ++k) {
            if (byIndex.count(k)) continue;
            ++absent;
            // The message names the first ten absent shards, while `absent` goes on counting: 12
            // absent shards give ten numbers, then ", ... (12 in all)".
            if (listed++ < 10) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
        }
        if (absent > 10) missing += ", ... (" + std::to_string(absent) + " in all)";
        throw HostError("", "", "shard" + std::string(absent == 1 ? " " : "s ") + missing + " of " +
                                    std::to_string(first.count) + " missing: merge takes every shard of the run");
    }
    std::vector<json> merged;
    // The total was only a claim in the file until now. With every shard present and each holding
    // its share, it equals the number of entries already in memory.
    merged.reserve(first.total);
    std::set<std::string> names, folders;
    for (uint64_t i = 0; i < first.total; ++i) {
        const ShardSummary& s = *byIndex.at(static_cast<uint32_t>(i % first.count) + 1);
        // i / count stays below the shard's share, because readShardSummary accepted only files
        // with exactly that many entries.
        const json& entry = s.entries.at(i / first.count);
        const std::string name = entry["name"].get<std::string>(), folder = entry["folder"].get<std::string>();
        if (!names.insert(name).second)
            throw HostError(s.dir, "", "lists capture \"" + name + "\", which another shard (or it) lists too");
        // Result folders of all shards land side by side in one merged folder, so a repeated name
        // would have linkResultFolder meet a folder that already exists.
        if (!folders.insert(folder).second)
            throw HostError(s.dir, "", "lists result folder \"" + folder + "\", which another shard (or it) lists too");
        merged.push_back(entry);
    }
    return merged;
}

}  // namespace pelta::host
