// `pelta-host demo`: runs every demo, writes each result folder and prints a summary table.
#pragma once

#include <string>
#include <vector>

#include "demo/Demo.h"
#include "ultrahdr/UltraHdrResult.h"

namespace pelta::host {

struct DemoRow {
    std::string plugin;
    std::string capture;
    std::string status;    // processRequest's answer, "skipped" or "failed"
    std::string decision;
    double ms = 0;
};

// Runs the demos into <outDir>/<capture name>; a demo whose library is not built is skipped.
// Returns the rows of the summary (also printed). `failed` is set when a demo could not run.
// `jpegQuality`: of the gain-map results' ultrahdr.jpg.
std::vector<DemoRow> runDemos(const std::vector<Demo>& demos, const std::string& outDir, bool* failed,
                              int jpegQuality = uhdr::kDefaultJpegQuality);

// The command (with demoList()): 0 when every demo that could run ran.
int demoCommand(const std::vector<Demo>& demos, const std::string& outDir,
                int jpegQuality = uhdr::kDefaultJpegQuality);

}  // namespace pelta::host
