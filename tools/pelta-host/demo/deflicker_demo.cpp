// The deflicker plugin on a synthetic RAW burst under 100 Hz light: short exposures (frames 1, 2
// and 4) show row banding, the longer exposures are clean. The motion and flicker tags make the
// banded frames eligible; the plugin corrects them in place, each against the frame before it as
// it was before the request (frame 2 against frame 1's uncorrected copy), picks the anchor and
// hands back its EXIF text. The summary gives the banding of each banded frame before and after, measured against the
// frame as it would have been without banding; beside the usual results, previews of every frame
// before the request.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <system/camera_metadata.h>

#include "Demos.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "deflicker_testing.h"
#include "demo/DemoImages.h"
#include "previews/PngPreview.h"
#include "previews/PreviewImage.h"

namespace pelta::host {

namespace {

constexpr uint32_t kAnchorTimestampTag = 0x910000EE;
constexpr uint32_t kAnchorInfoTag = 0x910000F0;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kBlackLevel = 64;     // the tuning set of camera 2 works on 10-bit data above 64
constexpr int64_t kFrameGapNs = 33000000;

struct DeflickerDemoState {
    pelta::deflicker::BandedBurstSpec spec;
    std::vector<CaptureImage> before;  // the frames as they went in, for the summary and previews
    std::vector<std::vector<uint16_t>> truth;  // every frame without its banding, rows packed
};

// The frame's banding against the same frame without banding.
double bandingOf(const CaptureImage& frame, const std::vector<uint16_t>& truth) {
    const size_t rowBytes = static_cast<size_t>(kWidth) * 2;
    std::vector<uint8_t> frameRows(rowBytes * kHeight);  // in the truth's packed rows
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(frameRows.data() + y * rowBytes, frame.memory.data() + y * frame.geometry.stride, rowBytes);
    return pelta::deflicker::measureBandingAmplitude(frameRows.data(), reinterpret_cast<const uint8_t*>(truth.data()),
                                                     kWidth, kHeight, rowBytes, kBlackLevel);
}

std::vector<Capture> buildDeflickerCaptures(DeflickerDemoState& state) {
    state.spec = pelta::deflicker::BandedBurstSpec{};
    state.spec.width = kWidth;
    state.spec.height = kHeight;
    state.spec.exposureMs = {10.0, 2.5, 2.5, 10.0, 2.5};
    state.spec.amplitude = {0.0, 0.25, 0.2, 0.0, 0.25};
    state.spec.blackLevel = kBlackLevel;
    state.spec.whiteLevel = 1023;
    pelta::deflicker::BandedBurst burst = pelta::deflicker::synthesiseBandedBurstWithTruth(state.spec);
    const auto& frames = burst.frames;
    state.truth = std::move(burst.truth);

    Capture capture;
    capture.name = "deflicker";
    capture.library = "com.korvan.plugin.vudeflicker";
    // A camera with a deflicker tuning set whose dumps are named RGGB, as these frames are.
    capture.createInfo.frameworkCameraId = 1;
    capture.createInfo.initSize = {kWidth, kHeight};
    capture.createInfo.instanceName = "deflicker-demo";
    capture.form = RequestForm::Frames;
    capture.frameNumber = 7;
    capture.timestamp = 5 * kFrameGapNs;

    for (size_t i = 0; i < frames.size(); ++i) {
        CaptureImage image = makeImage(vualgo2::kFormatRaw16, kWidth, kHeight);
        image.field = "request.inputs.0[" + std::to_string(i) + "]";
        pelta::deflicker::copyRows(frames[i], kWidth, kHeight, image.memory.data(), image.geometry.stride);
        image.metadata = std::make_shared<VuMetadata>();
        image.physicalMetadata = std::make_shared<VuMetadata>();
        VuMetadata& m = *image.metadata;

        const bool banded = state.spec.amplitude[i] > 0.0;
        // Motion capture of type 2 with the capture flag; a motion strength above 10 only on the
        // banded frames, which makes exactly them eligible.
        const int32_t motionType = 0x10002 | ((banded ? 24 : 0) << 8);
        setDemoI32(m, "korvan.ai.vusd.motionCaptureType", {motionType});
        const int64_t timestamp = static_cast<int64_t>(i + 1) * kFrameGapNs;
        m.update(uint32_t{ANDROID_SENSOR_TIMESTAMP}, &timestamp, 1);
        const int64_t exposureNs = static_cast<int64_t>(state.spec.exposureMs[i] * 1e6);
        image.physicalMetadata->update(uint32_t{ANDROID_SENSOR_EXPOSURE_TIME}, &exposureNs, 1);
        if (i == 0) {
            // Flicker amplitude 800 at a main frequency of 100 Hz, for the whole burst.
            uint32_t flickerTag = 0;
            VuMetadata::getTagFromName("korvan.ais.flicker.info", &flickerTag);
            const int64_t flicker = 800 | (int64_t{100} << 32);
            m.update(flickerTag, &flicker, 1);
            // An earlier stage chose the frame taken at the third frame's time.
            const int64_t anchorTs = 3 * kFrameGapNs;
            m.update(kAnchorTimestampTag, &anchorTs, 1);
            const std::string name = "IMG_20261216_deflicker.jpg";
            uint32_t nameTag = 0;
            VuMetadata::getTagFromName("korvan.snapshot.imageName", &nameTag);
            m.update(nameTag, reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
        }
        // Every frame carries the sensor's colour filter order and black level, as a camera's frames
        // do (the plugin reads the first frame's order); the previews need both to show each frame
        // in its true colours.
        setDemoU8(m, "korvan.sensorinfo.colorFilterArrangement", {0});  // RGGB
        const float black[4] = {kBlackLevel, kBlackLevel, kBlackLevel, kBlackLevel};
        m.update(uint32_t{ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL}, black, 4);
        state.before.push_back(image);
        capture.inputs[0].push_back(std::move(image));
    }
    std::vector<Capture> captures;
    captures.push_back(std::move(capture));
    return captures;
}

std::string formatAmplitude(double a) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", a);
    return text;
}

std::string describeDeflicker(const DeflickerDemoState& state, const Capture& capture, const RunRecord& record) {
    if (!record.status || *record.status != 0) return "request failed";
    const std::vector<CaptureImage>& after = capture.inputs.at(0);
    std::string text;
    const camera_metadata_entry_t info = after.front().metadata->find(kAnchorInfoTag);
    if (info.count == 1) {
        const int32_t value = info.data.i32[0];
        char line[96];
        std::snprintf(line, sizeof(line), "anchor %d (anchorInfo 0x%x, %s)", value & 0xFF, value,
                      (value & 0x100) ? "deflicker succeeded" : "not processed");
        text = line;
    } else {
        text = "no anchorInfo";
    }
    text += "; banding";
    for (size_t i = 0; i < after.size() && i < state.before.size(); ++i) {
        if (state.spec.amplitude[i] <= 0.0) continue;
        const double was = bandingOf(state.before[i], state.truth[i]);
        const double now = bandingOf(after[i], state.truth[i]);
        text += " frame " + std::to_string(i) + " " + formatAmplitude(was) + " -> " + formatAmplitude(now);
    }
    for (const NodeResultRecord& r : record.results)
        if (r.exifInfo) text += "; EXIF \"" + *r.exifInfo + "\"";
    return text;
}

void illustrateDeflicker(const DeflickerDemoState& state, const std::string& dir) {
    for (size_t i = 0; i < state.before.size(); ++i)
        writePng(makePreview(state.before[i]), dir + "/before_frame_" + std::to_string(i) + ".png");
}

}  // namespace

Demo deflickerDemo() {
    auto state = std::make_shared<DeflickerDemoState>();
    return Demo{"com.korvan.plugin.vudeflicker", [state] { return buildDeflickerCaptures(*state); },
                [state](const Capture& capture, const RunRecord& record) {
                    return describeDeflicker(*state, capture, record);
                },
                [state](const Capture&, const RunRecord&, const std::string& dir) { illustrateDeflicker(*state, dir); }};
}

}  // namespace pelta::host
