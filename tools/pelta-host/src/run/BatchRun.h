// `pelta-host run CAPTURE_OR_DIR... [--jobs N] [--compare GOLDEN_DIR [--tolerance T]]`: many
// captures (a folder is searched for capture.json files), each run in a process of its own, up
// to N at a time, one summary row each; with --compare every result is compared with the same
// capture's result in GOLDEN_DIR.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelta::host {

struct BatchOptions {
    std::string outDir = "pelta-out";  // each capture's results in <outDir>/<key>; see defaultCorpusOut
    int jobs = 1;
    std::string goldenDir;             // empty: no comparison
    uint64_t tolerance = 0;            // largest sample difference that still passes, in the buffer's own units
    std::optional<double> tolerancePsnr;  // given: a buffer passes at this PSNR (dB) or above instead
    int jpegQuality = 95;
    // A capture names code that runs (`library`); in a corpus run only libraries beside
    // pelta-host are run unless this is set.
    bool allowLibraryPaths = false;
    // --shard K/N: only the captures at positions K-1, K-1+N, ... of the whole corpus (count 0: all).
    uint32_t shardIndex = 0, shardCount = 0;
    // --resume: a capture whose result folder is complete and was made from the very same inputs
    // (summary.json's inputs_hash) is not run again; its earlier entry stands.
    bool resume = false;
    // --keep changed (with a golden folder): a buffer identical to its golden one is not kept.
    bool keepChangedOnly = false;
};


// A capture found from the command line and the name its results go under: the capture's
// folder relative to the folder given with its folders joined by "__" (phone-a/night-3 ->
// phone-a__night-3, so that no capture's result folder lies inside another's; the folder's own
// name for its top level), or, for a file given directly, its folder's name when it is called
// capture.json, else its stem.
struct BatchCapture {
    std::string path;
    std::string key;
};

// Captures in command-line order, each folder's in sorted order. Errors (a path that does not
// exist, a folder without captures, two captures with one key) are HostErrors; what cannot be
// read below a folder is added to `warnings` and passed over.
std::vector<BatchCapture> findCaptures(const std::vector<std::string>& targets, std::vector<std::string>& warnings);

// "K/N" with 1 <= K <= N <= kMaxShards into the index and count; nullopt for anything else.
constexpr uint32_t kMaxShards = 10000;
std::optional<std::pair<uint32_t, uint32_t>> parseShard(const std::string& text);

// The captures of shard K of N: those at 0-based positions i with i % N == K - 1, so that every
// shard gets a share of each folder and merging needs nothing but the shard numbers.
std::vector<BatchCapture> shardCaptures(const std::vector<BatchCapture>& all, uint32_t index, uint32_t count);

// Where a corpus run's results go without --out: pelta-out/<what was given>, the folders' names
// (a capture file's key) joined by "+", so that runs of two corpora never share a folder.
// A shard's default is that folder with "-shard-K-of-N" after it.
std::string defaultCorpusOut(const std::vector<std::string>& targets, uint32_t shardIndex = 0, uint32_t shardCount = 0);

// The key a capture's folder relative to the folder given becomes: its parts joined by "__".
std::string flatKey(const std::filesystem::path& relative);

// SIGINT or SIGTERM stops the workers (each removes what it had half written), keeps every
// finished capture's result and lists those in summary.json, and returns 128 + the signal.
// Exit code otherwise: 4 when a plugin crashed, else 2 when a capture could not run, else 3 when a plugin
// threw, else 1 when a comparison found a difference beyond the tolerance, else 0.
int batchRunCommand(const std::vector<std::string>& targets, const BatchOptions& options);

}  // namespace pelta::host
