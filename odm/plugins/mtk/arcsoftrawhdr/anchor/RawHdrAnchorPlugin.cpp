/*
 * Feeds the RAW frames of a burst to the Arcsoft library one by one, asks it which frame should be
 * the base, and writes that index into the frames' metadata. The host's request binds a frame to
 * the member records and then steps a state machine, which pauses when it needs the next frame and
 * otherwise runs on to the closing of the library instance. A flush from another thread drives the
 * same machine straight to its closing steps. Locks are taken in one order: the recursive
 * lifecycle mutex, then the process mutex, then the state mutex.
 */
#include "RawHdrAnchorPlugin.h"

#include <sys/time.h>

#include <array>
#include <cstring>
#include <thread>

#include <system/camera_metadata.h>

#include "PluginLog.h"
#include "VuaPerfManager.h"

#define VU_LOG_TAG "ARC_RAW_HDR_ANCHOR"

using namespace vualgo2;

namespace {

// Built when the library is loaded.
const std::array<const char*, 13> kStateNames = {
    "INVALID",       "PROCESS_INIT",         "PROCESS_PRE",   "PROCESS_BUFFER", "PROCESS_PRE_WAIT",
    "PROCESS_RUN",   "PROCESS_POST_PROCESS", "PROCESS_UINIT", "PROCESS_ERROR",  "PROCESS_BUFWAIT",
    "PROCESS_FLUSH", "PROCESS_EXIT",         "EXIT",
};

constexpr uint32_t kBoostMs = 3000;
// Constant arguments of the base-frame selection: unused slot, face budget, tuning set.
constexpr int32_t kSelectionReserved = 0;
constexpr int32_t kSelectionMaxFaces = 4;
constexpr int32_t kSelectionTuning = 20701;
constexpr int32_t kInitMode = 1;

// Serves only the durations in the log, so a clock change during a library call distorts a message
// and nothing else.
double wallClockMs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
}

// Frames may carry a physical-camera metadata set; it is the one that describes the RAW frame.
std::shared_ptr<VuMetadata> preferredMetadata(const ImageParams& params) {
    return params.physicalMetadata ? params.physicalMetadata : params.metadata;
}

// Bytes behind plane 0 as the host describes them; 0 when it gave no size.
uint64_t frameCapacity(const ImageParams& params) {
    return params.planeBytes != 0 ? params.planeBytes : params.bufferSize;
}

// Tells the stepping loop whether to go on with the frame it has. PROCESS_PRE_WAIT is absent
// because it is the pause between frames, and EXIT because the burst is over; adding either would
// keep the loop from returning where it should.
bool continuesWithoutFrame(PROCESS_STATE state) {
    switch (state) {
        case PROCESS_BUFFER:
        case PROCESS_RUN:
        case PROCESS_UINIT:
        case PROCESS_ERROR:
        case PROCESS_FLUSH:
        case PROCESS_EXIT:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The numeric state is the index into the name table, so the table must keep the order of
// PROCESS_STATE. Values outside its 13 entries get a fixed text instead of a read past the end.
const char* processStateName(int state) {
    if (state < 0 || state >= static_cast<int>(kStateNames.size())) return "ERROR_STATE";
    return kStateNames[static_cast<size_t>(state)];
}

ArcRawHdrAnchorPlugin::ArcRawHdrAnchorPlugin() = default;

ArcRawHdrAnchorPlugin::~ArcRawHdrAnchorPlugin() {
    std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    std::lock_guard<std::mutex> process(m_processMutex);
    // A burst that was never completed nor flushed must not leak its library instance.
    closeLeftInstance();
    m_metadata.reset();
    releaseFaceList();
}

// ---- Host operations ----------------------------------------------------------------------------

int ArcRawHdrAnchorPlugin::initialize(CreateInfo* info, VuaNodeInterface node) {
    m_nodeInterface = node;
    initGlobalParams(info);
    return 0;
}

void ArcRawHdrAnchorPlugin::initGlobalParams(CreateInfo* info) {
    const ARC_RAW_HDR_VERSION* version = ARC_HDR_RAW_GRF_GetVersion();
    VU_LOGI("Arcsoft RAW HDR version: %s", version != nullptr && version->version != nullptr ? version->version : "");
    std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    std::lock_guard<std::mutex> process(m_processMutex);
    // INVALID makes flushRequest a no-op until a first request has started.
    setNextState(INVALID);
    m_fwkCameraId = info != nullptr ? info->frameworkCameraId : 0;
    // The list is owned through a raw pointer; overwriting the struct first would lose that
    // pointer and leak the array.
    releaseFaceList();
    m_faceInfo = ARC_RAW_FACE_INFO{};
}

// A missing metadata set and a missing tag end alike: the zero-initialised entry keeps count 0 and
// the plugin reports itself disabled.
bool ArcRawHdrAnchorPlugin::isEnabled(VuaParams params) {
    bool enabled = false;
    camera_metadata_entry_t entry{};
    if (params.metadata) entry = params.metadata->find("korvan.hdr.anchor.enabled");
    if (entry.count > 0) {
        enabled = entry.data.u8[0] != 0;
    } else {
        VU_LOGW("failed get korvan.hdr.anchor.enabled");
    }
    VU_LOGI("anchorEnable:%d", enabled);
    return enabled;
}

// Accepts the older request form without doing anything; frames are handled in the V2 overload.
int ArcRawHdrAnchorPlugin::processRequest(ProcessRequestInfo*) { return 0; }

// Runs one burst: resets the per-burst fields, steps the state machine once per frame, then
// publishes the chosen index. It returns 0 on every path, so a library failure shows in the log
// and not in the result. If fewer frames arrive than the metadata announced, the loop ends in
// PROCESS_PRE_WAIT, index 0 is published and the instance stays open until a flush, the next
// request or the destructor closes it.
int ArcRawHdrAnchorPlugin::processRequest(ProcessRequestInfoV2* request) {
    // Shared-owned so that every way out of this call gives the boost back.
    auto boost = std::make_shared<PluginPerfLockManager>(kBoostMs, PERF_LOCK_ALGO_NONE);

    if (request == nullptr || request->inputBuffersMap.empty() || request->inputBuffersMap.begin()->second.empty()) {
        VU_LOGW("request without input frames, nothing to do");
        return 0;
    }
    // Only the first entry of the map is used, here and in publishAnchor.
    std::vector<ImageParams>& inputs = request->inputBuffersMap.begin()->second;
    int inputNum = static_cast<int>(inputs.size());
    // Frames past the limit are neither fed to the library nor given an index, since publishAnchor
    // receives the reduced count.
    if (inputNum > FRAME_MAX_INPUT_NUMBER) {
        VU_LOGW("inputNum > FRAME_MAX_INPUT_NUMBER");
        inputNum = FRAME_MAX_INPUT_NUMBER;
    }

    {
        std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
        {
            // Kept in its own scope: resetParams below locks this mutex again, and unlike the
            // lifecycle mutex it is not recursive, so holding it would deadlock.
            std::lock_guard<std::mutex> process(m_processMutex);
            m_hostValue = inputs[0].hostFaceHolder;
        }
        VU_LOGI("inputNum = %d", inputNum);
        resetParams(request);
        // Comes after the reset, so the machine starts from cleared fields; it also leaves the
        // EXIT state of an earlier burst.
        setNextState(PROCESS_INIT);
    }

    for (int i = 0; i < inputNum; ++i) {
        // A mutex is not fair: without this a flush could wait until the whole burst is done.
        while (m_flushWaiting.load() > 0) std::this_thread::yield();
        PROCESS_STATE reached;
        {
            // The frame is bound and stepped as one unit: a flush from another thread waits for it
            // and never sees the working records half rebound.
            std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
            {
                // Released before the step below, because the state handlers lock the same mutex
                // themselves.
                std::lock_guard<std::mutex> process(m_processMutex);
                overrideBuffer("input", m_imageBuffer, inputs[static_cast<size_t>(i)]);
                m_imageCapacity = frameCapacity(inputs[static_cast<size_t>(i)]);
                m_metadata = preferredMetadata(inputs[static_cast<size_t>(i)]);
            }
            VU_LOGI("beginning process index[%d] "
                    "--------------------------------------------------------------------------------",
                    i);
            // Starts at 0 for each burst, as resetParams clears it, and so gives the first frame
            // index 0.
            const int frameIndex = m_processIndex.fetch_add(1);
            reached = processRequest(frameIndex);
        }
        // Reached after the last frame, after an error or after a flush between two frames. In the
        // flush case the next frame is still bound, but its step finds EXIT and returns at once.
        if (reached == EXIT) break;
    }

    // Also runs after an error or flush, so the frames still get an index; it is 0 unless a
    // selection had already set another.
    publishAnchor(request, inputNum);
    {
        // The frames' metadata belongs to the host; keep none of it past the request.
        std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
        std::lock_guard<std::mutex> process(m_processMutex);
        m_metadata.reset();
    }
    return 0;
}

// Stores PROCESS_FLUSH and runs the machine from there: PROCESS_FLUSH, PROCESS_UINIT,
// PROCESS_EXIT, EXIT. After a burst that already ended, the same run finds no open handle and just
// arrives at EXIT again.
int ArcRawHdrAnchorPlugin::flushRequest(FlushRequestInfo*) {
    VU_LOGD("flush request start!");
    if (m_state.load() != INVALID) {
        // Held across the run, so the flush closes what a request left open without interleaving
        // with that request's own steps.
        m_flushWaiting.fetch_add(1);
        std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
        // Lowered once the lock is held, which lets the request loop stop yielding and queue for
        // the lock. A counter rather than a flag lets several flushes wait together.
        m_flushWaiting.fetch_sub(1);
        {
            std::lock_guard<std::mutex> stateLock(m_stateMutex);
            m_state.store(PROCESS_FLUSH);
        }
        const int index = m_processIndex.load();
        processRequest(index);
    }
    VU_LOGD("flush request Finish!");
    return 0;
}

void ArcRawHdrAnchorPlugin::destroy() {}

// ---- State machine ------------------------------------------------------------------------------

void ArcRawHdrAnchorPlugin::setNextState(const PROCESS_STATE& next) {
    std::lock_guard<std::mutex> stateLock(m_stateMutex);
    m_state.store(next);
}

// Called after the handler has run: `state` is the one just handled, while m_state already holds
// the next.
void ArcRawHdrAnchorPlugin::showState(const int& index, const PROCESS_STATE& state) {
    VU_LOGI("processing index[%d] stat %s next %s", index, processStateName(state), processStateName(m_state.load()));
}

// Steps the machine until it needs another frame or has ended. For a burst of three, frame 0 runs
// PROCESS_INIT and PROCESS_BUFFER, frame 1 runs PROCESS_PRE_WAIT and PROCESS_BUFFER, and frame 2
// runs PROCESS_PRE_WAIT, PROCESS_BUFFER, PROCESS_RUN, PROCESS_UINIT and PROCESS_EXIT, then returns
// EXIT.
PROCESS_STATE ArcRawHdrAnchorPlugin::processRequest(const int& frameIndex) {
    std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    do {
        // Copied because the handler replaces m_state, and the log line afterwards needs the old
        // value.
        const PROCESS_STATE handled = m_state.load();
        switch (handled) {
            case PROCESS_INIT:
                processInit();
                showState(frameIndex, handled);
                break;
            case PROCESS_BUFFER:
                processBuffer(frameIndex);
                showState(frameIndex, handled);
                break;
            case PROCESS_PRE_WAIT:
                setNextState(PROCESS_BUFFER);
                showState(frameIndex, handled);
                break;
            case PROCESS_RUN:
                processAlgo();
                showState(frameIndex, handled);
                break;
            case PROCESS_UINIT:
                processUninit();
                showState(frameIndex, handled);
                break;
            // An error still passes through PROCESS_UINIT, so an open instance is closed on this
            // path too.
            case PROCESS_ERROR:
                setNextState(PROCESS_UINIT);
                showState(frameIndex, handled);
                break;
            case PROCESS_FLUSH:
                processFlush();
                showState(frameIndex, handled);
                break;
            case PROCESS_EXIT:
                processExit();
                showState(frameIndex, handled);
                break;
            case EXIT:
                VU_LOGI("processing index[%d] stat PROCESS_STATE::EXIT", frameIndex);
                break;
            // States without a handler, such as INVALID, go to the error path, which leads on to
            // EXIT and so ends the loop.
            default:
                setNextState(PROCESS_ERROR);
                break;
        }
    } while (continuesWithoutFrame(m_state.load()));
    return m_state.load();
}

// Opens the library instance from the first frame. Burst size, faces and image dimensions are all
// taken from that frame and hold for the whole burst, so the frame must be bound before this step.
void ArcRawHdrAnchorPlugin::processInit() {
    std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    std::lock_guard<std::mutex> process(m_processMutex);
    // The error state is the default in each working step; only a passed check replaces it.
    PROCESS_STATE next = PROCESS_ERROR;
    if (m_state.load() == PROCESS_INIT && m_lastResult == 0) {
        m_ref_index = 0;
        m_rawBase.getMultiNumber(m_metadata, m_frameCount);
        // Uses the bound image's size, the metadata and the host's face holder, and allocates the
        // list that processExit later frees.
        getFaceInfo();
        getCameraMode(m_fwkCameraId);
        const double start = wallClockMs();
        m_lastResult = ARC_HDR_RAW_GRF_Init(&mp_algo_handle, static_cast<int32_t>(m_imageBuffer.width),
                                            static_cast<int32_t>(m_imageBuffer.height), kInitMode);
        const double cost = wallClockMs() - start;
        VU_LOGI("PROCESS_INIT ret = %d, cost %lfms, handle %p.", static_cast<int>(m_lastResult), cost, mp_algo_handle);
        // A failed open shows at the next step, which then closes whatever was returned.
        next = PROCESS_BUFFER;
    }
    setNextState(next);
}

void ArcRawHdrAnchorPlugin::processBuffer(const int& frameIndex) {
    std::lock_guard<std::mutex> process(m_processMutex);
    PROCESS_STATE next = PROCESS_ERROR;
    // A failure is noticed one step late. If adding frame 1 fails, the state still becomes
    // PROCESS_PRE_WAIT, and frame 2 then fails this check and goes through PROCESS_ERROR to the
    // closing steps.
    if (m_lastResult == 0 && m_state.load() == PROCESS_BUFFER) {
        getRawInfo(frameIndex);
        getInputInfo(frameIndex);
        const double start = wallClockMs();
        m_lastResult = ARC_HDR_RAW_GRF_AddOneInputInfo(mp_algo_handle, &m_rawInfo, &m_inputInfo);
        const double cost = wallClockMs() - start;
        VU_LOGI("PROCESS_BUFFER ret = %d, cost %lfms, handle %p.", static_cast<int>(m_lastResult), cost,
                mp_algo_handle);
        // The burst size comes from capture metadata and may be any int32; compared in 64 bits so
        // that a size of INT32_MIN does not wrap.
        const bool lastFrame = int64_t{frameIndex} == int64_t{m_frameCount} - 1;
        // With 5 announced frames, index 4 leads to the selection and 0 to 3 wait for another
        // frame. An announced count of 0 matches no index, so that burst never reaches the
        // selection.
        next = lastFrame ? PROCESS_RUN : PROCESS_PRE_WAIT;
    }
    setNextState(next);
}

// Asks the library for the base frame once all frames are in. The index and the selection data
// stay in members, from which publishAnchor reads them after the machine has ended.
void ArcRawHdrAnchorPlugin::processAlgo() {
    std::lock_guard<std::mutex> process(m_processMutex);
    PROCESS_STATE next = PROCESS_ERROR;
    if (m_lastResult == 0 && m_state.load() == PROCESS_RUN) {
        const double start = wallClockMs();
        m_lastResult = ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(mp_algo_handle, &m_faceInfo, kSelectionReserved,
                                                           kSelectionMaxFaces, &m_ref_index, kSelectionTuning,
                                                           m_cameraMode, m_selectionInfo);
        const double cost = wallClockMs() - start;
        VU_LOGI("PROCESS_RUN ret = %d cost %lfms, handle %p, m_ref_index:%d.", static_cast<int>(m_lastResult), cost,
                mp_algo_handle, m_ref_index);
        // Checked whatever the call returned, because the index is published either way. For 5
        // frames 0 to 4 pass; anything else becomes 0, the first frame.
        if (m_ref_index < 0 || m_ref_index >= m_frameCount) {
            m_ref_index = 0;
            VU_LOGI("m_ref_index error, return 0");
        }
        // Taken even when the selection failed, since the instance has to be closed in both cases.
        next = PROCESS_UINIT;
    }
    setNextState(next);
}

void ArcRawHdrAnchorPlugin::processUninit() {
    std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    std::lock_guard<std::mutex> process(m_processMutex);
    if (m_state.load() == PROCESS_UINIT) {
        if (mp_algo_handle != nullptr) {
            // Kept for the log line, as the member is cleared before it is printed.
            void* closing = mp_algo_handle;
            const double start = wallClockMs();
            // Overwrites an earlier failure code, which no later step of this burst reads;
            // resetParams clears the result before the next one.
            m_lastResult = ARC_HDR_RAW_GRF_Uninit(&mp_algo_handle);
            const double cost = wallClockMs() - start;
            // Whatever the library answered, this instance is not to be used again.
            mp_algo_handle = nullptr;
            VU_LOGI("PROCESS_UINIT ret = %d, cost %lfms, handle %p.", static_cast<int>(m_lastResult), cost, closing);
        } else {
            VU_LOGD("mp_algo_handle = nullptr, bypass ARC_HDR_RAW_Uninit!");
        }
    }
    setNextState(PROCESS_EXIT);
}

void ArcRawHdrAnchorPlugin::processExit() {
    std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    std::lock_guard<std::mutex> process(m_processMutex);
    // The face list was handed to the selection call, so it may go only now that the instance is
    // closed.
    releaseFaceList();
    m_metadata.reset();
    setNextState(EXIT);
}

// Only redirects to PROCESS_UINIT, so a flushed burst and a finished one share the same closing
// steps.
void ArcRawHdrAnchorPlugin::processFlush() {
    std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    if (m_state.load() == PROCESS_FLUSH) {
        VU_LOGI("processing stat PROCESS_FLUSH ");
        setNextState(PROCESS_UINIT);
    }
}

// ---- Request set-up and results -----------------------------------------------------------------

void ArcRawHdrAnchorPlugin::resetParams(ProcessRequestInfoV2*) {
    std::lock_guard<std::recursive_mutex> lifecycle(m_lifecycleMutex);
    std::lock_guard<std::mutex> process(m_processMutex);
    // Has to come before the handle is cleared below, or an instance left open by an earlier burst
    // would be lost without being closed.
    closeLeftInstance();
    m_processIndex.store(0);
    // A flush can end this request before its first step; it must then publish 0, not the index
    // chosen for an earlier burst.
    m_ref_index = 0;
    m_frameCount = 0;
    // A failure code left from the previous burst would make processInit refuse this one.
    m_lastResult = 0;
    mp_algo_handle = nullptr;
    m_imageCapacity = 0;
    std::memset(m_selectionInfo, 0, sizeof(m_selectionInfo));
    std::memset(&m_rawInfo, 0, sizeof(m_rawInfo));
    std::memset(&m_inputInfo, 0, sizeof(m_inputInfo));
    std::memset(&m_lscScratch, 0, sizeof(m_lscScratch));
    // Frees the array before the struct holding its only pointer is overwritten.
    releaseFaceList();
    m_faceInfo = ARC_RAW_FACE_INFO{};
}

// Caller holds the lifecycle and process locks.
void ArcRawHdrAnchorPlugin::closeLeftInstance() {
    if (mp_algo_handle == nullptr) return;
    void* closing = mp_algo_handle;
    const long result = ARC_HDR_RAW_GRF_Uninit(&mp_algo_handle);
    mp_algo_handle = nullptr;
    VU_LOGW("closed the instance an unfinished burst left open, ret = %d, handle %p.", static_cast<int>(result),
            closing);
}

void ArcRawHdrAnchorPlugin::publishAnchor(ProcessRequestInfoV2* request, int inputNum) {
    // Keeps the access to the first element below valid.
    if (inputNum == 0) return;
    std::vector<ImageParams>& inputs = request->inputBuffersMap.begin()->second;
    std::lock_guard<std::mutex> process(m_processMutex);
    VU_LOGI("set anchor index : %d", m_ref_index);
    // The selection data goes to the first frame only, while the index goes to every processed
    // frame that has metadata.
    if (std::shared_ptr<VuMetadata> first = preferredMetadata(inputs[0])) {
        first->update(kSelectionInfoTag, m_selectionInfo, kSelectionInfoSize);
        first->update(static_cast<uint32_t>(MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX), &m_ref_index, 1);
    }
    for (int i = 1; i < inputNum; ++i) {
        if (std::shared_ptr<VuMetadata> metadata = preferredMetadata(inputs[static_cast<size_t>(i)]))
            metadata->update(static_cast<uint32_t>(MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX), &m_ref_index, 1);
    }
}

// Caller holds the lifecycle and process locks.
void ArcRawHdrAnchorPlugin::getFaceInfo() {
    // Owned by the smart pointer until the struct takes over, so an exception while the faces are
    // read frees the array and leaves m_faceInfo as it was.
    auto list = std::make_unique<__tag_rect[]>(ARC_RAW_HDR_MAX_FACES);
    ARC_RAW_FACE_INFO face{};
    face.faceRects = list.get();
    m_rawBase.getFaceInfoFromHolder(m_metadata, face, m_hostValue, m_imageBuffer.width, m_imageBuffer.height);
    // The old list is freed before its pointer is replaced two lines below.
    releaseFaceList();
    m_faceInfo.i32FaceNum = face.i32FaceNum;
    // Ownership moves to m_faceInfo; from here releaseFaceList has to free the array.
    m_faceInfo.faceRects = list.release();
    m_faceInfo.orientation = face.orientation;
}

// May be called repeatedly, as reset, exit and destructor do: delete[] accepts null and the
// pointer is cleared afterwards. The count is cleared with it, so it cannot announce faces without
// a list.
void ArcRawHdrAnchorPlugin::releaseFaceList() {
    delete[] m_faceInfo.faceRects;
    m_faceInfo.faceRects = nullptr;
    m_faceInfo.i32FaceNum = 0;
}

void ArcRawHdrAnchorPlugin::getCameraMode(uint32_t fwkId) {
    // Read for the log only: every mode of this node runs the single-camera tuning.
    int fallback = 0;
    int normalBokeh = 0;
    int mdBokeh = 0;
    m_rawBase.getFallbackStatus(m_metadata, fallback);
    m_rawBase.getNormalBokehMode(m_metadata, normalBokeh);
    m_rawBase.getMDBokehMode(m_metadata, mdBokeh);
    m_cameraMode = 0;
    VU_LOGD("fwkId:[0x%x %s] camera_mode:[0x%x]", fwkId, "BokehModeEnum::BokehTag1X", m_cameraMode);
}

// ---- Input assembly -----------------------------------------------------------------------------

void ArcRawHdrAnchorPlugin::overrideBuffer(const char* label, VuImageBuffer& buffer, const ImageParams& params) {
    buffer.format = params.format;
    buffer.width = params.width;
    buffer.height = params.height;
    // Only the pointer and the descriptor are copied, not the pixels, so the record is usable only
    // as long as the host keeps the frame.
    buffer.plane[0] = params.plane[0];
    buffer.fd[0] = params.fd[0];
    buffer.stride = params.stride;
    buffer.scanline = params.scanline;
    buffer.numberOfPlanes = params.numberOfPlanes;
    VU_LOGI("%s buffer info {handle: %p, fd: %d, width: %d, height: %d, stride: %d, format: %d}", label,
            static_cast<void*>(buffer.plane[0]), buffer.fd[0], buffer.width, buffer.height, buffer.stride,
            buffer.format);
}

void ArcRawHdrAnchorPlugin::getRawInfo(const int& frameIndex) {
    m_rawInfo.rawType = 0;
    m_rawInfo.evValue[0] = 0;
    std::memset(&m_lscScratch, 0, sizeof(m_lscScratch));
    // Comes before the white balance query, which receives the pattern found here.
    m_rawBase.getBayerPattern(m_metadata, m_imageBuffer.format, m_rawInfo.rawType);
    // The slot array has a fixed length while the frame index follows the burst, so an index
    // beyond it is logged and skipped rather than written out of bounds.
    if (frameIndex >= 0 && frameIndex < ARC_RAW_HDR_EV_SLOTS) {
        m_rawBase.getExpourseValue(m_metadata, m_rawInfo.evValue[frameIndex]);
    } else {
        VU_LOGW("frame index %d has no exposure slot", frameIndex);
    }
    m_rawBase.getWhiteBalanceGain(m_metadata, m_rawInfo.rawType, m_rawInfo.wbGain, 4);
    m_rawBase.getShutter(m_metadata, m_rawInfo.shutter);
    m_rawBase.getSensorGain(m_metadata, m_rawInfo.sensorGain);
    m_rawBase.getIspGain(m_metadata, m_rawInfo.ispGain);
    m_rawBase.getLuxIndex(m_metadata, m_rawInfo.luxIndex);
    m_rawBase.getExpIndex(m_metadata, m_rawInfo.expIndex);
    m_rawBase.getAdrcGain(m_metadata, m_rawInfo.adrcGain);
    m_rawBase.getLscInfo(m_metadata, m_lscScratch);
    m_rawInfo.lscInfo = m_lscScratch;
    // Needs both gains read above: a sensor gain of 4 and an ISP gain of 1.5 give 6.
    m_rawInfo.totalGain = m_rawInfo.sensorGain * m_rawInfo.ispGain;
    GetBlackLevel(m_rawInfo.totalGain, m_rawInfo.blackLevel);
    m_rawBase.getBrightLevel(m_metadata, m_rawInfo.brightLevel, 4);
}

void ArcRawHdrAnchorPlugin::GetBlackLevel(float /*totalGain*/, int* blackLevel) {
    // The library is tuned for the sensor's fixed pedestal, not the per-frame dynamic level.
    for (int i = 0; i < 4; ++i) blackLevel[i] = 1024;
    VU_LOGD("black_level :[%d %d %d %d]", blackLevel[0], blackLevel[1], blackLevel[2], blackLevel[3]);
}

void ArcRawHdrAnchorPlugin::getInputInfo(const int& frameIndex) {
    // Clears what the previous frame left, including its plane pointers, before this frame's
    // values go in.
    std::memset(&m_inputInfo, 0, sizeof(m_inputInfo));
    m_inputInfo.fd = m_imageBuffer.fd[0];
    m_inputInfo.frameIndex = frameIndex;
    m_rawBase.getInputNumber(m_metadata, m_inputInfo.inputNumber);
    // The query fills an integer while the record stores a float, hence the detour through a
    // local.
    int evValue = 0;
    m_rawBase.getExpourseValue(m_metadata, evValue);
    m_inputInfo.evValue = static_cast<float>(evValue);
    // Has to precede the size check below, which tests the converted plane pointer and may clear
    // it.
    m_rawBase.imageFormatConvert(m_metadata, &m_imageBuffer, m_inputInfo.image);
    // The library reads height rows at the given pitch. A frame whose memory is shorter than that
    // goes over without pixels, so the library refuses it like any other unusable frame.
    if (m_inputInfo.image.plane[0] != nullptr && !imageFitsMemory()) {
        VU_LOGE("frame %d: %ux%u at stride %u does not fit the %llu bytes of its buffer, not handed over",
                frameIndex, m_imageBuffer.width, m_imageBuffer.height, m_imageBuffer.stride,
                static_cast<unsigned long long>(m_imageCapacity));
        m_inputInfo.image.plane[0] = nullptr;
    }
}

// Compares stride times height with the memory behind the frame; an exact fit passes. A stride of
// 8192 and 3072 rows need 25165824 bytes, so a reported size of 25000000 is refused. Without a
// reported size the scanline count stands in: 3000 scanlines would refuse the same frame, and a
// scanline of 0 falls back to the height, which passes.
bool ArcRawHdrAnchorPlugin::imageFitsMemory() const {
    // Widened before multiplying, since the product of two 32-bit values can exceed 32 bits and a
    // wrapped result could look small enough to fit.
    const uint64_t needed = uint64_t{m_imageBuffer.stride} * m_imageBuffer.height;
    uint64_t available = m_imageCapacity;
    if (available == 0) {
        // No size from the host: the rows its descriptor says were allocated.
        const uint32_t rows = m_imageBuffer.scanline != 0 ? m_imageBuffer.scanline : m_imageBuffer.height;
        available = uint64_t{m_imageBuffer.stride} * rows;
    }
    return needed <= available;
}

// ---- Provider -----------------------------------------------------------------------------------

PluginWraper* ArcRawHdrAnchorPluginProvider::create() const { return new ArcRawHdrAnchorPlugin(); }

std::string ArcRawHdrAnchorPluginProvider::getName() const { return "com.korvan.plugin.rawhdranchor"; }

PELTA_PLUGIN_ENTRY_POINT(ArcRawHdrAnchorPluginProvider)
