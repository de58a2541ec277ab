/*
 * Replays one capture: parses it, warns about properties that no plugin reads, sweeps leftovers
 * beside the result folder, runs the plugin in a child process and prints the outcome. Parsing
 * comes first, so a capture that cannot be read throws before any folder is touched. Failures
 * other than an exception in the plugin leave as C++ exceptions, which main turns into exit codes.
 */
#include "cli/RunCommand.h"

#include <cstdio>
#include <filesystem>

#include "capture/CaptureParser.h"
#include "common/Progress.h"
#include "discovery/PluginCatalog.h"
#include "results/OutputFolder.h"
#include "run/RunCapture.h"

namespace pelta::host {

namespace fs = std::filesystem;

int runCommand(const std::string& capturePath, const std::string& outDir, int jpegQuality) {
    progress("reading " + capturePath);
    Capture capture = parseCaptureFile(capturePath);
    // A misspelt switch would otherwise be set, read by nobody, and change nothing without a word.
    for (const std::string& warning : unreadPropertyWarnings(capture.properties))
        std::fprintf(stderr, "pelta-host: warning: %s: properties: %s\n", capture.file.c_str(), warning.c_str());
    const std::string dir = outDir.empty() ? (fs::path("pelta-out") / capture.name).string() : outDir;
    // What an earlier run into this folder left when it was killed outright.
    const fs::path final = fs::absolute(dir).lexically_normal();
    // A path given as "out/" keeps its trailing slash through normalising and so has no file name;
    // the parent path drops the slash, and "/w/out/" becomes "/w/out".
    const fs::path named = final.has_filename() ? final : final.parent_path();
    std::error_code ec;
    // With the error code a missing parent folder just counts as "not a folder" and the sweep is
    // skipped.
    if (fs::is_directory(named.parent_path(), ec))
        for (const std::string& stale : sweepStaleTemporaryFolders(named.parent_path().string(), named.filename().string()))
            std::fprintf(stderr, "pelta-host: removed %s, left by a run that has ended\n", stale.c_str());
    RunDecision decision;
    RunRecord record = runCaptureToFolder(capture, dir, jpegQuality, Isolation::ChildProcess,
                                          captureInputs(capture, capturePath), &decision);

    std::printf("%s: status %s, enabled %s, %zu call(s), %zu node result(s), %zu log line(s), %zu dump(s), "
                "processRequest %.1f ms\n",
                record.name.c_str(), record.status ? std::to_string(*record.status).c_str() : "-",
                record.enabled ? (*record.enabled ? "true" : "false") : "not asked", record.calls.size(),
                record.results.size(), record.log.size(), record.dumps.size(), record.requestMs);
    std::printf("%s: %s\n", decision.kind.c_str(), decision.line.c_str());
    std::printf("results in %s\n", fs::absolute(dir).lexically_normal().string().c_str());
    // By now the results are written and their place is printed; the exceptions only add lines and
    // the exit code.
    if (record.pluginThrew) {
        for (const CallRecord& call : record.calls)
            if (!call.exception.empty())
                std::fprintf(stderr, "pelta-host: %s: %s threw: %s\n", record.name.c_str(), call.call.c_str(),
                             call.exception.c_str());
        return 3;
    }
    return 0;
}

}  // namespace pelta::host
