// Soak requests for the RAW HDR anchor plugin: synthetic bursts of three to seven RAW16 frames at
// random exposure brackets, colour filter orders, levels, noise, blur and faces, the tags in the
// metadata or the physical metadata, rows padded at random. A flush arrives from another thread
// while most requests run; every request must still leave one valid anchor index on every frame.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include <system/camera_metadata.h>

#include "SoakImages.h"
#include "SoakInputs.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "demo/DemoImages.h"
#include "rawhdr_burst.h"
#include "rawhdr_testing.h"
#include "soak/SoakRandom.h"

namespace pelta::host {

namespace {

// Generates RAW HDR anchor sessions and verifies the index the plugin reports. The session fixes
// the frame size; each request draws burst options, synthesises the burst, and moves it into
// padded buffers that take over the burst's own metadata objects. The plugin writes its result
// into those same objects, which is where the check looks afterwards. The choice between physical
// and ordinary metadata must therefore stay the same in the check as in the plugin.
constexpr const char* kLibrary = "com.korvan.plugin.rawhdranchor";

pelta::rawhdr::BurstOptions burstOptions(SoakRng& rng, uint32_t width, uint32_t height) {
    pelta::rawhdr::BurstOptions o;
    o.width = width;
    o.height = height;
    const int frames = randomInt(rng, 3, 7);
    o.evs.clear();
    // Even positions stay at EV 0 and odd ones get a non-zero EV, as in 0, -2, 0, 1, 0. With three
    // frames or more, at least two are at EV 0.
    for (int i = 0; i < frames; ++i) o.evs.push_back(i % 2 == 0 ? 0 : pickOne<int32_t>(rng, {-2, -1, 1, 2}));
    // A draw of -1 names no frame. The three draws are independent, so one frame can be blurred,
    // soft and face-blurred at once.
    o.blurredFrame = randomInt(rng, -1, frames - 1);
    o.softFrame = randomInt(rng, -1, frames - 1);
    o.faceBlurredFrame = randomInt(rng, -1, frames - 1);
    o.faces.clear();
    const int faces = randomInt(rng, 0, 2);
    for (int i = 0; i < faces; ++i) {
        const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
        // Corner and extent are each at most half the image, so a face stays inside it: at width
        // 640 the right edge is at most 320 + 320. The minimum extent of 8 needs both image sides
        // to be at least 16, which the session's lower limits of 64 and 48 satisfy.
        const int32_t left = randomInt(rng, 0, w / 2), top = randomInt(rng, 0, h / 2);
        o.faces.push_back({left, top, left + randomInt(rng, 8, w / 2), top + randomInt(rng, 8, h / 2)});
    }
    o.arrangement = static_cast<uint8_t>(randomInt(rng, 0, 3));
    // Levels are drawn as a pair so that black and white belong to the same bit depth.
    const auto [black, white] = pickOne<std::pair<int32_t, int32_t>>(rng, {{64, 1023}, {256, 4095}, {1024, 16383}});
    o.blackLevel = black;
    o.whiteLevel = white;
    o.noise = static_cast<float>(randomReal(rng, 0.3, 2.0));
    o.seed = static_cast<uint32_t>(rng());
    o.physicalMetadata = chance(rng, 0.3);
    return o;
}

Capture anchorRequest(SoakRng& rng, uint32_t width, uint32_t height) {
    pelta::rawhdr::SyntheticBurst burst(burstOptions(rng, width, height));
    Capture capture;
    capture.library = kLibrary;
    capture.askEnabled = true;
    capture.enableMetadata = std::make_shared<VuMetadata>();
    setDemoU8(*capture.enableMetadata, "korvan.hdr.anchor.enabled", {1});
    capture.form = RequestForm::Frames;
    capture.frameNumber = static_cast<uint32_t>(randomInt(rng, 1, 100000));
    // The 64-bit factor makes the product 64-bit; in 32 bits it would overflow from frame 131 on.
    capture.timestamp = capture.frameNumber * uint64_t{33000000};
    for (size_t i = 0; i < burst.size(); ++i) {
        pelta::rawhdr::BurstFrame& frame = burst.frame(i);
        CaptureImage image = soakImagePackedRows(rng, vualgo2::kFormatRaw16, width, height);
        image.field = "soak frame " + std::to_string(i);
        const size_t rowBytes = size_t{width} * 2;
        // Source rows are packed and counted in 16-bit samples, target rows are counted in bytes.
        // At width 100 and stride 256, row 2 goes from sample 200 to byte 512. A single copy would
        // shift the rows wherever there is padding.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(image.memory.data() + size_t{y} * image.geometry.stride, frame.pixels.data() + size_t{y} * width,
                        rowBytes);
        // The fallback keeps this pointer non-null, which the check relies on when a frame has no
        // physical metadata.
        image.metadata = frame.params.metadata ? frame.params.metadata : std::make_shared<VuMetadata>();
        image.physicalMetadata = frame.params.physicalMetadata;
        capture.inputs[0].push_back(std::move(image));
    }
    return capture;
}

// The plugin writes the index where it reads the tags: the physical metadata when a frame has it.
std::string checkAnchorIndex(const Capture& capture) {
    const std::vector<CaptureImage>& frames = capture.inputs.at(0);
    // -2 means no frame has been compared yet. It cannot be mistaken for a real index, because
    // negative ones are rejected before the comparison.
    int first = -2;
    for (const CaptureImage& image : frames) {
        const VuMetadata& m = image.physicalMetadata ? *image.physicalMetadata : *image.metadata;
        const camera_metadata_entry_t e = m.find(uint32_t{MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX});
        // Count and type are tested before the value is read as a 32-bit integer.
        if (e.count != 1 || e.type != TYPE_INT32) return "a frame without the anchor index";
        const int index = e.data.i32[0];
        if (index < 0 || index >= static_cast<int>(frames.size()))
            return "anchor index " + std::to_string(index) + " outside a burst of " + std::to_string(frames.size());
        if (first != -2 && index != first) return "frames disagree on the anchor index";
        first = index;
    }
    return "";
}

}  // namespace

SoakPlugin rawHdrAnchorSoak() {
    SoakPlugin plugin;
    plugin.name = "rawhdr-anchor";
    plugin.library = kLibrary;
    plugin.flushWhileRunning = true;
    plugin.newSession = [](SoakRng& rng) {
        SoakSession session;
        const uint32_t width = randomEven(rng, 64, 640), height = randomEven(rng, 48, 480);
        session.createInfo.frameworkCameraId = static_cast<uint32_t>(randomInt(rng, 0, 2));
        session.createInfo.initSize = {width, height};
        session.createInfo.instanceName = "soak-rawhdr-anchor";
        // The size is copied into the lambda, which is called after this function has returned.
        session.nextRequest = [width, height](SoakRng& rng, vualgo2::PluginWraper&) {
            return anchorRequest(rng, width, height);
        };
        session.check = checkAnchorIndex;
        return session;
    };
    plugin.clearObservations = [] { pelta::rawhdr::reset(); };
    return plugin;
}

}  // namespace pelta::host
