/*
 * Runs the sample captures of each demo and gathers the outcomes twice: as rows for the terminal
 * table and as entries for the top summary.json. A demo whose library is absent or whose samples
 * cannot be built gets a row but no entry. Exceptions are caught per demo and per capture, so the
 * remaining ones still run. Failures reach demoCommand through the failed flag, which it turns
 * into exit code 1.
 */
#include "demo/DemoCommand.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "capture/CaptureWriter.h"
#include "common/HostError.h"
#include "common/Progress.h"
#include "common/TextTable.h"
#include "discovery/PluginCatalog.h"
#include "results/OutputFolder.h"
#include "results/SummaryFile.h"
#include "run/ChildRun.h"
#include "run/PluginLibrary.h"
#include "run/RunCapture.h"

namespace pelta::host {

namespace fs = std::filesystem;

namespace {

std::string formatMs(double ms) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f ms", ms);
    return text;
}

// The plugin by its short name, so that a row keeps within 120 columns.
std::string shortName(const std::string& library) {
    // A library the catalogue does not know keeps its full name in the table.
    const PluginReads* plugin = findPluginReads(library);
    return plugin != nullptr ? plugin->shortName : library;
}

void printTable(const std::vector<DemoRow>& rows) {
    std::vector<std::vector<std::string>> cells;
    for (const DemoRow& r : rows)
        cells.push_back({shortName(r.plugin), r.capture, r.status, r.decision,
                         r.status == "skipped" ? "-" : formatMs(r.ms)});
    printTextTable({"plugin", "capture", "status", "decision", "time"}, cells);
}

}  // namespace

// The caller must pass a valid `failed`: it is cleared here first and then only ever set to true.
std::vector<DemoRow> runDemos(const std::vector<Demo>& demos, const std::string& outDir, bool* failed,
                              int jpegQuality) {
    std::vector<DemoRow> rows;
    std::vector<nlohmann::ordered_json> entries;  // the top summary.json
    *failed = false;
    std::error_code outEc;
    // Asked before any run, since the runs may create the folder themselves. The link itself is
    // examined, so even a dangling symlink counts as existing.
    const bool outExisted = fs::exists(fs::symlink_status(outDir, outEc));
    for (const Demo& demo : demos) {
        const std::string path = resolveLibraryPath(demo.library, "");
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            // A skipped demo leaves `failed` alone, so with only some plugins built the command
            // can still return 0.
            rows.push_back({demo.library, "-", "skipped", fs::path(path).filename().string() + " is not built", 0});
            continue;
        }
        std::vector<Capture> captures;
        try {
            captures = demo.build();
        } catch (const std::exception& e) {
            rows.push_back({demo.library, "-", "failed", std::string("building the sample: ") + e.what(), 0});
            *failed = true;
            continue;
        }
        for (Capture& capture : captures) {
            progress("demo " + demo.library + ": " + capture.name);
            DemoRow row{demo.library, capture.name, "", "", 0};
            try {
                // The folder depends on the capture's name alone, so names must differ across all
                // demos or results share a folder.
                const std::string dir = (fs::path(outDir) / capture.name).string();
                // The capture as the plugin is handed it, written beside its results so that
                // `pelta-host run <dir>/capture.json` replays it (and can be varied by hand).
                const CaptureSnapshot snapshot(capture, "pelta-host demo sample " + capture.name + " (" + demo.library + ")",
                                               "input/");
                RunDecision decision;
                RunRecord record =
                    runCaptureToFolder(capture, dir, jpegQuality, Isolation::ChildProcess, {}, &decision);
                // The snapshot was taken before the run, which may change the capture's buffers. A
                // run that throws never gets here.
                snapshot.write(dir);
                row.status = record.pluginThrew ? "threw"
                             : record.status    ? std::to_string(*record.status)
                                                : "-";
                row.decision = decision.line;
                row.ms = record.requestMs;
                // A non-zero status is no failure here: status 3 shows as "3" in the row and the
                // exit code stays 0.
                if (record.pluginThrew) *failed = true;
                entries.push_back(summaryEntry(capture.name, capture.name, std::nullopt, capture, record, decision));
            } catch (const PluginCrash& e) {
                row.status = "failed";
                row.decision = e.what();
                *failed = true;
                // Both handlers give the row "failed"; the entry tells them apart, with 4 for a
                // crash and 2 for other exceptions.
                entries.push_back(failedSummaryEntry(capture.name, capture.name, std::nullopt, demo.library, 4, e.what()));
            } catch (const std::exception& e) {
                row.status = "failed";
                row.decision = e.what();
                *failed = true;
                entries.push_back(failedSummaryEntry(capture.name, capture.name, std::nullopt, demo.library, 2, e.what()));
            }
            // Outside the try, so failed captures are listed too; one whose run threw shows 0.0
            // ms.
            rows.push_back(row);
        }
    }
    // A folder the demo made to hold the result folders is marked as pelta-host's too.
    if (!outExisted && fs::is_directory(outDir, outEc)) writeFolderMarker(outDir, kDemoFolder);
    // When every demo was skipped the folder may not exist, and then no summary is written.
    if (fs::is_directory(outDir, outEc)) {
        if (summaryReplaceable(outDir))
            writeSummary(outDir, "demo", entries);
        else
            std::fprintf(stderr, "pelta-host: warning: %s/%s is not one pelta-host wrote; left as it is\n",
                         outDir.c_str(), kSummaryFileName);
    }
    printTable(rows);
    std::printf("\nresults in %s\n", fs::absolute(outDir).lexically_normal().string().c_str());
    return rows;
}

int demoCommand(const std::vector<Demo>& demos, const std::string& outDir, int jpegQuality) {
    bool failed = false;
    runDemos(demos, outDir, &failed, jpegQuality);
    return failed ? 1 : 0;
}

}  // namespace pelta::host
