// summary.json: what each capture of a run came to, for scripts (the fields are documented in
// tools/pelta-host/README.md and change only on purpose). A result folder holds one for its
// capture; the folder of a corpus run or of the demo holds one listing every capture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/Capture.h"
#include "decisions/RunDecision.h"
#include "run/PluginRunner.h"

namespace pelta::host {

constexpr const char* kSummaryFileName = "summary.json";
constexpr const char* kSummarySchema = "pelta-host summary 1";

// One capture's entry. `folder`: its result folder relative to the summary's; `capturePath`: the
// capture file it came from (none for a demo sample). Exit 0, or 3 when the plugin threw; a
// corpus run sets 1 for a difference from golden. `inputsHash`: the content hash of what the run
// read (capture/CaptureHash.h), null for a capture built in memory.
nlohmann::ordered_json summaryEntry(const std::string& name, const std::string& folder,
                                    const std::optional<std::string>& capturePath, const Capture& capture,
                                    const RunRecord& record, const RunDecision& decision,
                                    const std::optional<std::string>& inputsHash = std::nullopt);

// The entry of a capture that did not run (exit 2) or whose plugin crashed (exit 4).
nlohmann::ordered_json failedSummaryEntry(const std::string& name, const std::string& folder,
                                          const std::optional<std::string>& capturePath, const std::string& plugin,
                                          int exit, const std::string& error);

// Writes `dir`/summary.json (through a temporary file renamed into place, so a reader never sees
// half of it). `command`: "run" or "demo". `shard`, when not null, goes before the captures: which
// slice of a corpus they are ({"index": K, "count": N, "captures": all shards' captures}).
void writeSummary(const std::string& dir, const std::string& command, const std::vector<nlohmann::ordered_json>& entries,
                  const nlohmann::ordered_json& shard = nullptr);

// Whether `dir`/summary.json may be written: absent, or a regular file pelta-host wrote (its
// schema field says so). A file of the user's, or a link, is never replaced.
bool summaryReplaceable(const std::string& dir);

// For `run --resume`: the entry of the result folder `dir`'s own summary.json when the folder is
// a complete result (pelta-host's result marker, its summary.json of our schema with one entry)
// of a run that read exactly `inputsHash`; nullopt otherwise.
std::optional<nlohmann::ordered_json> resumableEntry(const std::string& dir, const std::string& inputsHash);

}  // namespace pelta::host
