// The plugin side of a run in a child process of its own, so that a plugin that crashes, aborts
// or calls exit() cannot take pelta-host down with it. The child loads the library, runs the
// request and unloads; its log lines and the name of each call reach the parent as they happen,
// and at the end the run record and every buffer of the capture (pixels and metadata) come back.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "capture/PriorBuffers.h"
#include "run/CallObserver.h"
#include "run/PluginRunner.h"

namespace pelta::host {

// The child died: what() is the one-line report, e.g. "plugin crashed: SIGSEGV in processRequest".
class PluginCrash : public std::runtime_error {
public:
    PluginCrash(const std::string& report, std::vector<std::string> lastLog)
        : std::runtime_error(report), mLastLog(std::move(lastLog)) {}
    // The plugin's last log lines before it died, oldest first.
    const std::vector<std::string>& lastLog() const { return mLastLog; }

private:
    std::vector<std::string> mLastLog;
};

// What the work in the child can tell the parent while it runs.
struct ChildSide {
    CallObserver observeCall;
    // The temporary result folder the work made: the parent removes it unless the run succeeds.
    std::function<void(const std::string& temp)> announceFolder;
};

struct ChildResult {
    RunRecord record;
    std::string folder;  // the announced temporary folder, empty when none
    PriorBuffers prior;  // the buffers the plugin changed, as they were before
};

// In a child that runs plugin code: a crash must end the child with its signal, for the parent
// to name it, so the handlers a sanitizer runtime may have installed are taken back.
void restoreDefaultCrashSignals();

// How many of the plugin's last log lines a crash report shows.
constexpr size_t kCrashLogLines = 20;

// Runs `work` in a child process and fills `capture` with the buffers as the child left them
// (those it changed keep their bytes before in ChildResult::prior).
// A HostError in the child is thrown again here (the run could not start); a child that dies
// or exits without finishing is a PluginCrash. Either way an announced folder is removed.
ChildResult runInChildProcess(Capture& capture, const std::function<RunRecord(const ChildSide&)>& work);

}  // namespace pelta::host
