/*
 * Runs a camera pipeline node that inspects frames without altering a pixel. The isEnabled answer
 * comes from a force property read at load time or, when that is -1, from two capture tags. After
 * initialize has stored the session values, each request has its first buffers converted to
 * VuImageBuffer and logged, and the input may be dumped to a file. The preProcess, flushRequest
 * and destroy calls share the mPreprocess flag and its mutex, while the provider at the end
 * creates instances for the engine.
 */
#include "IdlePlugin.h"

#include <cstdio>

#include <cutils/properties.h>

#include "PluginLog.h"
#include "PluginUtils.h"
#include "VuMetadata.h"

#define VU_LOG_TAG "VuAlgoEngine"

namespace vualgo2 {

namespace {

// Read once when the library is loaded; shared by every instance.
const int gForceEnable = property_get_int32("persist.vendor.camera.algoengine.idle.enable", -1);

// The engine never sends a request without a first buffer; a malformed one is refused here
// instead of dereferencing an empty map or vector.
const ImageParams* firstBuffer(const BufferMap& map) {
    // Only the first map entry is looked at: if its vector is empty the result is null, even when
    // a later entry holds buffers. The returned pointer refers into the map, so it is valid only
    // while the request's map is unchanged.
    if (map.empty() || map.begin()->second.empty()) return nullptr;
    return &map.begin()->second.front();
}

}  // namespace

int IdlePlugin::forceEnable() { return gForceEnable; }

// Reads info without a null check, so the caller must pass a valid one. It also restarts the
// request count and clears the pre-process flag, so a reused instance begins like a new one.
int IdlePlugin::initialize(CreateInfo* info, VuaNodeInterface node) {
    mProcessCount = 0;
    mFrameworkCameraId = info->frameworkCameraId;
    mNodeInterface = node;
    mWidth = info->initSize.width;
    mHeight = info->initSize.height;
    mOperationMode = info->operationMode;
    mPreprocess = false;
    mInstanceName = info->instanceName;

    // An integer property like any other: atoi reads "0x1" as 0 and is undefined for "4294967297".
    mDumpEnabled = property_get_int32("persist.vendor.algoengine.swremosaic.dump", 0) == 1;

    VU_LOGI("[IdlePlugin] init framework camera id = %d, initSize = [%dx%d], opmode:0x%x, roleId:%d",
            mFrameworkCameraId, mWidth, mHeight, mOperationMode, info->roleId);
    return 0;
}

// Both tags start at 0, so null metadata or a missing tag counts as "not requested" and the node
// stays off unless it is forced.
bool IdlePlugin::isEnabled(VuaParams params) {
    int32_t preAnchor = 0;
    uint8_t mfnr = 0;
    if (params.metadata) {
        camera_metadata_entry_t entry = params.metadata->find("com.korvan.pelta2.preAnchorProc");
        if (entry.count > 0) preAnchor = entry.data.i32[0];
        entry = params.metadata->find("korvan.mfnr.enabled");
        if (entry.count > 0) mfnr = entry.data.u8[0];
    }
    // With the property at -1, preAnchor 1 and mfnr 1 give true, while preAnchor 2 or mfnr 0 gives
    // false. With it at 0 the result is false whatever the tags say, and with 1 it is true even
    // without metadata.
    bool enabled = gForceEnable == -1 ? (preAnchor == 1 && mfnr != 0) : gForceEnable != 0;
    VU_LOGI("[IdlePlugin]isEnable:%d preAnchorProc:%d, forceEnable:%d, mfnrTagValue:%d", enabled, preAnchor,
            gForceEnable, mfnr);
    return enabled;
}

// The test outside the lock lets repeated calls skip the mutex. Two threads that both pass it
// store the same true, so no second test is needed inside.
int IdlePlugin::preProcess(PreProcessInfo) {
    if (!mPreprocess) {
        std::lock_guard<std::mutex> lock(mMutex);
        mPreprocess = true;
    }
    VU_LOGI("[IdlePlugin] preprocess Done with mPreprocess:%d", mPreprocess.load());
    return 0;
}

int IdlePlugin::postProcess() {
    VU_LOGI("[IdlePlugin] postProcess Done");
    return 0;
}

// A null request takes the same path as one lacking a buffer: it is logged and 0 is returned, so
// the caller sees no error.
int IdlePlugin::processRequest(ProcessRequestInfo* request) {
    const ImageParams* in = request ? firstBuffer(request->inputBuffersMap) : nullptr;
    const ImageParams* out = request ? firstBuffer(request->outputBuffersMap) : nullptr;
    if (in == nullptr || out == nullptr) {
        VU_LOGE("[IdlePlugin] %s:%d request without %s buffer, nothing done", "processRequest", __LINE__,
                in == nullptr ? "an input" : "an output");
        return 0;
    }
    // Keep the input's metadata alive while the buffers are looked at.
    std::shared_ptr<VuMetadata> metadata = in->metadata;
    std::shared_ptr<VuMetadata> physicalMetadata = in->physicalMetadata;

    // Value-initialised, so a field the conversion does not set reads as zero rather than stack
    // garbage.
    VuImageBuffer input{};
    VuImageBuffer output{};
    convertImageParams(*in, input);
    convertImageParams(*out, output);
    // From here on the size members hold the latest input's size instead of the one given to
    // initialize.
    mWidth = input.width;
    mHeight = input.height;
    VU_LOGI("[IdlePlugin] %s:%d input size: [%dx%d] stride: %d scanline: %d format: %d;output stride: %d "
            "scanline: %d format: %d",
            "processRequest", __LINE__, input.width, input.height, input.stride, input.scanline, input.format,
            output.stride, output.scanline, output.format);
    if (mDumpEnabled) {
        // A name too long for the array is cut and still terminated by snprintf. A 4000x3000 input
        // with role 1 gives "IdlePlugin_input_4000x3000_roleId_1".
        char name[128];
        std::snprintf(name, sizeof(name), "IdlePlugin_%s_%dx%d_roleId_%d", "input", input.width, input.height,
                      in->roleId);
        PluginUtils::dumpToFile(name, &input);
    }
    ++mProcessCount;
    return 0;
}

// This form looks at the input alone and only logs it: no dump is made, and the stored size and
// request count stay as they were.
int IdlePlugin::processRequest(ProcessRequestInfoV2* request) {
    const ImageParams* in = request ? firstBuffer(request->inputBuffersMap) : nullptr;
    if (in == nullptr) {
        VU_LOGE("[IdlePlugin] %s:%d request without an input buffer, nothing done", "processRequest", __LINE__);
        return 0;
    }
    VuImageBuffer input{};
    convertImageParams(*in, input);
    VU_LOGI("[IdlePlugin] %s:%d input width: %d, height: %d, stride: %d, scanline: %d", "processRequest", __LINE__,
            input.width, input.height, input.stride, input.scanline);
    return 0;
}

int IdlePlugin::flushRequest(FlushRequestInfo*) {
    if (mPreprocess) {
        // Wait for a preProcess or destroy in progress on another thread.
        std::lock_guard<std::mutex> lock(mMutex);
    }
    VU_LOGI("[IdlePlugin] Done");
    return 0;
}

// Clearing the flag under the mutex makes a later preProcess set it again and lets flushRequest
// skip the lock.
void IdlePlugin::destroy() {
    if (mPreprocess) {
        std::lock_guard<std::mutex> lock(mMutex);
        mPreprocess = false;
    }
    VU_LOGI("X");
}

IdlePlugin::~IdlePlugin() = default;

void IdlePlugin::convertImageParams(const ImageParams& in, VuImageBuffer& out) { copyImageParams(in, out); }

bool IdlePlugin::isPreProcessed() { return false; }

bool IdlePlugin::supportPreProcess() { return true; }

// Each call returns a new heap object and the provider keeps no pointer to it, so releasing it is
// up to the receiver.
PluginWraper* IdlePluginProvider::create() const { return new IdlePlugin(); }

std::string IdlePluginProvider::getName() const { return "com.korvan.plugin.idle"; }

}  // namespace vualgo2

PELTA_PLUGIN_ENTRY_POINT(vualgo2::IdlePluginProvider)
