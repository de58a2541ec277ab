// A pass-through node: reports from two capture tags whether it is to run, takes part in the
// pre-process handshake, logs the buffers it is given and can dump its first input.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "PluginWraper.h"

namespace vualgo2 {

class IdlePlugin : public PluginWraper {
public:
    int initialize(CreateInfo* info, VuaNodeInterface node) override;
    int preProcess(PreProcessInfo info) override;
    int processRequest(ProcessRequestInfo* request) override;
    int processRequest(ProcessRequestInfoV2* request) override;
    int postProcess() override;
    int flushRequest(FlushRequestInfo* info) override;
    void destroy() override;
    bool isEnabled(VuaParams params) override;
    ~IdlePlugin() override;
    void convertImageParams(const ImageParams& in, VuImageBuffer& out) override;
    bool isPreProcessed() override;
    bool supportPreProcess() override;

    // The load-time force switch: -1 follows the capture tags, 0 never runs, anything else always.
    static int forceEnable();

private:
    VuaNodeInterface mNodeInterface{};
    std::string mInstanceName;
    bool mDumpEnabled = false;
    uint32_t mOperationMode = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mProcessCount = 0;
    uint32_t mFrameworkCameraId = 0;
    // Read without the mutex from whichever thread the engine uses, so the flag itself is atomic;
    // the mutex only orders its writers.
    std::atomic<bool> mPreprocess{false};
    std::mutex mMutex;
};

class IdlePluginProvider : public PluginWraperProvider {
public:
    PluginWraper* create() const override;
    std::string getName() const override;
};

}  // namespace vualgo2
