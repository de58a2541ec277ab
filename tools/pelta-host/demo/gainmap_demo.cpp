// The gain-map plugin on one synthetic sunlit scene, once per input path: the ratio path (SDR and
// HLG P010), the linear-YUV path with an 8-bit input (plain box average and MaxRGB) and with a
// P010 input, and the RAW path. The plugin reads its settings when the library is loaded, so each
// capture carries the properties of its variant; pelta-host loads the library afresh per capture.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <system/camera_metadata.h>

#include "Demos.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "demo/DemoImages.h"

namespace pelta::host {

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kMapScale = 2;  // the plugin's default map scale factor
constexpr uint32_t kMapWidth = kWidth / kMapScale, kMapHeight = kHeight / kMapScale;

constexpr uint32_t kSdrPort = 0, kP010Port = 1, kLinearPort = 2, kRawPort = 3;

constexpr const char* kPropertyHdrTransfer = "persist.vendor.camera.algoengine.gainmap.hdrtf";
constexpr const char* kPropertyMaxRgb = "persist.vendor.camera.algoengine.gainmap.maxRGB";
constexpr const char* kPropertyPolicy = "persist.vendor.camera.algoengine.gainmap.policy";
constexpr const char* kPropertyFullRange = "persist.vendor.camera.algoengine.gainmap.fullrange";
constexpr const char* kHlgTransfer = "1";

// RAW rendition: 14-bit codes above the sensor's black level, blue at the bottom right (RGGB).
constexpr uint16_t kRawBlack = 1024, kRawWhite = 16383;
constexpr int kRawBluePosition = 3;  // same numbering as the Bayer-pattern tag

Capture gainMapCapture(const std::string& name, std::vector<std::pair<std::string, std::string>> properties) {
    Capture capture;
    capture.name = name;
    capture.library = "com.korvan.plugin.gainmap";
    capture.properties = std::move(properties);
    capture.createInfo.frameworkCameraId = 0;
    capture.createInfo.initSize = {kWidth, kHeight};
    capture.createInfo.instanceName = "gainmap-demo";
    capture.askEnabled = true;
    capture.enableMetadata = std::make_shared<VuMetadata>();
    setDemoU8(*capture.enableMetadata, "com.korvan.ultraHDR.enabled", {1});
    capture.form = RequestForm::Buffers;

    CaptureImage map = makeImage(vualgo2::kFormatY8, kMapWidth, kMapHeight);
    map.field = "request.outputs.0[0]";
    capture.outputs[0].push_back(std::move(map));
    return capture;
}

void addInput(Capture& capture, uint32_t port, CaptureImage image) {
    image.field = "request.inputs." + std::to_string(port) + "[0]";
    capture.inputs[port].push_back(std::move(image));
}

CaptureImage sdrImage() {
    CaptureImage image = makeImage(vualgo2::kFormatYuv420, kWidth, kHeight);
    paintSceneYuv420(image);
    return image;
}

CaptureImage p010Image() {
    CaptureImage image = makeImage(vualgo2::kFormatP010, kWidth, kHeight);
    paintSceneP010(image);
    return image;
}

CaptureImage rawImage() {
    CaptureImage image = makeImage(vualgo2::kFormatRaw16, kWidth, kHeight);
    paintSceneRaw16(image, kRawBluePosition, kRawBlack, kRawWhite, 1.0);
    setDemoI32(*image.metadata, "korvan.snapshot.cropRegion", {0, 0, int32_t{kWidth}, int32_t{kHeight}});
    setDemoI32(*image.metadata, "com.qti.sensorbps.bayer_pattern", {kRawBluePosition});
    // Not read by the plugin (its RAW path assumes this black level); the preview takes it off.
    const float black[4] = {kRawBlack, kRawBlack, kRawBlack, kRawBlack};
    image.metadata->update(uint32_t{ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL}, black, 4);
    return image;
}

std::vector<Capture> buildGainMapCaptures() {
    std::vector<Capture> captures;

    // SDR with its HLG P010 twin: the only HDR input, so the ratio path runs whatever the policy.
    // The P010 rendition is limited-range video, so it is sampled that way rather than as full range.
    Capture ratio =
        gainMapCapture("gainmap-ratio", {{kPropertyHdrTransfer, kHlgTransfer}, {kPropertyFullRange, "0"}});
    addInput(ratio, kSdrPort, sdrImage());
    addInput(ratio, kP010Port, p010Image());
    captures.push_back(std::move(ratio));

    // Linear YUV, 8 bits: the same input once box-averaged and once through MaxRGB.
    Capture box = gainMapCapture("gainmap-linear-box", {{kPropertyMaxRgb, "0"}, {kPropertyPolicy, "2"}});
    addInput(box, kLinearPort, sdrImage());
    captures.push_back(std::move(box));

    Capture maxRgb = gainMapCapture("gainmap-linear-maxrgb", {{kPropertyMaxRgb, "1"}, {kPropertyPolicy, "2"}});
    addInput(maxRgb, kLinearPort, sdrImage());
    captures.push_back(std::move(maxRgb));

    // The linear-YUV path takes the P010 luma as it is; the transfer and range settings are read
    // only by the ratio path, and are set here to say what the buffer holds, for its previews.
    Capture linearP010 = gainMapCapture("gainmap-linear-p010", {{kPropertyPolicy, "2"},
                                                                {kPropertyHdrTransfer, kHlgTransfer},
                                                                {kPropertyFullRange, "0"}});
    addInput(linearP010, kLinearPort, p010Image());
    captures.push_back(std::move(linearP010));

    Capture raw = gainMapCapture("gainmap-raw", {{kPropertyPolicy, "3"}});
    addInput(raw, kRawPort, rawImage());
    captures.push_back(std::move(raw));
    return captures;
}

bool logContains(const RunRecord& record, const char* piece) {
    return std::any_of(record.log.begin(), record.log.end(),
                       [&](const std::string& line) { return line.find(piece) != std::string::npos; });
}

const CaptureImage* firstImage(const ImagePorts& ports, uint32_t port) {
    auto it = ports.find(port);
    return it == ports.end() || it->second.empty() ? nullptr : &it->second.front();
}

// Which path the inputs lead to (one HDR input each), and for 8-bit linear YUV which variant the
// plugin really took: MaxRGB logs its timing, the box average does not.
std::string pathLabel(const Capture& capture, const RunRecord& record) {
    if (firstImage(capture.inputs, kP010Port) != nullptr) return "ratio path";
    if (const CaptureImage* linear = firstImage(capture.inputs, kLinearPort)) {
        if (linear->geometry.format == vualgo2::kFormatP010) return "linear-YUV path (P010)";
        return logContains(record, "processMaxRGB") ? "linear-YUV path (MaxRGB)" : "linear-YUV path (box average)";
    }
    if (firstImage(capture.inputs, kRawPort) != nullptr) return "RAW path";
    return "no HDR input";
}

std::string formatFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4g", static_cast<double>(value));
    return text;
}

// The published record: version text (4 bytes), then max/min boost, gamma, SDR/HDR offset and
// HDR capacity min/max as floats.
std::string describeMetadata(const CaptureImage& map) {
    const camera_metadata_entry_t e = map.metadata->find("com.korvan.ultraHDR.metadata");
    if (e.count < 32 || e.type != TYPE_BYTE) return "no metadata published";
    char version[5] = {};
    std::memcpy(version, e.data.u8, 4);
    float v[7];
    std::memcpy(v, e.data.u8 + 4, sizeof(v));
    return "metadata v" + std::string(version[0] ? version : "(none)") + " boost " + formatFloat(v[0]) +
           "/" + formatFloat(v[1]) + " gamma " + formatFloat(v[2]) + " offset " +
           formatFloat(v[3]) + "/" + formatFloat(v[4]) + " capacity " + formatFloat(v[5]) +
           "/" + formatFloat(v[6]);
}

std::string describeGainMap(const Capture& capture, const RunRecord& record) {
    if (!record.status || *record.status != 0) return "no usable input combination";
    const CaptureImage* map = firstImage(capture.outputs, 0);
    if (map == nullptr) return "no output";
    const ImageGeometry& g = map->geometry;
    uint8_t lo = 255, hi = 0;
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint8_t* row = map->memory.data() + static_cast<size_t>(y) * g.stride;
        const auto [mn, mx] = std::minmax_element(row, row + g.width);
        lo = std::min(lo, *mn);
        hi = std::max(hi, *mx);
    }
    return pathLabel(capture, record) + ", map " + std::to_string(g.width) + "x" + std::to_string(g.height) +
           " levels " + std::to_string(lo) + "-" + std::to_string(hi) + ", " + describeMetadata(*map);
}

}  // namespace

Demo gainMapDemo() { return Demo{"com.korvan.plugin.gainmap", buildGainMapCaptures, describeGainMap}; }

}  // namespace pelta::host
