// Picks the anchor (base) frame of a RAW burst with the RAW HDR library and publishes its index in
// the frames' metadata. The frames themselves are not changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "PluginWraper.h"
#include "VuMetadata.h"
#include "arc_raw_hdr_grf.h"
#include "../common/rawhdrbase.h"

enum PROCESS_STATE : int {
    INVALID = 0,
    PROCESS_INIT = 1,
    PROCESS_PRE = 2,
    PROCESS_BUFFER = 3,
    PROCESS_PRE_WAIT = 4,
    PROCESS_RUN = 5,
    PROCESS_POST_PROCESS = 6,
    PROCESS_UINIT = 7,
    PROCESS_ERROR = 8,
    PROCESS_BUFWAIT = 9,
    PROCESS_FLUSH = 10,
    PROCESS_EXIT = 11,
    EXIT = 12,
};

constexpr int FRAME_MAX_INPUT_NUMBER = 8;
constexpr size_t kSelectionInfoSize = 20480;
// Anchor selection block, written into the first frame's metadata.
constexpr uint32_t kSelectionInfoTag = 0x910100EC;

// Display name of a state; "ERROR_STATE" for a value outside the table.
const char* processStateName(int state);

class ArcRawHdrAnchorPlugin : public vualgo2::PluginWraper {
public:
    ArcRawHdrAnchorPlugin();
    ~ArcRawHdrAnchorPlugin() override;

    int initialize(vualgo2::CreateInfo* info, vualgo2::VuaNodeInterface node) override;
    int processRequest(vualgo2::ProcessRequestInfo* request) override;
    int processRequest(vualgo2::ProcessRequestInfoV2* request) override;
    int flushRequest(vualgo2::FlushRequestInfo* info) override;
    void destroy() override;
    bool isEnabled(vualgo2::VuaParams params) override;

    // The state machine: runs the steps for one frame until the burst waits for its next frame or
    // the request is over, and returns the state it stopped in.
    PROCESS_STATE processRequest(const int& frameIndex);
    void setNextState(const PROCESS_STATE& next);
    PROCESS_STATE state() const { return m_state.load(); }

    // Input assembly for one frame.
    void overrideBuffer(const char* label, vualgo2::VuImageBuffer& buffer, const vualgo2::ImageParams& params);
    void getRawInfo(const int& frameIndex);
    void getInputInfo(const int& frameIndex);
    void GetBlackLevel(float totalGain, int* blackLevel);

    // Views for the node's own checks and tests.
    const ARC_RAW_INFO& rawInfo() const { return m_rawInfo; }
    const ARC_INPUT_INFO& inputInfo() const { return m_inputInfo; }
    void setMetadata(std::shared_ptr<VuMetadata> metadata) { m_metadata = std::move(metadata); }
    vualgo2::VuImageBuffer& imageBuffer() { return m_imageBuffer; }
    int32_t refIndex() const { return m_ref_index; }

private:
    void initGlobalParams(vualgo2::CreateInfo* info);
    void resetParams(vualgo2::ProcessRequestInfoV2* request);
    void showState(const int& index, const PROCESS_STATE& state);
    void processInit();
    void processBuffer(const int& frameIndex);
    void processAlgo();
    void processUninit();
    void processExit();
    void processFlush();
    void getFaceInfo();
    void getCameraMode(uint32_t fwkId);
    void releaseFaceList();
    void closeLeftInstance();
    void publishAnchor(vualgo2::ProcessRequestInfoV2* request, int inputNum);
    bool imageFitsMemory() const;

    vualgo2::VuaNodeInterface m_nodeInterface{};
    RawAlgoInputBase::ArcsoftRawBase m_rawBase;
    vualgo2::VuImageBuffer m_imageBuffer{};
    // Bytes behind plane 0 of the frame being added, as the host gave them (planeBytes, else
    // bufferSize); 0 when it gave neither.
    uint64_t m_imageCapacity = 0;
    void* mp_algo_handle = nullptr;
    int32_t m_cameraMode = 0;
    ARC_RAW_INFO m_rawInfo{};
    ARC_INPUT_INFO m_inputInfo{};
    ARC_RAW_FACE_INFO m_faceInfo{};
    ARC_LSC_INFO m_lscScratch{};
    std::shared_ptr<VuMetadata> m_metadata;
    std::atomic<int32_t> m_processIndex{0};
    std::atomic<PROCESS_STATE> m_state{INVALID};
    // Lock order, outermost first: lifecycle, process, state. The lifecycle lock is also held by
    // whoever runs the state machine, so a flush never steps the machine while a request does;
    // the steps take it again, hence recursive.
    std::mutex m_stateMutex;
    std::mutex m_processMutex;
    std::recursive_mutex m_lifecycleMutex;
    // Flushes waiting for the lifecycle lock; the request lets them in between two frames.
    std::atomic<int> m_flushWaiting{0};
    uint32_t m_fwkCameraId = 0;
    uint32_t m_hostValue = 0;
    uint8_t m_selectionInfo[kSelectionInfoSize] = {};
    int64_t m_lastResult = 0;
    int32_t m_frameCount = 0;
    int32_t m_ref_index = 0;
};

class ArcRawHdrAnchorPluginProvider : public PluginWraperProvider {
public:
    vualgo2::PluginWraper* create() const override;
    std::string getName() const override;
};
