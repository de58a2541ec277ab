// Drives one plugin object through one request exactly as the engine does: create, initialize,
// isEnabled (when the capture asks), needPreProcess, processRequest in the capture's form,
// flushRequest (when asked), destroy, delete through the virtual destructor. Records every call,
// the node results handed back through the result callback, and what the plugin logged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "pluginutils_testing.h"
#include "run/CallObserver.h"
#include "run/PluginLibrary.h"

namespace pelta::host {

struct CallRecord {
    std::string call;
    std::optional<int> status;    // calls that return an int status
    std::optional<bool> answer;   // calls that return bool
    std::string exception;        // what() of an exception that left the plugin
    double ms = 0;
};

struct NodeResultRecord {
    uint32_t kind = 0;
    uint32_t frameNumber = 0;
    uint64_t timestamp = 0;
    std::optional<std::string> exifInfo;
};

// An output the host allocated because the plugin asked for it (customizeOutBufferFormats).
struct AllocatedOutput {
    uint32_t port = 0;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct RunRecord {
    std::string libraryPath;
    std::string name;               // provider name
    std::optional<bool> enabled;    // isEnabled's answer, when asked
    std::optional<int> status;      // processRequest's answer
    std::vector<CallRecord> calls;
    std::vector<NodeResultRecord> results;
    std::vector<std::string> log;
    std::vector<std::string> hostLog;
    std::vector<pelta::pluginutils::DumpRecord> dumps;
    double requestMs = 0;           // time in processRequest
    bool pluginThrew = false;
    std::vector<AllocatedOutput> allocatedOutputs;  // in the order they were added to the capture
};

// The formats of the capture's input ports (the first image of each), as the engine describes
// them to customizeOutBufferFormats.
std::map<int, vualgo2::VuaFrameInfo> inputFormats(const Capture& capture);

// The output buffers for a buffers-form capture that names none: the plugin's answer to
// customizeOutBufferFormats, added to `capture.outputs` in port order and listed in `record`.
// A plugin that asks for nothing, or for something no buffer can be, is a HostError.
void allocateAskedOutputs(Capture& capture, const std::map<int, vualgo2::VuaFrameInfo>& asked, RunRecord& record);

// Runs the capture's request on a fresh plugin object of the library. The buffers in `capture`
// hold the pixels after the request when this returns. Logs and dumps are read, not cleared:
// the caller clears them before loading the library so that load-time lines are kept.
// A buffers-form capture without outputs gets the ones the plugin asks for (customizeOutBufferFormats
// after initialize, as the engine configures its pipeline); when needPreProcess answers true,
// preProcess comes before processRequest and postProcess after it.
// `observeCall`, when given, hears the name of each call before it is made.
RunRecord runPlugin(Capture& capture, const PluginLibrary& library, const CallObserver& observeCall = {});

}  // namespace pelta::host
