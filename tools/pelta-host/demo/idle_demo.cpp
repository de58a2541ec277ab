// The idle plugin on a small YUV capture: enabled by the pre-anchor and noise-reduction tags,
// with input dumping switched on, so its dump appears in the result folder.
#include <string>

#include "Demos.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "demo/DemoImages.h"

namespace pelta::host {

namespace {

// Builds one self-contained capture and keeps nothing for later, so Demo can take it as a plain
// function with no shared state behind it.
std::vector<Capture> buildIdleCaptures() {
    Capture capture;
    capture.name = "idle";
    capture.library = "com.korvan.plugin.idle";
    capture.properties = {{"persist.vendor.algoengine.swremosaic.dump", "1"}};
    capture.createInfo.frameworkCameraId = 0;
    capture.createInfo.initSize = {640, 480};
    capture.createInfo.instanceName = "idle-demo";

    capture.askEnabled = true;
    capture.enableMetadata = std::make_shared<VuMetadata>();
    // These tags go into the metadata for the enable question, separate from the metadata of the
    // input image.
    setDemoI32(*capture.enableMetadata, "com.korvan.pelta2.preAnchorProc", {1});
    setDemoU8(*capture.enableMetadata, "korvan.mfnr.enabled", {1});

    CaptureImage input = makeImage(vualgo2::kFormatYuv420, 640, 480);
    // The path must match where the image is pushed below: port 0, index 0.
    input.field = "request.inputs.0[0]";
    paintSceneYuv420(input);
    CaptureImage output = makeImage(vualgo2::kFormatYuv420, 640, 480);
    output.field = "request.outputs.0[0]";
    capture.inputs[0].push_back(std::move(input));
    capture.outputs[0].push_back(std::move(output));
    capture.form = RequestForm::Buffers;
    capture.flush = true;
    return {std::move(capture)};
}

}  // namespace

Demo idleDemo() { return Demo{"com.korvan.plugin.idle", buildIdleCaptures}; }

}  // namespace pelta::host
