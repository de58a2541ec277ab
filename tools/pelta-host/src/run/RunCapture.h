// One capture from start to result folder: properties set, library loaded (everything that can
// be wrong with the input fails here, before any output exists), plugin run, results written to
// a temporary folder and moved into place.
#pragma once

#include <string>

#include "capture/Capture.h"
#include "decisions/RunDecision.h"
#include "results/OutputFolder.h"
#include "run/PluginRunner.h"
#include "ultrahdr/UltraHdrResult.h"

namespace pelta::host {

// Where the plugin runs. In a child process (what the commands do) a plugin that crashes, aborts
// or calls exit() ends only that process: the run throws PluginCrash and leaves no folder.
enum class Isolation { InProcess, ChildProcess };

// Dumps go to <outDir>/dumps unless PELTA_DUMP_ROOT names another root. A gain-map result with
// an SDR input also gets ultrahdr.jpg, its JPEGs at `jpegQuality`. `inputs`: what the command
// reads, which `outDir` must not hold (see checkOutputTarget); the first of them, when given, is
// the capture file summary.json names. What the plugin decided goes to summary.json, result.json
// and, when asked for, `decision`.
RunRecord runCaptureToFolder(Capture& capture, const std::string& outDir,
                             int jpegQuality = uhdr::kDefaultJpegQuality, Isolation isolation = Isolation::InProcess,
                             const CommandInputs& inputs = {}, RunDecision* decision = nullptr);

// The files a capture read from `capturePath` is made of: the file and its buffer files.
CommandInputs captureInputs(const Capture& capture, const std::string& capturePath);

}  // namespace pelta::host
