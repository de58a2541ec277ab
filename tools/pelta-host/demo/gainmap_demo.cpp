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

}  // namespace

Demo gainMapDemo() { return Demo{"com.korvan.plugin.gainmap", buildGainMapCaptures}; }

}  // namespace pelta::host
