// Soak requests for the deflicker plugin: banded bursts of two to six frames under flickering
// light (long and short exposures of random length, random banding strength and phase), on every
// camera with a tuning set, 10-bit and 14-bit, rows padded at random, the motion and flicker tags
// of the demo so that the short frames are eligible.
#include <string>

#include <system/camera_metadata.h>

#include "SoakImages.h"
#include "SoakInputs.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "deflicker_testing.h"
#include "demo/DemoImages.h"
#include "soak/SoakRandom.h"

namespace pelta::host {

namespace {

// Builds random deflicker sessions and judges their results. The session factory draws size,
// camera and bit depth once, and the request lambda it stores keeps those three while each call
// draws a new burst. A request is made in two steps: a spec of exposures and banding amplitudes is
// synthesised into samples, then each frame is copied into a padded buffer and tagged from the
// same spec, so pixels and tags agree. The check reads the anchor information from the first
// frame's metadata, so it only makes sense after the plugin has run on that capture.
constexpr uint32_t kAnchorTimestampTag = 0x910000EE;
constexpr uint32_t kAnchorInfoTag = 0x910000F0;
constexpr int64_t kFrameGapNs = 33000000;
constexpr uint32_t kFourteenBitMode = 0x8001;  // camera 1 in this mode delivers 14-bit RAW

Capture deflickerRequest(SoakRng& rng, uint32_t width, uint32_t height, bool fourteenBit) {
    pelta::deflicker::BandedBurstSpec spec;
    spec.width = static_cast<int>(width);
    spec.height = static_cast<int>(height);
    const int frames = randomInt(rng, 2, 6);
    spec.exposureMs.clear();
    spec.amplitude.clear();
    const bool shortFirst = chance(rng, 0.3);
    for (int i = 0; i < frames; ++i) {
        // Short and long frames alternate, and shortFirst flips which kind starts. With five
        // frames the short ones are 1 and 3, or 0, 2 and 4 when flipped. As a burst has at least
        // two frames, both kinds are present.
        const bool isShort = (i % 2 == 1) != shortFirst;
        spec.exposureMs.push_back(isShort ? randomReal(rng, 1.0, 4.0) : randomReal(rng, 8.0, 12.0));
        // An amplitude of exactly 0 marks a long frame. The tagging loop below tests for amplitude
        // above 0, so the lower bound for short frames must stay positive.
        spec.amplitude.push_back(isShort ? randomReal(rng, 0.05, 0.3) : 0.0);
    }
    spec.periodRows = randomReal(rng, 24.0, 96.0);
    spec.blackLevel = fourteenBit ? 1024 : 64;
    spec.whiteLevel = fourteenBit ? 16383 : 1023;
    spec.seed = static_cast<uint32_t>(rng());
    const auto samples = pelta::deflicker::synthesiseBandedBurst(spec);

    Capture capture;
    capture.library = "com.korvan.plugin.vudeflicker";
    capture.form = RequestForm::Frames;
    capture.frameNumber = static_cast<uint32_t>(randomInt(rng, 1, 100000));
    // Frame i is stamped (i + 1) gaps, so the request falls one gap after the last frame: four
    // frames end at 132 ms and the request is at 165 ms.
    capture.timestamp = static_cast<uint64_t>(frames + 1) * kFrameGapNs;
    const uint8_t arrangement = static_cast<uint8_t>(randomInt(rng, 0, 3));
    for (size_t i = 0; i < samples.size(); ++i) {
        CaptureImage image = soakImagePackedRows(rng, vualgo2::kFormatRaw16, width, height);
        image.field = "soak frame " + std::to_string(i);
        // The samples are packed but the buffer's rows may be padded, so the copy needs the drawn
        // stride.
        pelta::deflicker::copyRows(samples[i], spec.width, spec.height, image.memory.data(), image.geometry.stride);
        image.physicalMetadata = std::make_shared<VuMetadata>();
        VuMetadata& m = *image.metadata;
        const bool banded = spec.amplitude[i] > 0.0;
        // The strength sits above the low byte: 11 gives 0x10B02. Long frames get strength 0,
        // which leaves 0x10002.
        setDemoI32(m, "korvan.ai.vusd.motionCaptureType", {0x10002 | ((banded ? randomInt(rng, 11, 40) : 0) << 8)});
        const int64_t timestamp = static_cast<int64_t>(i + 1) * kFrameGapNs;
        m.update(uint32_t{ANDROID_SENSOR_TIMESTAMP}, &timestamp, 1);
        const int64_t exposureNs = static_cast<int64_t>(spec.exposureMs[i] * 1e6);
        image.physicalMetadata->update(uint32_t{ANDROID_SENSOR_EXPOSURE_TIME}, &exposureNs, 1);
        // Tags that hold for the whole burst go on the first frame only.
        if (i == 0) {
            uint32_t flickerTag = 0;
            VuMetadata::getTagFromName("korvan.ais.flicker.info", &flickerTag);
            // Amplitude fills the low 32 bits and the frequency, 100 or 120, the high 32. The
            // frequency is widened first because a 32-bit int cannot be shifted by 32.
            const int64_t flicker = randomInt(rng, 300, 1200) | (int64_t{pickOne<int>(rng, {100, 120})} << 32);
            m.update(flickerTag, &flicker, 1);
            // A draw of n matches the timestamp of frame n - 1 exactly, so the requested anchor is
            // a frame of this burst.
            const int64_t anchorTs = static_cast<int64_t>(randomInt(rng, 1, frames)) * kFrameGapNs;
            m.update(kAnchorTimestampTag, &anchorTs, 1);
            const std::string name = "IMG_soak_" + std::to_string(capture.frameNumber) + ".jpg";
            uint32_t nameTag = 0;
            VuMetadata::getTagFromName("korvan.snapshot.imageName", &nameTag);
            // The extra byte stores the terminating NUL with the name.
            m.update(nameTag, reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
            setDemoU8(m, "korvan.sensorinfo.colorFilterArrangement", {arrangement});
        }
        capture.inputs[0].push_back(std::move(image));
    }
    return capture;
}

// Every request ends with the anchor information written into the first frame.
std::string checkAnchorInfo(const Capture& capture) {
    const camera_metadata_entry_t info = capture.inputs.at(0).front().metadata->find(kAnchorInfoTag);
    if (info.count != 1) return "no anchorInfo on frame 0";
    // The low byte holds the frame index. Masking makes it 0 to 255, so only the upper bound needs
    // testing.
    const int anchor = info.data.i32[0] & 0xFF;
    if (anchor >= static_cast<int>(capture.inputs.at(0).size()))
        return "anchor " + std::to_string(anchor) + " outside the burst";
    return "";
}

}  // namespace

SoakPlugin deflickerSoak() {
    SoakPlugin plugin;
    plugin.name = "deflicker";
    plugin.library = "com.korvan.plugin.vudeflicker";
    plugin.newSession = [](SoakRng& rng) {
        SoakSession session;
        const uint32_t width = randomEven(rng, 64, 640), height = randomEven(rng, 48, 480);
        const uint32_t camera = pickOne<uint32_t>(rng, {1, 2, 3, 0x301, 0x302});
        // Only camera 1 can get 14-bit data; for the others the chance is not even drawn. The flag
        // sets both the operation mode here and the black and white levels of each burst, which
        // have to match.
        const bool fourteenBit = camera == 1 && chance(rng, 0.5);
        session.createInfo.frameworkCameraId = camera;
        session.createInfo.operationMode = fourteenBit ? kFourteenBitMode : 0;
        session.createInfo.initSize = {width, height};
        session.createInfo.instanceName = "soak-deflicker";
        // Captured by value, since the lambda is called after these locals are gone.
        session.nextRequest = [width, height, fourteenBit](SoakRng& rng, vualgo2::PluginWraper&) {
            return deflickerRequest(rng, width, height, fourteenBit);
        };
        session.check = checkAnchorInfo;
        return session;
    };
    plugin.clearObservations = [] { pelta::deflicker::clearCalls(); };
    return plugin;
}

}  // namespace pelta::host
