// Bursts, metadata and result capture shared by the deflicker test suites.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VuDeflickerPlugin.h"
#include "deflicker_testing.h"
#include "test_support.h"

namespace deflicker_test {

// A RAW16 burst with memory of its own and the request that carries it on input port 0. The
// request's records share planes and metadata with the images.
struct Burst {
    std::vector<std::unique_ptr<pelta::test::TestImage>> images;
    vualgo2::ProcessRequestInfoV2 request;

    vualgo2::ImageParams& frame(size_t i) { return request.inputBuffersMap.at(0)[i]; }
    VuMetadata& metadata(size_t i) { return *frame(i).metadata; }
    VuMetadata& physical(size_t i) { return *frame(i).physicalMetadata; }
    unsigned char* plane(size_t i) { return frame(i).plane[0]; }
    size_t bytes(size_t i) const { return images[i]->planeBytes(0); }
    std::vector<uint8_t> copyOf(size_t i) { return std::vector<uint8_t>(plane(i), plane(i) + bytes(i)); }
    size_t size() const { return images.size(); }
};

// `frames` RAW16 frames of width x height, every frame with metadata and physical metadata, the
// samples a gentle pattern distinct per frame.
Burst makeBurst(size_t frames, uint32_t width = 64, uint32_t height = 32);

// Fills the burst from a synthetic banded burst (sizes must match) and returns every frame without
// its banding, in the burst's row pitch: what a correction should give back.
std::vector<std::vector<uint8_t>> fillFromSynthetic(Burst& burst, const pelta::deflicker::BandedBurstSpec& spec);

// Banding amplitude of `frame` (a frame of `burst`'s geometry) against its banding-free truth.
double bandingAgainstTruth(const Burst& burst, const std::vector<uint8_t>& frame, const std::vector<uint8_t>& truth,
                           int blackLevel);

// Motion capture type 2 with capture flag 1 and the given motion byte; flicker info with amplitude
// and main frequency.
void setMotion(VuMetadata& m, uint32_t motionCaptureType);
void setMotionByte(VuMetadata& m, uint32_t motionByte);
void setFlicker(VuMetadata& m, uint32_t amplitude, uint32_t mainFreq);
void setZsl(VuMetadata& m, int32_t zslMcBandingType);
void setExposure(VuMetadata& physical, int64_t ns);
void setTimestamp(VuMetadata& m, int64_t ns);
// Motion byte 12, 100 Hz flicker with the given amplitude: eligible on its own.
void markEligible(VuMetadata& m, uint32_t amplitude = 4000);

int32_t anchorInfoOf(VuMetadata& m);  // -1 when absent

// Makes the library stand-in report scores[i] (when >= 0) for the job that corrects frame i of
// `burst`: every frame is corrected in its own plane.
void scriptScoresByFrame(Burst& burst, const std::vector<double>& scores);

// Collects what the plugin hands back through the result callback.
struct ResultCatcher {
    struct Result {
        void* owner = nullptr;
        uint32_t kind = 0;
        uint32_t frameNumber = 0;
        uint64_t timestamp = 0;
        bool hadMetadata = false;
        bool hadText = false;
        std::string exifInfo;
    };
    std::vector<Result> results;
    vualgo2::VuaNodeInterface node();
    static void callback(void* owner, uint32_t kind, vualgo2::NodeResult* result);
};

std::unique_ptr<vualgo2::Vudeflickerplugin> makePlugin(uint32_t cameraId = 1, uint32_t operationMode = 0,
                                                       vualgo2::VuaNodeInterface node = {});

// Resets the logs, dumps and the library stand-in.
void resetAll();

// The number printed by the first log line that contains `prefix` (e.g. "deflicker costTime:").
std::optional<std::string> logValueAfter(const std::string& prefix);

// A scratch folder /tmp/deflicker-test-<pid>/<name>, emptied first. Remove its parent when done.
std::string freshFolder(const std::string& name);

}  // namespace deflicker_test
