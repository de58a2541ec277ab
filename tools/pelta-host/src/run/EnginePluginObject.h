// One plugin object driven the way the engine drives a node that lives for many requests:
// create and initialize once, then per request isEnabled, needPreProcess and processRequest (in
// the capture's form), optionally with flushRequest from another thread while it runs; destroy
// and delete at the end. Exceptions leaving the plugin are caught and reported, never rethrown.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "run/PluginLibrary.h"

namespace pelta::host {

struct RequestOutcome {
    std::optional<int> status;  // processRequest's answer (none when it threw or was not reached)
    std::string exception;      // what left the plugin, naming the call
    bool flushed = false;       // flushRequest was called from another thread
    bool flushedDuring = false; // ... while processRequest was running
    int flushStatus = 0;
    double processUs = 0;       // time in processRequest
};

class EnginePluginObject {
public:
    // create + initialize; failures are in creationProblem().
    EnginePluginObject(const PluginLibrary& library, const vualgo2::CreateInfo& createInfo);
    ~EnginePluginObject();  // destroy + delete
    EnginePluginObject(const EnginePluginObject&) = delete;
    EnginePluginObject& operator=(const EnginePluginObject&) = delete;

    const std::string& creationProblem() const { return mProblem; }
    vualgo2::PluginWraper* plugin() { return mPlugin.get(); }

    // flushDelayUs: when set, another thread calls flushRequest that long after processRequest
    // started (or right after it returned, if it was quicker).
    RequestOutcome request(Capture& capture, std::optional<int> flushDelayUs = std::nullopt);

    // Node results handed back since the object was made.
    size_t resultCount() const;

    // destroy + delete now; an exception that leaves them is returned.
    std::string finish();

private:
    static void resultCallback(void* owner, uint32_t kind, vualgo2::NodeResult* result);

    vualgo2::CreateInfo mCreateInfo;
    std::unique_ptr<vualgo2::PluginWraper> mPlugin;
    std::string mProblem;
    mutable std::mutex mResultMutex;
    size_t mResults = 0;
};

}  // namespace pelta::host
