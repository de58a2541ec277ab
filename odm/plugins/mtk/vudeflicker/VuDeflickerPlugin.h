// Removes light banding from a multi-frame RAW burst: decides from flicker, motion and exposure
// metadata which frames show banding, runs the deflicker library over them in place (one thread
// per frame), ranks the frames by the library's score, writes the chosen anchor into every frame
// and hands the host a short EXIF text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DeflickerDumpNames.h"
#include "PluginWraper.h"

namespace vualgo2 {

enum ExposureStrategyForTwoFrames : int {
    NextAsReference = 0,  // frame 0: corrected against frame 1
    PrevAsReference = 1,  // frame J > 0: corrected against frame J - 1
};

// Anchor timestamp chosen by an earlier stage, and the anchor information this plugin writes.
constexpr uint32_t kAnchorTimestampTag = 0x910000EE;
constexpr uint32_t kAnchorInfoTag = 0x910000F0;

class Vudeflickerplugin : public PluginWraper {
public:
    int initialize(CreateInfo* info, VuaNodeInterface node) override;
    int processRequest(ProcessRequestInfo* request) override;
    int processRequest(ProcessRequestInfoV2* request) override;
    int flushRequest(FlushRequestInfo* info) override;
    void destroy() override;
    bool isEnabled(VuaParams params) override;
    ~Vudeflickerplugin() override;

    // Which frames of input port 0 show banding worth removing. Fills m_expTimes and ORs the
    // motion bytes into motionFactors.
    bool isCanDoDeflicker(ProcessRequestInfoV2* request, uint8_t& expSTT, std::vector<int>& eligibleFrames);
    // Distance of each frame's timestamp from the anchor timestamp; returns the nearest frame.
    int getFrameLatency(ProcessRequestInfoV2* request, std::vector<uint64_t>& frameLatencies);
    // Ascending score, ties keep the lower frame index first.
    void anchorPickDeflickerBased(std::vector<int>& oriOrder, double* frameScores);
    // One deflicker job per eligible frame, all in parallel, each correcting its frame in place
    // against its neighbour as it was before the request. Scores land in frameScores.
    void deflickerForAIS(std::vector<ImageParams>& frames, std::vector<int> eligibleFrames, double* frameScores);
    // The body of one job thread.
    static void executeDeflicker(double* params, unsigned char** framePlanes, int preIdx, int nextIdx,
                                 double* frameScores, int pixelLevel, int width, int height,
                                 ExposureStrategyForTwoFrames strategy);

    void getDumpFileName(char* name, size_t size, deflickerDumpStage stage, const char* imageName, int width,
                         int height, int count, int index);
    int dumpToFile(const char* name, VuImageBuffer* buffer);

    // Read-only views for diagnostics and tests.
    int32_t strongBandingThre() const { return mStrongBandingThre; }
    int32_t deviceVariant() const { return m_deviceVariant; }
    uint64_t motionFactorsValue() const { return motionFactors; }
    bool isZslMcBanding() const { return m_isZslMcBanding; }
    const std::string& imageName() const { return m_imageName; }
    const std::vector<int64_t>& expTimes() const { return m_expTimes; }
    // Runs completed so far by every plugin object of the process.
    static int32_t deflickerRunCount();

private:
    int chooseTargetAnchor(const std::vector<int>& oriOrder, const double* frameScores, size_t eligibleCount,
                           int minLatencyIndex, bool isDeflickerSuccess) const;
    int writeAnchorInfo(std::vector<ImageParams>& frames, int32_t anchorInfo);
    std::string exifText(double costMs, int target, bool isSuccess, int intputNum) const;
    void dumpFrame(const ImageParams& frame, int index, deflickerDumpStage stage, int count);

    VuaNodeInterface m_nodeInterface{};
    int32_t mStrongBandingThre = 0;
    uint64_t motionFactors = 0;
    uint32_t m_operationMode = 0;
    std::vector<int64_t> m_expTimes;
    int32_t m_deviceVariant = 0;
    int32_t m_fwkCameraID = 0;
    bool m_isZslMcBanding = false;
    std::string m_imageName;
    bool m_enableDump = false;
    // Copies of the frames that one job of a run corrects and another reads, as they were before
    // the run. Kept from run to run until the plugin object goes: a fresh 24 MB buffer costs its
    // page faults on every request, here several times the copy itself.
    std::vector<std::vector<unsigned char>> m_referenceCopies;
};

class VudeflickerpluginProvider : public PluginWraperProvider {
public:
    PluginWraper* create() const override;
    std::string getName() const override;
};

}  // namespace vualgo2
