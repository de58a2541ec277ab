/*
 * Builds the inputs of the deflicker tests and captures what the plugin gives back. A test usually
 * clears the shared logs and library state first, creates a plugin wired to a result catcher,
 * builds a burst and then writes flicker and motion tags into its metadata. After the request it
 * reads the anchor tag, the pixels, the caught results or the log. The log and the scripted scores
 * are shared by the whole process, so a test that skips the reset can see what an earlier one
 * left.
 */
#include "DeflickerTestHelpers.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "pluginutils_testing.h"

namespace deflicker_test {

using pelta::test::TestImage;

// The request's records hold plain plane pointers into the images, so the images travel in the
// same Burst and must live as long as the request is used.
Burst makeBurst(size_t frames, uint32_t width, uint32_t height) {
    Burst burst;
    std::vector<vualgo2::ImageParams> records;
    for (size_t i = 0; i < frames; ++i) {
        auto image = std::make_unique<TestImage>(vualgo2::kFormatRaw16, width, height, 0, 0, true);
        auto* samples = reinterpret_cast<uint16_t*>(image->plane(0));
        // Values run from 100 to 699. The step of 31 per frame sets the frames apart: sample 0 is
        // 100 in frame 0 and 131 in frame 1.
        for (size_t k = 0; k < static_cast<size_t>(width) * height; ++k)
            samples[k] = static_cast<uint16_t>(100 + (k * 7 + i * 31) % 600);
        records.push_back(image->params);
        burst.images.push_back(std::move(image));
    }
    burst.request.inputBuffersMap[0] = records;
    burst.request.frameNumber = 17;
    burst.request.timestamp = 123456789;
    return burst;
}

// Stops at the shorter of the two bursts. Pixels and truth are laid out with the same stride, so
// they can be compared byte offset by byte offset; row padding in the truth stays zero.
std::vector<std::vector<uint8_t>> fillFromSynthetic(Burst& burst, const pelta::deflicker::BandedBurstSpec& spec) {
    const pelta::deflicker::BandedBurst synthetic = pelta::deflicker::synthesiseBandedBurstWithTruth(spec);
    std::vector<std::vector<uint8_t>> truth;
    for (size_t i = 0; i < synthetic.frames.size() && i < burst.size(); ++i) {
        const size_t stride = burst.frame(i).stride;
        pelta::deflicker::copyRows(synthetic.frames[i], spec.width, spec.height, burst.plane(i), stride);
        truth.emplace_back(burst.bytes(i), 0);
        pelta::deflicker::copyRows(synthetic.truth[i], spec.width, spec.height, truth.back().data(), stride);
    }
    return truth;
}

// Takes width, height and stride from the first image, so both buffers must have that layout.
double bandingAgainstTruth(const Burst& burst, const std::vector<uint8_t>& frame, const std::vector<uint8_t>& truth,
                           int blackLevel) {
    const vualgo2::ImageParams& first = burst.images.front()->params;
    return pelta::deflicker::measureBandingAmplitude(frame.data(), truth.data(), static_cast<int>(first.width),
                                                     static_cast<int>(first.height), first.stride, blackLevel);
}

void setMotion(VuMetadata& m, uint32_t motionCaptureType) {
    pelta::test::setI32(m, "korvan.ai.vusd.motionCaptureType", {static_cast<int32_t>(motionCaptureType)});
}
// Byte 12 gives 0x10002 | 0xC00 = 0x10C02. A value above 255 would spill into the bits of the
// capture flag.
void setMotionByte(VuMetadata& m, uint32_t motionByte) { setMotion(m, 0x10002u | (motionByte << 8)); }
// The frequency fills the upper 32 bits and the amplitude the lower ones: 100 Hz with 4000 is
// 0x6400000FA0.
void setFlicker(VuMetadata& m, uint32_t amplitude, uint32_t mainFreq) {
    uint64_t word = (static_cast<uint64_t>(mainFreq) << 32) | amplitude;
    pelta::test::setI64(m, "korvan.ais.flicker.info", {static_cast<int64_t>(word)});
}
void setZsl(VuMetadata& m, int32_t value) { pelta::test::setI32(m, "korvan.ai.vusd.zslMcBandingType", {value}); }
void setExposure(VuMetadata& physical, int64_t ns) { pelta::test::setI64(physical, ANDROID_SENSOR_EXPOSURE_TIME, {ns}); }
void setTimestamp(VuMetadata& m, int64_t ns) { pelta::test::setI64(m, ANDROID_SENSOR_TIMESTAMP, {ns}); }
void markEligible(VuMetadata& m, uint32_t amplitude) {
    setMotionByte(m, 12);
    setFlicker(m, amplitude, 100);
}

// Also -1 when the tag holds more than one value, so a test cannot mistake a malformed entry for
// an answer.
int32_t anchorInfoOf(VuMetadata& m) {
    camera_metadata_entry_t e = m.find(vualgo2::kAnchorInfoTag);
    return e.count == 1 ? e.data.i32[0] : -1;
}

// The node keeps a bare pointer to this catcher, so the catcher must stay in place and outlive any
// callback. The tests therefore declare it before the plugin.
vualgo2::VuaNodeInterface ResultCatcher::node() {
    vualgo2::VuaNodeInterface node;
    node.owner = this;
    node.resultCallback = &ResultCatcher::callback;
    return node;
}

// Static because the node takes a plain function pointer; owner leads back to the catcher. The
// text is copied and the metadata reduced to a flag, so nothing recorded depends on the result
// after the call returns.
void ResultCatcher::callback(void* owner, uint32_t kind, vualgo2::NodeResult* result) {
    auto* self = static_cast<ResultCatcher*>(owner);
    Result r;
    r.owner = owner;
    r.kind = kind;
    r.frameNumber = result->frameNumber;
    r.timestamp = result->timestamp;
    r.hadMetadata = result->resultMetadata != nullptr;
    r.hadText = result->exifInfo != nullptr;
    if (result->exifInfo) r.exifInfo = *result->exifInfo;
    self->results.push_back(r);
}

// Initializes at once, so properties that select the device must be set before this call. The
// return value of initialize is not checked here.
std::unique_ptr<vualgo2::Vudeflickerplugin> makePlugin(uint32_t cameraId, uint32_t operationMode,
                                                       vualgo2::VuaNodeInterface node) {
    auto plugin = std::make_unique<vualgo2::Vudeflickerplugin>();
    vualgo2::CreateInfo info;
    info.frameworkCameraId = cameraId;
    info.operationMode = operationMode;
    info.initSize = {4000, 3000};
    plugin->initialize(&info, node);
    return plugin;
}

void resetAll() {
    pelta::test::resetObservations();
    pelta::deflicker::reset();
}

// Looks only at the first matching line and cuts at the next space or comma: prefix "a:" on the
// line "a:12, b:3" gives "12". Without such an end the rest of the line is returned.
std::optional<std::string> logValueAfter(const std::string& prefix) {
    for (const std::string& line : pelta::test::androidLog()) {
        size_t at = line.find(prefix);
        if (at == std::string::npos) continue;
        size_t start = at + prefix.size();
        size_t end = line.find_first_of(" ,", start);
        return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return std::nullopt;
}

std::string freshFolder(const std::string& name) {
    namespace fs = std::filesystem;
    std::string leaf = name;
    std::replace(leaf.begin(), leaf.end(), '/', '_');  // parameterised test names carry slashes
    // The process id keeps test programs running at the same time from emptying each other's
    // folders.
    fs::path dir = fs::temp_directory_path() / ("deflicker-test-" + std::to_string(getpid())) / leaf;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

// Frames beyond the end of the scores, and those with a negative score, stay unscripted.
void scriptScoresByFrame(Burst& burst, const std::vector<double>& scores) {
    for (size_t i = 0; i < scores.size() && i < burst.size(); ++i)
        if (scores[i] >= 0) pelta::deflicker::scriptScoreFor(burst.plane(i), scores[i]);
}

}  // namespace deflicker_test
