// The RAW HDR anchor plugin on a synthetic five-frame burst (EVs 0, -2, 0, +2, 0; frame 0 blurred;
// two faces): which frame it picks as the anchor and why, from the scores the base-frame library
// leaves in the selection block (the decision line and its frame previews come from the run).
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "Demos.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "demo/DemoImages.h"
#include "rawhdr_burst.h"

namespace pelta::host {

namespace {

std::vector<Capture> buildAnchorCaptures() {
    pelta::rawhdr::SyntheticBurst burst;

    Capture capture;
    capture.name = "rawhdr-anchor";
    capture.library = "com.korvan.plugin.rawhdranchor";
    capture.createInfo.frameworkCameraId = 0;
    capture.createInfo.initSize = {burst.options().width, burst.options().height};
    capture.createInfo.instanceName = "rawhdr-anchor-demo";
    capture.askEnabled = true;
    capture.enableMetadata = std::make_shared<VuMetadata>();
    setDemoU8(*capture.enableMetadata, "korvan.hdr.anchor.enabled", {1});
    capture.form = RequestForm::Frames;
    capture.frameNumber = 1;
    capture.timestamp = 1000000;

    for (size_t i = 0; i < burst.size(); ++i) {
        const pelta::rawhdr::BurstFrame& frame = burst.frame(i);
        CaptureImage image = makeImage(vualgo2::kFormatRaw16, frame.params.width, frame.params.height);
        image.field = "request.inputs.0[" + std::to_string(i) + "]";
        const size_t bytes = frame.pixels.size() * sizeof(uint16_t);
        if (bytes != image.memory.size()) throw std::runtime_error("burst frame size differs from its RAW16 buffer");
        std::memcpy(image.memory.data(), frame.pixels.data(), bytes);
        // The frame's own metadata objects, which outlive the burst.
        image.metadata = frame.params.metadata ? frame.params.metadata : std::make_shared<VuMetadata>();
        image.physicalMetadata = frame.params.physicalMetadata;
        capture.inputs[0].push_back(std::move(image));
    }
    std::vector<Capture> captures;
    captures.push_back(std::move(capture));
    return captures;
}

}  // namespace

Demo rawHdrAnchorDemo() { return Demo{"com.korvan.plugin.rawhdranchor", buildAnchorCaptures}; }

}  // namespace pelta::host
