#include "run/BatchRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "capture/CaptureParser.h"
#include "common/HostError.h"
#include "common/Interrupt.h"
#include "common/Progress.h"
#include "common/TextTable.h"
#include "discovery/PluginCatalog.h"
#include "results/GoldenResult.h"
#include "results/KeptBuffers.h"
#include "results/OutputFolder.h"
#include "results/ResultComparison.h"
#include "results/SummaryFile.h"
#include "run/CaptureSearch.h"
#include "run/ChildChannel.h"
#include "run/ChildRun.h"
#include "run/PluginLibrary.h"
#include "run/RunCapture.h"

namespace pelta::host {

namespace fs = std::filesystem;
// Rows keep their fields in the order they were set: summary.json entries travel in them.
using json = nlohmann::ordered_json;

namespace {

// A folder given as "corpus/", ".", or through a link: its own name, never an empty one.
fs::path folderPath(const std::string& target) {
    fs::path path = fs::absolute(target).lexically_normal();
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    return path;
}

std::string folderName(const std::string& target) {
    const std::string name = folderPath(target).filename().string();
    return name.empty() ? "root" : name;
}

std::string keyOfFile(const fs::path& file) {
    if (file.filename() == "capture.json") {
        const fs::path parent = fs::absolute(file).lexically_normal().parent_path();
        return parent.filename().string();
    }
    return file.stem().string();
}

// A capture from someone else is code that runs: in a corpus, where captures are not each looked
// at, only the plugins beside pelta-host run unless the user allows library paths.
void checkLibraryAllowed(const Capture& capture, const std::string& capturePath) {
    std::error_code ec;
    const fs::path library = fs::weakly_canonical(resolveLibraryPath(capture.library, capture.baseDir), ec);
    const fs::path own = fs::weakly_canonical(hostBinaryDir(), ec);
    if (library.parent_path() == own) return;
    throw HostError(capturePath, "library",
                    library.string() + " is not beside pelta-host, and a capture's library is code that runs; "
                                       "give --allow-library-paths to run libraries from other folders");
}

// A capture the run leaves as it was: its earlier entry, as the corpus lists it.
json resumedRow(const BatchCapture& capture, json entry) {
    entry["name"] = capture.key;
    entry["folder"] = capture.key;
    entry["capture"] = capture.path;  // as given this time: the same bytes, perhaps another path
    entry.erase("compare");  // compared afresh when asked
    if (entry.value("exit", 0) == 1) entry["exit"] = 0;
    json row = {{"key", capture.key}, {"kind", entry.value("exit", 0) == 3 ? "threw" : "ran"}, {"resumed", true}};
    row["line"] = entry.value("line", std::string("-"));
    row["status"] = entry.contains("status") && entry["status"].is_number_integer()
                        ? std::to_string(entry["status"].get<int64_t>())
                        : "-";
    if (entry.contains("request_ms") && entry["request_ms"].is_number()) row["ms"] = entry["request_ms"];
    row["entry"] = std::move(entry);
    return row;
}

// Results are never written into the golden results this command reads.
bool inGoldenTree(const BatchOptions& options) {
    return !options.goldenDir.empty() && liesWithin(options.outDir, options.goldenDir);
}

// One capture run in the worker process; what the parent prints and decides on.
json runOne(const BatchCapture& capture, const BatchOptions& options, bool corpus) {
    json row = {{"key", capture.key}, {"kind", "ran"}};
    const std::string dir = (fs::path(options.outDir) / capture.key).string();
    std::string plugin;
    try {
        Capture parsed = parseCaptureFile(capture.path);
        plugin = parsed.library;
        if (corpus && !options.allowLibraryPaths) checkLibraryAllowed(parsed, capture.path);
        for (const std::string& warning : unreadPropertyWarnings(parsed.properties)) row["warnings"].push_back(warning);
        CommandInputs inputs = captureInputs(parsed, capture.path);
        if (!options.goldenDir.empty()) inputs.trees.push_back(options.goldenDir);
        std::optional<json> earlier;
        if (options.resume) earlier = resumableEntry(dir, inputs.contentHash);
        if (earlier) {
            row = resumedRow(capture, std::move(*earlier));
        } else {
            RunDecision decision;
            const RunRecord record =
                runCaptureToFolder(parsed, dir, options.jpegQuality, Isolation::ChildProcess, inputs, &decision);
            row["line"] = decision.line;
            row["entry"] = summaryEntry(capture.key, capture.key, capture.path, parsed, record, decision,
                                        inputs.contentHash);
            row["status"] = record.status ? std::to_string(*record.status) : "-";
            row["ms"] = record.requestMs;
            if (record.pluginThrew) row["kind"] = "threw";
        }
        if (!options.goldenDir.empty()) {
            const ResultComparison comparison = compareResultFolders(
                (fs::path(options.goldenDir) / capture.key).string(), dir, {options.tolerance, options.tolerancePsnr});
            row["comparison"] = comparison.summary();
            row["compare"] = comparison.toJson();
            row["differs"] = !comparison.withinTolerance();
            if (options.keepChangedOnly) row["compare"]["not_kept"] = dropBuffersSameAsGolden(dir, comparison);
        }
        if (row.contains("compare")) {
            // The capture's own summary.json gets the comparison too.
            json& entry = row["entry"];
            entry["compare"] = row["compare"];
            if (row.value("differs", false) && entry.value("exit", 0) == 0) entry["exit"] = 1;
            json own = entry;
            own["folder"] = ".";
            writeSummary(dir, "run", {own});
        }
    } catch (const Interrupted&) {
        // What was half written is gone; the capture is not listed, so a later --resume runs it.
        row = {{"key", capture.key}, {"kind", "interrupted"}};
    } catch (const PluginCrash& e) {
        row["kind"] = "crashed";
        row["status"] = e.what();
        row["entry"] = failedSummaryEntry(capture.key, capture.key, capture.path, plugin, 4, e.what());
    } catch (const std::exception& e) {
        row["kind"] = "error";
        row["status"] = e.what();
        row["entry"] = failedSummaryEntry(capture.key, capture.key, capture.path, plugin, 2, e.what());
    }
    return row;
}

struct Worker {
    pid_t pid;
    int fd;
    size_t index;
};

// Starts a worker for capture `index`; its row comes back through a pipe.
Worker startWorker(const std::vector<BatchCapture>& captures, size_t index, const BatchOptions& options,
                   bool corpus) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw HostError("", "", "cannot make a pipe for a worker");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw HostError("", "", "cannot start a worker process");
    if (pid == 0) {
        ::close(fds[0]);
        // A run killed outright takes its workers along (each removes what it half wrote), so a
        // later run never finds a live worker's folder among those it sweeps.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(0);
        setTemporaryFolderOwner(::getpid());
        reopenInterruptWakeAfterFork();
        const std::vector<uint8_t> row = json::to_cbor(runOne(captures[index], options, corpus));
        FrameWriter(fds[1]).send(FrameType::Record, row.data(), row.size());
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(0);
    }
    ::close(fds[1]);
    return {pid, fds[0], index};
}

json finishWorker(const Worker& worker, const BatchCapture& capture) {
    FrameReader reader(worker.fd);
    FrameType type;
    uint64_t size = 0;
    std::string payload;
    json row;
    if (reader.next(type, size) && type == FrameType::Record && reader.payload(payload, size))
        row = json::from_cbor(payload, true, false);
    ::close(worker.fd);
    if (row.is_discarded() || !row.is_object())
        row = {{"key", capture.key},
               {"kind", "crashed"},
               {"status", "the worker process died"},
               {"entry", failedSummaryEntry(capture.key, capture.key, capture.path, "", 4, "the worker process died")}};
    return row;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> parseShard(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() || text.size() > 11) return std::nullopt;
    const std::string k = text.substr(0, slash), n = text.substr(slash + 1);
    if (k.find_first_not_of("0123456789") != std::string::npos || n.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long index = std::stoul(k), count = std::stoul(n);
    if (index < 1 || count < 1 || index > count || count > kMaxShards) return std::nullopt;
    return std::make_pair(static_cast<uint32_t>(index), static_cast<uint32_t>(count));
}

std::vector<BatchCapture> shardCaptures(const std::vector<BatchCapture>& all, uint32_t index, uint32_t count) {
    if (count == 0) return all;
    std::vector<BatchCapture> shard;
    for (size_t i = index - 1; i < all.size(); i += count) shard.push_back(all[i]);
    return shard;
}

std::string defaultCorpusOut(const std::vector<std::string>& targets, uint32_t shardIndex, uint32_t shardCount) {
    std::string name;
    for (const std::string& target : targets) {
        std::error_code ec;
        const std::string part = fs::is_directory(target, ec) ? folderName(target) : keyOfFile(target);
        name += (name.empty() ? "" : "+") + part;
    }
    if (name.empty()) name = "corpus";
    if (shardCount != 0) name += "-shard-" + std::to_string(shardIndex) + "-of-" + std::to_string(shardCount);
    return (fs::path("pelta-out") / name).string();
}

std::string flatKey(const fs::path& relative) {
    std::string key;
    for (const fs::path& part : relative)
        if (!part.empty() && part != ".") key += (key.empty() ? "" : "__") + part.string();
    return key;
}

std::vector<BatchCapture> findCaptures(const std::vector<std::string>& targets, std::vector<std::string>& warnings) {
    std::vector<BatchCapture> found;
    for (const std::string& target : targets) {
        std::error_code ec;
        if (fs::is_directory(target, ec)) {
            const CaptureSearch search = searchCaptures(target);
            warnings.insert(warnings.end(), search.warnings.begin(), search.warnings.end());
            if (search.files.empty()) throw HostError(target, "", "no capture.json below this folder");
            const fs::path root = folderPath(target);
            for (const fs::path& file : search.files) {
                const fs::path relative =
                    fs::absolute(file).lexically_normal().parent_path().lexically_relative(root);
                const std::string key = flatKey(relative);
                found.push_back({file.string(), key.empty() ? folderName(target) : key});
            }
        } else if (fs::exists(target, ec)) {
            found.push_back({target, keyOfFile(target)});
        } else {
            throw HostError(target, "", "no such capture file or folder");
        }
    }
    std::map<std::string, std::string> byKey;
    for (const BatchCapture& c : found) {
        auto [it, added] = byKey.emplace(c.key, c.path);
        if (!added)
            throw HostError(c.path, "", "its results would go to the same folder \"" + c.key + "\" as " + it->second +
                                            "'s; run them apart");
    }
    return found;
}

int batchRunCommand(const std::vector<std::string>& targets, const BatchOptions& options) {
    std::vector<std::string> searchWarnings;
    const std::vector<BatchCapture> all = findCaptures(targets, searchWarnings);
    const std::vector<BatchCapture> captures = shardCaptures(all, options.shardIndex, options.shardCount);
    for (const std::string& warning : searchWarnings)
        std::fprintf(stderr, "pelta-host: warning: %s\n", warning.c_str());
    bool corpus = all.size() > 1 || options.shardCount != 0;
    for (const std::string& target : targets) {
        std::error_code ec;
        corpus |= fs::is_directory(target, ec);
    }
    std::error_code outEc;
    const bool outExisted = fs::exists(fs::symlink_status(options.outDir, outEc));
    if (options.keepChangedOnly && options.goldenDir.empty())
        throw HostError("--keep changed", "", "keeps the buffers that differ from golden results: give --compare too");
    if (!options.goldenDir.empty() && !fs::is_directory(options.goldenDir))
        throw HostError(options.goldenDir, "--compare", "no such folder of earlier results");
    // Every golden result is checked before anything runs: one that is malformed or names a
    // buffer file outside its folder, not a regular file or of the wrong size refuses the command
    // (one line, nothing written) rather than failing one capture after its run.
    if (!options.goldenDir.empty())
        for (const BatchCapture& capture : captures) readGoldenResult((fs::path(options.goldenDir) / capture.key).string());
    // Workers running side by side would mix their progress lines: the parent says what finished.
    const bool quietWorkers = options.jobs > 1;
    const bool progressWas = progressEnabled();
    if (quietWorkers) setProgressEnabled(false);

    // Temporary folders of runs that ended without cleaning up (killed, or the machine went down).
    if (outExisted)
        for (const std::string& stale : sweepStaleTemporaryFolders(options.outDir))
            std::fprintf(stderr, "pelta-host: removed %s, left by a run that has ended\n", stale.c_str());
    // The folder for the result folders is made, and marked as pelta-host's, before any capture
    // runs: a run killed outright leaves a folder a later run (--resume, merge, report) knows. An
    // empty folder given counts as made for it. A shard with no capture of its own (more shards
    // than captures) still says so in its folder.
    const bool makeOut = !outExisted || (fs::is_directory(fs::symlink_status(options.outDir, outEc)) &&
                                         fs::is_empty(options.outDir, outEc) && !outEc);
    if (makeOut && !inGoldenTree(options)) {
        fs::create_directories(options.outDir, outEc);
        if (fs::is_directory(options.outDir, outEc)) writeFolderMarker(options.outDir, kCorpusFolder);
    }

    std::vector<json> rows(captures.size());
    std::vector<Worker> running;
    size_t next = 0, finished = 0;
    bool stopping = false;
    while (finished < next || (!stopping && next < captures.size())) {
        if (!stopping && interruptSignal() != 0) {
            // Every worker stops its capture and removes what it had half written; their rows
            // still come back, so the captures that did finish are listed.
            stopping = true;
            for (const Worker& w : running) ::kill(w.pid, SIGTERM);
        }
        while (!stopping && next < captures.size() && running.size() < static_cast<size_t>(std::max(1, options.jobs)))
            running.push_back(startWorker(captures, next++, options, corpus));
        if (running.empty()) continue;
        // A worker's row is read as soon as it is there, before the worker is reaped: a row
        // longer than the pipe holds would otherwise keep the worker from ever ending.
        std::vector<pollfd> fds;
        for (const Worker& w : running) fds.push_back({w.fd, POLLIN, 0});
        // Once stopping, the wake pipe stays readable: waited on no more.
        const int wake = stopping ? -1 : interruptWakeFd();
        if (wake >= 0) fds.push_back({wake, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw HostError("", "", "lost track of the worker processes");
        }
        size_t ready = 0;
        while (ready < running.size() && fds[ready].revents == 0) ++ready;
        if (ready == running.size()) continue;
        auto it = running.begin() + static_cast<std::ptrdiff_t>(ready);
        rows[it->index] = finishWorker(*it, captures[it->index]);
        int status = 0;
        while (::waitpid(it->pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A worker the stop reached before its row was out is stopped, not crashed.
        if (stopping && rows[it->index].value("kind", "") == "crashed") rows[it->index] = json();
        ++finished;
        if (progressWas && rows[it->index].is_object())
            std::fprintf(stderr, "  .. %zu/%zu %s: %s\n", finished, captures.size(), captures[it->index].key.c_str(),
                         rows[it->index].value("resumed", false) ? "kept from the earlier run"
                                                                 : rows[it->index].value("kind", "").c_str());
        running.erase(it);
    }
    const int stoppedBy = interruptSignal();
    // Captures that did not run (or were stopped) have no row: the table and summary.json list
    // only what finished.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const json& row) { return !row.is_object() || row.value("kind", "") == "interrupted"; }),
               rows.end());
    if (quietWorkers) setProgressEnabled(progressWas);
    // A folder this run made to hold the result folders is marked as pelta-host's too.
    if (!outExisted && fs::is_directory(options.outDir, outEc)) writeFolderMarker(options.outDir, kCorpusFolder);

    // A misspelt switch in a capture would otherwise change nothing without a word.
    for (const json& row : rows)
        for (const json& warning : row.value("warnings", json::array()))
            std::fprintf(stderr, "pelta-host: warning: %s: properties: %s\n", row.value("key", "").c_str(),
                         warning.get<std::string>().c_str());

    // The top summary.json lists every capture, in the order the table does.
    std::vector<nlohmann::ordered_json> entries;
    for (const json& row : rows)
        if (row.contains("entry")) entries.push_back(row["entry"]);
    // Never into the golden results this command reads (their captures were refused already).
    const bool inGolden = !options.goldenDir.empty() && liesWithin(options.outDir, options.goldenDir);
    if (fs::is_directory(options.outDir, outEc) && !inGolden) {
        if (summaryReplaceable(options.outDir))
            writeSummary(options.outDir, "run", entries,
                         options.shardCount == 0 ? json(nullptr)
                                                 : json{{"index", options.shardIndex},
                                                        {"count", options.shardCount},
                                                        {"captures", all.size()}});
        else
            std::fprintf(stderr, "pelta-host: warning: %s/%s is not one pelta-host wrote; left as it is\n",
                         options.outDir.c_str(), kSummaryFileName);
    }

    const bool comparing = !options.goldenDir.empty();
    std::vector<std::string> headers = {"capture", "status", "request ms", "decision"};
    if (comparing) headers.push_back("comparison");
    std::vector<std::vector<std::string>> table;
    bool crashed = false, failed = false, threw = false, differs = false;
    for (const json& row : rows) {
        const std::string kind = row.value("kind", "");
        crashed |= kind == "crashed";
        failed |= kind == "error";
        threw |= kind == "threw";
        differs |= row.value("differs", false);
        char ms[32] = "-";
        if (row.contains("ms")) std::snprintf(ms, sizeof ms, "%.1f", row["ms"].get<double>());
        std::vector<std::string> cells = {row.value("key", ""),
                                          (kind == "threw" ? "threw, " : "") + row.value("status", std::string("-")), ms,
                                          row.value("line", std::string("-"))};
        if (comparing) cells.push_back(row.value("comparison", "-"));
        table.push_back(std::move(cells));
    }
    printTextTable(headers, table);
    std::printf("\nresults in %s\n", fs::absolute(options.outDir).lexically_normal().string().c_str());
    if (stoppedBy != 0) {
        const Interrupted stop(stoppedBy);
        std::fprintf(stderr, "pelta-host: %s; %zu of %zu captures finished and are kept (run again with --resume)\n",
                     stop.what(), rows.size(), captures.size());
        return stop.exitCode();
    }
    if (crashed) return 4;
    if (failed) return 2;
    if (threw) return 3;
    return differs ? 1 : 0;
}

}  // namespace pelta::host
