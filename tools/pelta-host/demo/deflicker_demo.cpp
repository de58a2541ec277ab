// The deflicker plugin on a synthetic RAW burst under 100 Hz light: short exposures (frames 1, 2
// and 4) show row banding, the longer exposures are clean. The motion and flicker tags make the
// banded frames eligible; the plugin corrects them in place, each against the frame before it as
// it was before the request (frame 2 against frame 1's uncorrected copy), picks the anchor and
// hands back its EXIF text. The decision line gives every frame's banding before and after; the
// corrected frames get previews of how they went in.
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
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kBlackLevel = 64;     // the tuning set of camera 2 works on 10-bit data above 64
constexpr int64_t kFrameGapNs = 33000000;

std::vector<Capture> buildDeflickerCaptures() {
    pelta::deflicker::BandedBurstSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.exposureMs = {10.0, 2.5, 2.5, 10.0, 2.5};
    spec.amplitude = {0.0, 0.25, 0.2, 0.0, 0.25};
    spec.blackLevel = kBlackLevel;
    spec.whiteLevel = 1023;
    const std::vector<std::vector<uint16_t>> frames = pelta::deflicker::synthesiseBandedBurst(spec);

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

        const bool banded = spec.amplitude[i] > 0.0;
        // Motion capture of type 2 with the capture flag; a motion strength above 10 only on the
        // banded frames, which makes exactly them eligible.
        const int32_t motionType = 0x10002 | ((banded ? 24 : 0) << 8);
        setDemoI32(m, "korvan.ai.vusd.motionCaptureType", {motionType});
        const int64_t timestamp = static_cast<int64_t>(i + 1) * kFrameGapNs;
        m.update(uint32_t{ANDROID_SENSOR_TIMESTAMP}, &timestamp, 1);
        const int64_t exposureNs = static_cast<int64_t>(spec.exposureMs[i] * 1e6);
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
        capture.inputs[0].push_back(std::move(image));
    }
    std::vector<Capture> captures;
    captures.push_back(std::move(capture));
    return captures;
}

}  // namespace

Demo deflickerDemo() { return Demo{"com.korvan.plugin.vudeflicker", buildDeflickerCaptures}; }

}  // namespace pelta::host
