// The summary.json of one shard folder (`run --shard K/N`), read as untrusted input, and the
// checks that N such folders are the whole of one corpus run, each slice exactly once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelta::host {

// What one summary.json may be: the bound `report` and the next run read a summary with. The
// shards' summaries together are held to it too (plus a little for each one's own fields), since
// they become one merged summary.json.
constexpr uint64_t kMaxShardSummaryBytes = uint64_t{64} << 20;
constexpr uint64_t kShardSummaryHeaderBytes = 4096;

struct ShardSummary {
    std::string dir;  // as the user gave it, for messages
    uint64_t bytes = 0;  // of its summary.json
    uint32_t index = 0, count = 0;
    uint64_t total = 0;  // captures of all shards
    // In the shard's order; every one an object with a plain "name", "folder" and "exit" 0-4.
    std::vector<nlohmann::ordered_json> entries;
};

// Reads `dir`/summary.json of a corpus folder pelta-host wrote (its marker) holding one shard's
// summary, of at most `maxBytes`. Anything else is a HostError naming the folder or the field.
ShardSummary readShardSummary(const std::string& dir, uint64_t maxBytes = kMaxShardSummaryBytes);

// Reads every shard's summary, refusing shards whose summaries add up to more than one merged
// summary.json may hold.
std::vector<ShardSummary> readShardSummaries(const std::vector<std::string>& dirs);

// How many of `total` captures shard `index` of `count` runs: positions index-1, index-1+count, ...
uint64_t shardShare(uint64_t total, uint32_t index, uint32_t count);

// The shards, checked to be slices 1..N of one run (one count, one total, each once, each with its
// share of the entries, no name or folder twice), in the order of the whole run: position i is
// shard (i % N) + 1's entry i / N. HostError otherwise.
std::vector<nlohmann::ordered_json> interleaveShards(const std::vector<ShardSummary>& shards);

}  // namespace pelta::host
