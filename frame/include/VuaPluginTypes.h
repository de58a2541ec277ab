// Records exchanged between the pelta engine and its plugins.
//
// These are compiled into every plugin library and into the host, so the order and width of the
// fields the plugins touch is a binary interface: do not reorder, do not change a width. The
// "host" fields are the engine's own; plugins neither read nor write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VuMetadata;

namespace vualgo2 {

struct VuDimension {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Opaque companion of a buffer that the engine tracks; plugins only copy the weak reference.
struct HostBufferToken;

struct ImageParams {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t hostUsage = 0;              // host field
    uint32_t bufferSize = 0;             // byte capacity of the buffer memory
    uint32_t hostLayerCount = 0;         // host field
    uint32_t hostRefCount = 1;           // host field; 1 in a fresh record
    uint32_t stride = 0;                 // row pitch in bytes
    uint32_t scanline = 0;               // rows allocated per plane
    std::shared_ptr<VuMetadata> metadata;
    std::shared_ptr<VuMetadata> physicalMetadata;
    std::weak_ptr<HostBufferToken> hostWeakRef;
    uint32_t numberOfPlanes = 0;         // valid entries of fd and plane, at most 3
    int32_t fd[3] = {0, 0, 0};
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    uint64_t hostOffset = 0;             // host field
    uint64_t planeBytes = 0;             // byte size of plane memory
    uint32_t hostStreamId = 0;           // host field
    uint32_t hostFaceHolder = 0;         // host field forwarded to the face reader
    uint32_t roleId = 0;                 // camera role of the frame
    uint32_t hostSensorMode = 0;         // host field
    uint8_t hostReprocess = 0;           // host field
    std::string hostName;                // host text field
    uint64_t hostTimestamp = 0;          // host field
};

struct VuImageBuffer {
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    uint32_t scanline;
    uint32_t numberOfPlanes;
    uint8_t* plane[3];
    int32_t fd[3];
    uint32_t hostFlags;                  // host field
    uint64_t hostHandle;                 // host field
    uint32_t bufferSize;
};

struct CreateInfo {
    uint32_t hostPipelineId = 0;         // host field
    std::string instanceName;
    uint32_t hostNodeId = 0;             // host field
    uint32_t frameworkCameraId = 0;
    uint32_t operationMode = 0;
    uint32_t hostSensorId = 0;           // host field
    VuDimension initSize;
    uint32_t hostFlags = 0;              // host field
    uint32_t roleId = 0;
};

struct NodeResult {
    uint32_t frameNumber = 0;
    uint64_t timestamp = 0;
    std::shared_ptr<VuMetadata> resultMetadata;  // left empty by the plugins of this system
    const std::string* exifInfo = nullptr;       // owned by the caller, valid during the call
};

using NodeResultCallback = void (*)(void* owner, uint32_t kind, NodeResult* result);

// Eleven pointer-size words; plugins copy the whole record at initialize.
struct VuaNodeInterface {
    void* owner = nullptr;
    void* hostSlot1 = nullptr;
    void* hostSlot2 = nullptr;
    void* hostSlot3 = nullptr;
    void* hostSlot4 = nullptr;
    NodeResultCallback resultCallback = nullptr;
    void* hostSlot6 = nullptr;
    void* hostSlot7 = nullptr;
    void* hostSlot8 = nullptr;
    void* hostSlot9 = nullptr;
    void* hostSlot10 = nullptr;
};
static_assert(sizeof(VuaNodeInterface) == 11 * sizeof(void*), "node interface is eleven words");

struct VuaParams {
    std::string hostName;                         // host text field
    std::shared_ptr<VuMetadata> metadata;         // the only field isEnabled reads
    std::shared_ptr<VuMetadata> sessionMetadata;  // not read by the plugins
    uint32_t hostFlags = 0;                       // host field
};

using BufferMap = std::map<uint32_t, std::vector<ImageParams>>;

struct ProcessRequestInfo {
    BufferMap inputBuffersMap;
    BufferMap outputBuffersMap;
};

struct ProcessRequestInfoV2 {
    BufferMap inputBuffersMap;
    uint32_t frameNumber = 0;
    uint64_t timestamp = 0;
};

struct VuaFrameInfo {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t hostStride = 0;       // host field
    uint32_t hostUsage = 0;        // host field
    uint32_t hostBufferCount = 1;  // host field; 1 in a fresh record
};

// Passed to the calls of the same names; no plugin reads their fields.
struct FlushRequestInfo {
    uint32_t hostFrameNumber = 0;
};
struct PreProcessInfo {
    uint32_t hostFrameNumber = 0;
    uint64_t hostTimestamp = 0;
};
struct ProcessPluginPrivMessage {
    uint32_t hostMessageId = 0;
    void* hostPayload = nullptr;
};
struct customizeOutExtend {
    uint32_t hostFlags = 0;
};

// Android HAL pixel formats the plugins meet.
enum : uint32_t {
    kFormatRaw16 = 0x20,
    kFormatBlob = 0x21,
    kFormatNv21 = 17,      // YCrCb 4:2:0 semi-planar, V first
    kFormatYuv420 = 35,    // flexible YUV 4:2:0, here semi-planar with U first
    kFormatP010 = 54,
    kFormatY8 = 0x20203859,
};

}  // namespace vualgo2
