#include "VuDeflickerPlugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include <cutils/properties.h>

#include "DeflickerDumpFolder.h"
#include "DeflickerMetadataReaders.h"
#include "DeflickerReferenceCopies.h"
#include "DeflickerTuning.h"
#include "ExceptionText.h"
#include "MfnrDeflicker.h"
#include "PluginLog.h"
#include "PluginUtils.h"
#include "VuMetadata.h"

#define VU_LOG_TAG "VUDEFLICKER_PLUGIN"

namespace vualgo2 {

namespace {

// Blocks of kParamCount doubles reach the library as a bare pointer, so a different count on its
// side would let it run past the end; the mismatch has to stop the build.
static_assert(deflicker::kParamCount == MFNR_DEFLICKER_PARAM_COUNT, "parameter block size");

// Lower scores rank first. 3999 lies just below 4000, so a frame left alone for weak banding still
// ranks ahead of one that was not processed and still counts as a success.
constexpr double kNotProcessedScore = 4000.0;
constexpr double kWeakBandingScore = 3999.0;
// Added to the anchor's frame index, so indices up to 255 stay apart from the flag: anchor 2 gives
// 0x102 after a success and 0x2 otherwise.
constexpr int32_t kAnchorSuccessFlag = 0x100;

// Read once when the library is loaded; shared by every plugin object of the process.
const int32_t g_strongBandingThreOverride =
    property_get_int32("vendor.debug.camera.deflicker.strongBandingThre", 0);

// Completed runs; part of every dump name. Plugin objects of one process may run requests at the
// same time, so the count is advanced atomically.
std::atomic<int32_t> g_deflickerDumpCount{0};

// The dump service writes names under /data/vendor/camera/DeFlk/ below its own dump folder.
constexpr const char* kDumpFolder = "data/vendor/camera/DeFlk/";

// errno of the failure, 0 when the whole folder exists (or was made) as a directory.
int makeDumpFolder() { return deflicker::makeFolderBelow(PluginUtils::getDumpPath(), kDumpFolder); }

// Usable bytes behind plane 0 of a frame.
size_t frameCapacity(const ImageParams& frame) {
    // A plane size of 0 is taken as not filled in, and the size of the whole buffer is used
    // instead.
    return frame.planeBytes != 0 ? static_cast<size_t>(frame.planeBytes) : static_cast<size_t>(frame.bufferSize);
}

// One job of a run, prepared on the request thread before any job starts. Its frame table is its
// own: the entry of its reference may point at a copy taken before the run (see
// DeflickerReferenceCopies.h), so no job reads a buffer that another job writes. So is its score
// table: the job's log line shows both slots of its pair, and the neighbour's slot in the shared
// table may be written by the neighbour's job at that moment; a private table shows it as it stood
// before the run, and the request thread takes the job's own slot from it after the join.
struct DeflickerJob {
    int frame = 0;  // the eligible (target) frame
    int preIdx = 0;
    int nextIdx = 0;
    ExposureStrategyForTwoFrames strategy = NextAsReference;
    double* params = nullptr;
    std::vector<unsigned char*> framePlanes;
    std::vector<double> scores;
    bool started = false;
};

}  // namespace

// Counts only runs that reach the end of deflickerForAIS. A burst of fewer than two frames, or a
// camera without a tuning set, does not advance it.
int32_t Vudeflickerplugin::deflickerRunCount() { return g_deflickerDumpCount.load(); }

int Vudeflickerplugin::initialize(CreateInfo* info, VuaNodeInterface node) {
    m_nodeInterface = node;
    m_operationMode = info->operationMode;
    m_fwkCameraID = static_cast<int32_t>(info->frameworkCameraId);
    motionFactors = 0;
    m_isZslMcBanding = false;

    // When no device entry matches, the threshold and the variant keep the values the object
    // already has.
    deflicker::DeviceSettings device = deflicker::deviceSettingsFromProperties();
    if (device.matched) {
        mStrongBandingThre = device.strongBandingThre;
        m_deviceVariant = device.deviceVariant;
    }
    // Comes after the device table so that a positive property wins over it; 0 or less leaves the
    // threshold alone. The property is read at library load, so a changed value needs a reload,
    // while the dump switch below is read at each initialize.
    if (g_strongBandingThreOverride > 0) mStrongBandingThre = g_strongBandingThreOverride;
    m_enableDump = property_get_bool("vendor.debug.camera.deflicker.enable.dump", false);

    VU_LOGD("m_fwkCameraID:%d, mStrongBandingThre:%d, operationMd:0x%x", m_fwkCameraID, mStrongBandingThre,
            m_operationMode);
    return 0;
}

int Vudeflickerplugin::processRequest(ProcessRequestInfo*) { return 0; }

// Returns 0 whether or not a frame was corrected. The outcome travels in the anchor tag and, when
// a result callback is set, in the EXIF text.
int Vudeflickerplugin::processRequest(ProcessRequestInfoV2* request) {
    if (request == nullptr) {
        VU_LOGE("request is null, nothing done");
        return 0;
    }
    VU_LOGI("handle frameNumber:%d", request->frameNumber);

    // Motion and banding type describe one burst; left over, they would steer the next burst's
    // EXIF text and anchor choice.
    motionFactors = 0;
    m_isZslMcBanding = false;

    uint8_t expSTT = 0;
    std::vector<int> eligibleFrames;
    const bool isEnableDeflk = isCanDoDeflicker(request, expSTT, eligibleFrames);
    VU_LOGI("expSTT:0x%x, isEnableDeflk:%d, motionFactors:0x%lx", expSTT, isEnableDeflk ? 1 : 0,
            static_cast<unsigned long>(motionFactors));

    std::vector<ImageParams>& frames = request->inputBuffersMap.at(0);
    if (!isEnableDeflk) {
        // Nothing qualified for correction, so the bare flag reports success with frame 0 as
        // anchor. This path makes no result callback.
        int ret = writeAnchorInfo(frames, kAnchorSuccessFlag);
        VU_LOGD("anchorInfo:0x%x ret: %d", kAnchorSuccessFlag, ret);
        return 0;
    }

    const double t0 = PluginUtils::nowMSec();
    const int intputNum = static_cast<int>(frames.size());
    VU_LOGI("intputNum:%d", intputNum);

    std::vector<uint64_t> frameLatencies;
    const int minLatencyIndex = getFrameLatency(request, frameLatencies);

    std::vector<int> oriOrder(frames.size());
    std::iota(oriOrder.begin(), oriOrder.end(), 0);
    // Filled in advance because deflickerForAIS can return before it touches a score; sorting and
    // the success test then still see every frame as not processed.
    std::vector<double> frameScores(frames.size(), kNotProcessedScore);

    deflickerForAIS(frames, eligibleFrames, frameScores.data());

    anchorPickDeflickerBased(oriOrder, frameScores.data());
    for (int k = 0; k < intputNum; ++k)
        VU_LOGD("<deflickeralgo> deflickerSharpness:%f oriOrder after deflicker:%d", frameScores[k], oriOrder[k]);

    // After sorting, the first entry holds the best score, so testing it alone covers the burst.
    // Scores 4000, 12.5 and 3999 give the order 1, 2, 0 and a success. A score that is not a
    // number fails the comparison.
    const bool isDeflickerSuccess = frameScores[oriOrder[0]] < kNotProcessedScore;
    // Has to follow deflickerForAIS, which sets the banding flag that selects between the two ways
    // of choosing.
    const int target =
        chooseTargetAnchor(oriOrder, frameScores.data(), eligibleFrames.size(), minLatencyIndex, isDeflickerSuccess);
    VU_LOGD("isDeflickerSuccess:%d, targetAnchor:%d", isDeflickerSuccess ? 1 : 0, target);

    const int32_t anchorInfo = target + (isDeflickerSuccess ? kAnchorSuccessFlag : 0);
    int ret = writeAnchorInfo(frames, anchorInfo);
    VU_LOGD("anchorInfo:0x%x ret: %d", anchorInfo, ret);

    const double t1 = PluginUtils::nowMSec();
    VU_LOGD("deflicker costTime:%.3f", t1 - t0);
    if (m_nodeInterface.resultCallback != nullptr) {
        const std::string text = exifText(t1 - t0, target, isDeflickerSuccess, intputNum);
        VU_LOGD("update vudeflicker exif info: %s", text.c_str());
        // Cleared only now because exifText has just read the list.
        m_expTimes.clear();
        NodeResult result;
        result.frameNumber = request->frameNumber;
        result.timestamp = request->timestamp;
        // Points at a local string, so the pointer is good only until this block ends; a host that
        // wants the text later has to copy it during the callback.
        result.exifInfo = &text;
        m_nodeInterface.resultCallback(m_nodeInterface.owner, 0, &result);
        result.resultMetadata.reset();  // anything the host left there is not ours to keep
    }
    return 0;
}

// Without the ZSL banding flag the best score wins outright. With it, closeness to minLatencyIndex
// decides among the leading entries: for the order 3, 1, 0, 2 with two eligible frames, both
// processed, and minLatencyIndex 0, the distances are 3 and 1, so frame 1 is returned instead of
// 3.
int Vudeflickerplugin::chooseTargetAnchor(const std::vector<int>& oriOrder, const double* frameScores,
                                          size_t eligibleCount, int minLatencyIndex, bool isDeflickerSuccess) const {
    if (!m_isZslMcBanding || eligibleCount == 0) return oriOrder[0];
    // Among the best-scored frames, the one nearest in time to the earlier stage's anchor.
    size_t best = 0;
    // One more than the frame count exceeds any distance between two indices of the burst, so the
    // first candidate is accepted. The strict comparison below then keeps the better-scored frame
    // on a tie.
    int minDistance = static_cast<int>(oriOrder.size()) + 1;
    for (size_t k = 0; k < eligibleCount && k < oriOrder.size(); ++k) {
        const int f = oriOrder[k];
        // The order is sorted by score, so the first frame that fails the test ends the
        // candidates. After a success these are the processed frames; after a failure, the ones
        // still at exactly 4000.
        if (isDeflickerSuccess ? frameScores[f] >= kNotProcessedScore : frameScores[f] != kNotProcessedScore) break;
        const int distance = std::abs(minLatencyIndex - f);
        if (distance < minDistance) {
            best = k;
            minDistance = distance;
        }
    }
    return oriOrder[best];
}

// Writes the same value to each frame that has metadata. The returned status is that of the last
// frame, -EINVAL if it has no metadata, and 0 for an empty burst; the callers only log it.
int Vudeflickerplugin::writeAnchorInfo(std::vector<ImageParams>& frames, int32_t anchorInfo) {
    int ret = 0;
    for (ImageParams& frame : frames) {
        std::shared_ptr<VuMetadata> metadata = frame.metadata;
        ret = metadata ? metadata->update(kAnchorInfoTag, &anchorInfo, 1) : -EINVAL;
    }
    return ret;
}

std::string Vudeflickerplugin::exifText(double costMs, int target, bool isSuccess, int intputNum) const {
    char head[1024] = {0};
    std::snprintf(head, sizeof(head), " motionFactors:0x%lx costTime:%.3f", static_cast<unsigned long>(motionFactors),
                  costMs);
    std::string text = head;
    // isCanDoDeflicker stores one exposure per frame, so the brace closes on the last entry.
    // Exposures of 10000000 and 20000000 ns read exptime{10000,20000}.
    for (size_t i = 0; i < m_expTimes.size(); ++i) {
        text += i == 0 ? " exptime{" : ",";
        text += std::to_string(static_cast<uint64_t>(m_expTimes[i]) / 1000u);  // microseconds
        if (static_cast<int>(i) == intputNum - 1) text += "}";
    }
    text += " finalIdx:" + std::to_string(target) + " isSuccess:" + (isSuccess ? "1" : "0") + "} ";
    return text;
}

// Appends the eligible indices in ascending order and sets their bits in expSTT; frames 1 and 3
// give 0x0A. The caller passes both in empty. The answer is taken from the mask, which covers
// frames 0 to 7, while the list also holds later frames.
bool Vudeflickerplugin::isCanDoDeflicker(ProcessRequestInfoV2* request, uint8_t& expSTT,
                                         std::vector<int>& eligibleFrames) {
    std::vector<ImageParams>& frames = request->inputBuffersMap.at(0);
    m_expTimes.clear();

    // A tag missing on a frame keeps what the previous frame carried.
    uint32_t captureType = 2;
    uint64_t flickerWord = 0;
    uint32_t amplitude = 0;
    uint32_t mainFreq = 0;
    int32_t zslBandingType = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::shared_ptr<VuMetadata> metadata = frames[i].metadata;
        std::shared_ptr<VuMetadata> physical = frames[i].physicalMetadata;

        // Unlike captureType, this restarts at 0 for each frame, so a frame without its own
        // capture type tag cannot pass the motion test below on a carried value.
        uint32_t motionByte = 0;
        int32_t motionCapture = 0;
        if (deflicker::readI32(metadata, "korvan.ai.vusd.motionCaptureType", &motionCapture)) {
            captureType = static_cast<uint32_t>(motionCapture);
            motionByte = (captureType >> 8) & 0xFFu;
        }
        // Frame i owns byte i of the word: a motion byte of 0x0C on frame 1 adds 0xC00. The modulo
        // keeps the shift below 64, so frame 8 shares byte 0 with frame 0.
        motionFactors |= static_cast<uint64_t>(motionByte) << (8 * (i % 8));

        int64_t flicker = 0;
        if (deflicker::readI64(metadata, "korvan.ais.flicker.info", &flicker)) {
            // Amplitude sits in bits 0 to 15 and the main frequency in bits 32 to 47: 0x6400000032
            // means amplitude 50 at frequency 100.
            flickerWord = static_cast<uint64_t>(flicker);
            amplitude = static_cast<uint32_t>(flickerWord & 0xFFFFu);
            mainFreq = static_cast<uint32_t>((flickerWord >> 32) & 0xFFFFu);
        }
        deflicker::readI32(metadata, "korvan.ai.vusd.zslMcBandingType", &zslBandingType);

        int64_t exposure = 0;
        deflicker::readI64(physical, ANDROID_SENSOR_EXPOSURE_TIME, &exposure);
        // Stored even when the tag could not be read, so that entry i keeps belonging to frame i.
        m_expTimes.push_back(exposure);

        VU_LOGD("<deflickeralgo> MC_CAP_TYPE:0x%x, FLK_INFO:0x%lx, AMP:%d, mainFreq:%d, zslBandingMcType:0x%x, "
                "mStrongBandingThre:%d, expTime:%lld",
                captureType, static_cast<unsigned long>(flickerWord), amplitude, mainFreq, zslBandingType,
                mStrongBandingThre, static_cast<long long>(m_expTimes[i]));

        // The mask leaves out bits 8 to 15, which hold the motion byte and are tested separately.
        // 0x10C02 masks to 0x10002 with motion 12 and qualifies at 100 or 120; 0x10A02 has motion
        // 10 and does not. ZSL banding type 0x101 qualifies without any of this.
        const bool motionBanding =
            (captureType & 0xF00FFu) == 0x10002u && motionByte > 10 && (mainFreq == 100 || mainFreq == 120);
        if (motionBanding || zslBandingType == 0x101) {
            eligibleFrames.push_back(static_cast<int>(i));
            if (i < 8) expSTT = static_cast<uint8_t>(expSTT | (1u << i));
        }
    }
    return expSTT != 0;
}

// Returns the frame closest in time to the anchor timestamp carried by frame 0. With anchor 1000
// and frames at 400, 900 and 1300 the latencies are 600, 100 and 300, so the result is 1. Ties
// keep the earlier frame, and 0 is returned when no frame has a timestamp. A frame without one
// repeats the latency before it, or UINT64_MAX at the start.
int Vudeflickerplugin::getFrameLatency(ProcessRequestInfoV2* request, std::vector<uint64_t>& frameLatencies) {
    std::vector<ImageParams>& frames = request->inputBuffersMap.at(0);
    int64_t anchorTs = 0;
    if (!frames.empty() && deflicker::readI64(frames[0].metadata, kAnchorTimestampTag, &anchorTs))
        VU_LOGD("anchorTs:%lld", static_cast<long long>(anchorTs));

    uint64_t currentLatency = UINT64_MAX;
    uint64_t minLatency = UINT64_MAX;
    int minLatencyIndex = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        int64_t ts = 0;
        if (deflicker::readI64(frames[i].metadata, ANDROID_SENSOR_TIMESTAMP, &ts)) {
            // |anchorTs - ts| computed in unsigned arithmetic: exact for any two int64 values.
            const uint64_t a = static_cast<uint64_t>(anchorTs);
            const uint64_t b = static_cast<uint64_t>(ts);
            currentLatency = anchorTs >= ts ? a - b : b - a;
            if (currentLatency < minLatency) {
                minLatency = currentLatency;
                minLatencyIndex = static_cast<int>(i);
            }
            VU_LOGD("curTs:%lld, curLatency:%lld", static_cast<long long>(ts),
                    static_cast<long long>(currentLatency));
        }
        frameLatencies.push_back(currentLatency);
    }
    VU_LOGD("minLatencyIndex:%d---%lld", minLatencyIndex,
            frameLatencies.empty() ? 0LL : static_cast<long long>(frameLatencies[minLatencyIndex]));
    return minLatencyIndex;
}

void Vudeflickerplugin::anchorPickDeflickerBased(std::vector<int>& oriOrder, double* frameScores) {
    // A score that is not a number ranks last instead of breaking the ordering.
    auto key = [frameScores](int index) {
        double s = frameScores[index];
        return std::isnan(s) ? HUGE_VAL : s;
    };
    std::sort(oriOrder.begin(), oriOrder.end(), [&key](int a, int b) {
        double ka = key(a);
        double kb = key(b);
        // Breaking ties by index makes the result repeatable, since std::sort does not keep equal
        // elements in place; the earlier frame wins.
        return ka != kb ? ka < kb : a < b;
    });
}

void Vudeflickerplugin::deflickerForAIS(std::vector<ImageParams>& frames, std::vector<int> eligibleFrames,
                                        double* frameScores) {
    const int n = static_cast<int>(frames.size());
    if (n < 2) {
        VU_LOGD("numOfSequence:%d, can't do deflicker!", n);
        return;
    }

    // The library addresses height rows of frame 0's pitch in every frame it is given.
    const ImageParams& first = frames[0];
    const bool geometryOk = first.width > 0 && first.height > 0 &&
                            first.width <= static_cast<uint32_t>(INT_MAX / 2) &&
                            first.height <= static_cast<uint32_t>(INT_MAX) && first.stride >= 2u * first.width;
    const size_t frameBytes = static_cast<size_t>(first.stride) * first.height;
    // Input and output dumps of one run share one count, even when another plugin object
    // completes a run in between.
    const int runCount = g_deflickerDumpCount.load();

    std::vector<unsigned char*> framePlanes(frames.size(), nullptr);
    std::vector<int64_t> exposures(frames.size(), 0);
    double amplitude = 0.0;
    bool arrangementPresent = false;
    uint8_t arrangement = 0;
    for (int i = 0; i < n; ++i) {
        ImageParams& frame = frames[i];
        frameScores[i] = kNotProcessedScore;
        deflicker::readI64(frame.physicalMetadata, ANDROID_SENSOR_EXPOSURE_TIME, &exposures[i]);
        VU_LOGD("<deflickeralgo> expTime:%lld", static_cast<long long>(exposures[i]));
        if (geometryOk && frame.plane[0] != nullptr && frameCapacity(frame) >= frameBytes) {
            framePlanes[i] = frame.plane[0];
        } else if (frame.plane[0] != nullptr) {
            VU_LOGE("<deflickeralgo> frame %d holds %zu bytes, %zu needed", i, frameCapacity(frame), frameBytes);
        }
        if (i == 0) {
            std::shared_ptr<VuMetadata> metadata = frame.metadata;
            std::string text;
            if (deflicker::readText(metadata, "korvan.snapshot.imageName", &text))
                m_imageName = deflicker::imageNameFromTag(text);
            arrangementPresent =
                deflicker::readU8(metadata, "korvan.sensorinfo.colorFilterArrangement", &arrangement);
            int64_t flicker = 0;
            if (deflicker::readI64(metadata, "korvan.ais.flicker.info", &flicker))
                amplitude = static_cast<double>(static_cast<uint64_t>(flicker) & 0xFFFFu);
            int32_t zslBandingType = 0;
            if (deflicker::readI32(metadata, "korvan.ai.vusd.zslMcBandingType", &zslBandingType) &&
                zslBandingType != 0)
                m_isZslMcBanding = true;
        }
        if (m_enableDump) dumpFrame(frame, i, DumpInput, runCount);
    }

    const int bayerCode = deflicker::bayerCodeFor(arrangementPresent, arrangement);
    VU_LOGD("<deflickeralgo> amplitude:%f, m_fwkCameraID:%d, IMG_Name:%s", amplitude, m_fwkCameraID,
            m_imageName.empty() ? deflicker::kUnnamedImage : m_imageName.c_str());

    deflicker::TuningSet tuning;
    if (!deflicker::findTuningSet(m_fwkCameraID, m_operationMode, m_deviceVariant, &tuning)) {
        VU_LOGE("<deflickeralgo> no matched cameraId:%d", m_fwkCameraID);
        return;
    }

    // Each frame is corrected by at most one job: an index outside the burst or a repeated one
    // would address a missing frame or let two jobs write one buffer.
    std::vector<int> targets;
    std::vector<char> seen(frames.size(), 0);
    for (int J : eligibleFrames) {
        if (J < 0 || J >= n || seen[J]) {
            VU_LOGE("<deflickeralgo> eligible frame %d skipped: outside the burst of %d or repeated", J, n);
            continue;
        }
        seen[J] = 1;
        targets.push_back(J);
    }
    const int m = static_cast<int>(targets.size());

    deflicker::RunValues run;
    run.stride = first.stride;
    run.bayerCode = bayerCode;
    run.amplitude = amplitude;
    run.strongBandingThre = mStrongBandingThre;
    std::vector<std::array<double, deflicker::kParamCount>> blocks(targets.size());
    for (int k = 0; k < m; ++k) deflicker::fillParams(blocks[k].data(), tuning, run, exposures[targets[k]]);

    const int width = geometryOk ? static_cast<int>(first.width) : 0;
    const int height = geometryOk ? static_cast<int>(first.height) : 0;
    std::vector<DeflickerJob> jobs(targets.size());
    std::vector<deflicker::JobFrames> jobFrames;
    for (int k = 0; k < m; ++k) {
        DeflickerJob& job = jobs[k];
        job.frame = targets[k];
        job.strategy = job.frame == 0 ? NextAsReference : PrevAsReference;
        job.preIdx = job.frame == 0 ? 0 : job.frame - 1;
        job.nextIdx = job.preIdx + 1;
        job.params = blocks[k].data();
        jobFrames.push_back({job.frame, job.frame == 0 ? 1 : job.frame - 1});
    }

    // Every job reads its reference as it was before the request. A frame that one job corrects and
    // another reads is copied before any job starts; the jobs then share no buffer that is written,
    // run all at once and give the same bytes whatever order the threads run in.
    const std::vector<char> toCopy = deflicker::framesToCopy(jobFrames, n);
    std::vector<unsigned char*> copyOf(frames.size(), nullptr);
    size_t used = 0;
    for (int i = 0; i < n; ++i) {
        if (!toCopy[i] || framePlanes[i] == nullptr) continue;
        try {
            if (m_referenceCopies.size() <= used) m_referenceCopies.emplace_back();
            std::vector<unsigned char>& copy = m_referenceCopies[used];
            copy.resize(frameBytes);
            std::memcpy(copy.data(), framePlanes[i], frameBytes);
            copyOf[i] = copy.data();
            ++used;
        } catch (const std::bad_alloc&) {
            // The jobs that read this frame find no reference and leave their frames as they are.
            VU_LOGE("<deflickeralgo> no memory for a copy of frame %d (%zu bytes)", i, frameBytes);
        }
    }
    for (int k = 0; k < m; ++k) {
        DeflickerJob& job = jobs[k];
        job.framePlanes = framePlanes;
        const int reference = jobFrames[k].reference;
        if (toCopy[reference]) job.framePlanes[reference] = copyOf[reference];
        job.scores.assign(frameScores, frameScores + n);
    }

    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    for (int k = 0; k < m; ++k) {
        DeflickerJob& job = jobs[k];
        VU_LOGD("<deflickeralgo> Index:%d, expStrategyFor2F:%d, threadNum:%d", job.preIdx,
                static_cast<int>(job.strategy), m);
        try {
            threads.emplace_back(executeDeflicker, job.params, job.framePlanes.data(), job.preIdx, job.nextIdx,
                                 job.scores.data(), tuning.pixelLevel, width, height, job.strategy);
            job.started = true;
        } catch (...) {
            // A refused start (system_error) or no memory for the thread's state (bad_alloc): the
            // job never runs. Its frame stays as it is and its score not processed; no other job
            // depends on it, and the started ones are joined below.
            VU_LOGE("<deflickeralgo> job for frame %d not started: %s", job.frame, currentExceptionText());
        }
    }
    for (std::thread& thread : threads) thread.join();
    for (const DeflickerJob& job : jobs)
        if (job.started) frameScores[job.frame] = job.scores[job.frame];

    if (m_enableDump)
        for (int i = 0; i < n; ++i) dumpFrame(frames[i], i, DumpOutput, runCount);
    g_deflickerDumpCount.fetch_add(1);
}

void Vudeflickerplugin::executeDeflicker(double* params, unsigned char** framePlanes, int preIdx, int nextIdx,
                                         double* frameScores, int pixelLevel, int width, int height,
                                         ExposureStrategyForTwoFrames strategy) {
    // Slot 5 holds the flicker amplitude and slot 8 the weak banding threshold. The negated form
    // sends equal values, and ones that are not numbers, down the weak path too, so amplitude 50
    // against threshold 50 is not corrected.
    if (!(params[5] > params[8])) {
        if (strategy == NextAsReference) frameScores[preIdx] = kWeakBandingScore;
        if (strategy == PrevAsReference) frameScores[nextIdx] = kWeakBandingScore;
        VU_LOGD("Not run deflicker for weak baning!");
        return;
    }
    // The target's score stays at 4000, so the frame counts as not processed.
    if (framePlanes[preIdx] == nullptr || framePlanes[nextIdx] == nullptr) {
        VU_LOGE("<deflickeralgo> buffer is null");
        return;
    }
    int anchorTcount = 0;
    if (strategy == NextAsReference) {
        // The target goes first and the reference second, so the two branches swap the planes.
        // Height comes before width here, the reverse of this function's own parameters. The score
        // comes back in slot 3.
        anchorTcount = mfnrDeflicker(framePlanes[preIdx], framePlanes[nextIdx], height, width, pixelLevel, params);
        frameScores[preIdx] = params[3];
    } else if (strategy == PrevAsReference) {
        anchorTcount = mfnrDeflicker(framePlanes[nextIdx], framePlanes[preIdx], height, width, pixelLevel, params);
        frameScores[nextIdx] = params[3];
    } else {
        VU_LOGE("<deflickeralgo> not supported strategy");
    }
    VU_LOGD("<deflickeralgo> width:%d, hight:%d, effectScoreofAlgo:%f, AnchorTcount:%d, RAW foramt:%f, stride: %f, "
            "bayer pattern: %f, deflkMode:%f, flkFreq1Amp:%f, expTime:%f, weakBandingThre: %f, preScore: %f, "
            "nextScore: %f, preIdx:%d, nextIdx:%d",
            width, height, params[3], anchorTcount, params[0], params[1], params[2], params[4], params[5], params[6],
            params[8], frameScores[preIdx], frameScores[nextIdx], preIdx, nextIdx);
}

void Vudeflickerplugin::dumpFrame(const ImageParams& frame, int index, deflickerDumpStage stage, int count) {
    VuImageBuffer buffer{};
    convertImageParams(frame, buffer);
    char name[128] = {0};
    getDumpFileName(name, sizeof(name), stage, m_imageName.c_str(), static_cast<int>(buffer.width),
                    static_cast<int>(buffer.height), count, index);
    dumpToFile(name, &buffer);
}

// Builds the path from run count, image name, camera code, stage, size and frame index; run 4,
// frame 2 of a 4000x3000 burst starts with 4_ and ends in _4000x3000_2 before the extension.
// snprintf cuts a long path to fit and still terminates it.
void Vudeflickerplugin::getDumpFileName(char* name, size_t size, deflickerDumpStage stage, const char* imageName,
                                        int width, int height, int count, int index) {
    if (name == nullptr || size == 0) return;
    char deflk[128] = {0};
    std::snprintf(deflk, sizeof(deflk), "%s", "DeFlk");
    const deflicker::CameraDumpCode camera = deflicker::cameraDumpCode(m_fwkCameraID);
    // The image name comes from a metadata tag and becomes part of a path, so it is passed through
    // safeFileNamePiece first.
    const std::string safeName =
        deflicker::safeFileNamePiece(imageName != nullptr && *imageName != '\0' ? imageName : deflicker::kUnnamedImage);

    // Tried for every name: the folder may be removed while the camera runs.
    const int error = makeDumpFolder();
    // If the folder cannot be made, the name points to its parent instead, so a dump is still
    // attempted.
    if (error == 0) {
        std::snprintf(name, size, "/data/vendor/camera/DeFlk/%d_%s_%s_%s_%s_%dx%d_%d.%s", count, safeName.c_str(),
                      camera.code, deflk, deflicker::stageText(stage), width, height, index, camera.extension);
    } else {
        VU_LOGE("Failed to create dir data/vendor/camera/DeFlk/, Error: %d", error);
        std::snprintf(name, size, "/data/vendor/camera/%d_%s_%s_%s_%s_%dx%d_%d.%s", count, safeName.c_str(),
                      camera.code, deflk, deflicker::stageText(stage), width, height, index, camera.extension);
    }
}

// Returns 1 only for a null buffer; 0 means the dump was requested, not that a file was written.
int Vudeflickerplugin::dumpToFile(const char* name, VuImageBuffer* buffer) {
    if (buffer == nullptr) return 1;
    VU_LOGI("Vudeflickerplugin----->%s %s", "dumpToFile", name);
    PluginUtils::vuDumpBuffer(buffer, name);
    return 0;
}

// processRequest joins its threads before it returns, so no job outlives its request.
int Vudeflickerplugin::flushRequest(FlushRequestInfo*) { return 0; }

void Vudeflickerplugin::destroy() {}

bool Vudeflickerplugin::isEnabled(VuaParams) { return false; }

Vudeflickerplugin::~Vudeflickerplugin() = default;

// The caller takes over the new object; the provider keeps no reference to it.
PluginWraper* VudeflickerpluginProvider::create() const { return new Vudeflickerplugin(); }

std::string VudeflickerpluginProvider::getName() const { return "com.korvan.plugin.vudeflicker"; }

}  // namespace vualgo2

PELTA_PLUGIN_ENTRY_POINT(vualgo2::VudeflickerpluginProvider)
