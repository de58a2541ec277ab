#include "DeflickerTestHelpers.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "pluginutils_testing.h"

namespace deflicker_test {

using pelta::test::TestImage;

Burst makeBurst(size_t frames, uint32_t width, uint32_t height) {
    Burst burst;
    std::vector<vualgo2::ImageParams> records;
    for (size_t i = 0; i < frames; ++i) {
        auto image = std::make_unique<TestImage>(vualgo2::kFormatRaw16, width, height, 0, 0, true);
        auto* samples = reinterpret_cast<uint16_t*>(image->plane(0));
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

void fillFromSynthetic(Burst& burst, const pelta::deflicker::BandedBurstSpec& spec) {
    auto frames = pelta::deflicker::synthesiseBandedBurst(spec);
    for (size_t i = 0; i < frames.size() && i < burst.size(); ++i)
        pelta::deflicker::copyRows(frames[i], spec.width, spec.height, burst.plane(i), burst.frame(i).stride);
}

void setMotion(VuMetadata& m, uint32_t motionCaptureType) {
    pelta::test::setI32(m, "korvan.ai.vusd.motionCaptureType", {static_cast<int32_t>(motionCaptureType)});
}
void setMotionByte(VuMetadata& m, uint32_t motionByte) { setMotion(m, 0x10002u | (motionByte << 8)); }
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

int32_t anchorInfoOf(VuMetadata& m) {
    camera_metadata_entry_t e = m.find(vualgo2::kAnchorInfoTag);
    return e.count == 1 ? e.data.i32[0] : -1;
}

vualgo2::VuaNodeInterface ResultCatcher::node() {
    vualgo2::VuaNodeInterface node;
    node.owner = this;
    node.resultCallback = &ResultCatcher::callback;
    return node;
}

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
    fs::path dir = fs::temp_directory_path() / ("deflicker-test-" + std::to_string(getpid())) / leaf;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

int referenceOf(int frame) { return frame == 0 ? 1 : frame - 1; }

int TargetAddresses::frameOf(const unsigned char* address) const {
    for (size_t i = 0; i < ofFrame.size(); ++i)
        if (ofFrame[i] == address) return static_cast<int>(i);
    return -1;
}

TargetAddresses targetAddresses(const vualgo2::Vudeflickerplugin& plugin, Burst& burst, const std::vector<int>& eligible) {
    const size_t n = burst.size();
    std::vector<char> isTarget(n, 0);
    std::vector<char> isRead(n, 0);
    for (int e : eligible) {
        isTarget[static_cast<size_t>(e)] = 1;
        isRead[static_cast<size_t>(referenceOf(e))] = 1;
    }
    std::vector<char> readByCopyFreeJob(n, 0);
    for (int e : eligible)
        if (!isRead[static_cast<size_t>(e)]) readByCopyFreeJob[static_cast<size_t>(referenceOf(e))] = 1;
    TargetAddresses addresses;
    addresses.inScratch.assign(n, 0);
    size_t slot = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* plane = burst.plane(i);
        const bool shared = isTarget[i] && isRead[i];
        const unsigned char* copy = shared ? plugin.targetScratch(slot++) : nullptr;
        addresses.inScratch[i] = shared && readByCopyFreeJob[i];
        addresses.ofFrame.push_back(addresses.inScratch[i] ? copy : plane);
        addresses.readAt.push_back(shared && !readByCopyFreeJob[i] ? copy : plane);
    }
    return addresses;
}

void scriptScoresByFrame(vualgo2::Vudeflickerplugin& plugin, Burst& burst, const std::vector<int>& eligible,
                         const std::vector<double>& scores) {
    TargetAddresses addresses = targetAddresses(plugin, burst, eligible);
    bool needsScratch = false;
    for (size_t i = 0; i < scores.size() && i < burst.size(); ++i)
        if (scores[i] >= 0 && addresses.inScratch[i] && addresses.ofFrame[i] == nullptr) needsScratch = true;
    if (needsScratch) {
        Burst warmUp = makeBurst(burst.size(), burst.frame(0).width, burst.frame(0).height);
        setFlicker(warmUp.metadata(0), 4000, 100);
        std::vector<double> ignored(warmUp.size(), 0.0);
        plugin.deflickerForAIS(warmUp.request.inputBuffersMap.at(0), eligible, ignored.data());
        resetAll();
        addresses = targetAddresses(plugin, burst, eligible);
    }
    for (size_t i = 0; i < scores.size() && i < burst.size(); ++i) {
        if (scores[i] < 0) continue;
        ASSERT_NE(addresses.ofFrame[i], nullptr) << "no scratch memory for frame " << i;
        pelta::deflicker::scriptScoreFor(addresses.ofFrame[i], scores[i]);
    }
}

}  // namespace deflicker_test
