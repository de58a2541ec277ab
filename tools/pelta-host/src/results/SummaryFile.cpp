/*
 * Builds the entries of summary.json, writes the document and reads it back to decide what a later
 * run may keep or replace. summaryEntry and failedSummaryEntry give the same keys in the same
 * order, with null where a failed capture has nothing to tell. summaryReplaceable and
 * resumableEntry both judge an existing file through ownSummary. writeSummary does not ask what it
 * replaces, so a caller that must spare a foreign file calls summaryReplaceable first.
 */
#include "results/SummaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/HostError.h"
#include "common/RegularFile.h"
#include "results/OutputFolder.h"

namespace pelta::host {

namespace {

using Json = nlohmann::ordered_json;

// A summary lists at most as many captures as a corpus run has; far more than any file of ours.
constexpr uint64_t kMaxSummaryBytes = uint64_t{64} << 20;

Json pathOrNull(const std::optional<std::string>& path) { return path ? Json(*path) : Json(nullptr); }

}  // namespace

Json summaryEntry(const std::string& name, const std::string& folder, const std::optional<std::string>& capturePath,
                  const Capture& capture, const RunRecord& record, const RunDecision& decision,
                  const std::optional<std::string>& inputsHash) {
    // Only the first call that threw is kept: if the second of three calls throws "bad size", the
    // text is its name followed by " threw: bad size". The exit code comes from pluginThrew, not
    // from this text.
    std::string error;
    for (const CallRecord& call : record.calls)
        if (!call.exception.empty() && error.empty()) error = call.call + " threw: " + call.exception;
    // request_ms is rounded to three decimals: 12.34567 becomes 12345.67, then 12346, then 12.346.
    return {{"name", name},
            {"folder", folder},
            {"capture", pathOrNull(capturePath)},
            {"inputs_hash", pathOrNull(inputsHash)},
            {"plugin", capture.library},
            {"kind", decision.kind},
            {"status", record.status ? Json(*record.status) : Json(nullptr)},
            {"exit", record.pluginThrew ? 3 : 0},
            {"error", error.empty() ? Json(nullptr) : Json(error)},
            {"request_ms", std::round(record.requestMs * 1000) / 1000},
            {"line", decision.line},
            {"decision", decision.figures}};
}

// The error also fills "line", so a reader that shows only that field still gets the reason.
// `plugin` is empty when the capture failed before its library was known.
Json failedSummaryEntry(const std::string& name, const std::string& folder, const std::optional<std::string>& capturePath,
                        const std::string& plugin, int exit, const std::string& error) {
    return {{"name", name},   {"folder", folder},     {"capture", pathOrNull(capturePath)},
            {"inputs_hash", nullptr},
            {"plugin", plugin}, {"kind", nullptr},     {"status", nullptr},
            {"exit", exit},   {"error", error},       {"request_ms", nullptr},
            {"line", error},  {"decision", nullptr}};
}

namespace {

// `dir`/summary.json when it is a regular file (not a link) of our schema; null otherwise.
Json ownSummary(const std::string& dir) {
    const std::string path = (std::filesystem::path(dir) / kSummaryFileName).string();
    struct stat st {};
    // lstat looks at the name itself, so a link is refused even when it leads to a regular file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    RegularFileLimits limits;
    limits.maxBytes = kMaxSummaryBytes;
    std::string problem;
    const std::optional<std::string> text = readRegularFile(path, limits, problem);
    if (!text) return nullptr;
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends as null below.
    Json parsed = Json::parse(*text, nullptr, false);
    return parsed.is_object() && parsed.value("schema", std::string()) == kSummarySchema ? parsed : Json(nullptr);
}

}  // namespace

bool summaryReplaceable(const std::string& dir) {
    const std::string path = (std::filesystem::path(dir) / kSummaryFileName).string();
    struct stat st {};
    // Only a missing file counts as absent. Another failure, such as a denied permission, answers
    // false.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return !ownSummary(dir).is_null();
}

std::optional<Json> resumableEntry(const std::string& dir, const std::string& inputsHash) {
    if (inputsHash.empty() || folderMarkerKind(dir) != kResultFolder.name) return std::nullopt;
    const Json summary = ownSummary(dir);
    if (summary.is_null() || !summary.contains("captures") || !summary["captures"].is_array() ||
        summary["captures"].size() != 1)
        return std::nullopt;
    const Json& entry = summary["captures"][0];
    // A null hash, as failedSummaryEntry writes, never equals a string, so such a capture runs
    // again.
    if (!entry.is_object() || !entry.contains("inputs_hash") || entry["inputs_hash"] != inputsHash) return std::nullopt;
    // A folder that lacks buffers (--keep changed) is not a whole result to keep.
    if (entry.contains("compare") && entry["compare"].is_object() && entry["compare"].contains("not_kept") &&
        !entry["compare"]["not_kept"].empty())
        return std::nullopt;
    return entry;
}

void writeSummary(const std::string& dir, const std::string& command, const std::vector<Json>& entries,
                  const Json& shard) {
    const std::filesystem::path final = std::filesystem::path(dir) / kSummaryFileName;
    // The temporary file sits in the same folder because a rename cannot cross file systems; the
    // process id keeps two writers apart.
    const std::filesystem::path temp = std::filesystem::path(dir) / (".summary.json." + std::to_string(::getpid()));
    Json summary = {{"schema", kSummarySchema}, {"command", command}};
    if (!shard.is_null()) summary["shard"] = shard;
    summary["captures"] = entries;
    // Capture names and log text may carry bytes that are not UTF-8: replaced, not fatal.
    const std::string text = summary.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    // A new file of our own: never one that is there already, nor through a link planted under the name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    // A write may take only part: after 4096 of 10000 bytes, the next starts at offset 4096 with
    // 5904 left. A return of zero counts as failure, so the loop cannot spin.
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    // close can report a write error that came late, so its result counts too.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
        std::error_code ec;
        // When open failed, a file under this name is not ours, so it stays.
        if (fd >= 0) std::filesystem::remove(temp, ec);
        throw HostError(final.string(), "", "could not be written");
    }
    std::error_code ec;
    // The rename replaces an earlier summary in one step; if it fails, that one is still in place.
    std::filesystem::rename(temp, final, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw HostError(final.string(), "", "could not be written");
    }
}

}  // namespace pelta::host
