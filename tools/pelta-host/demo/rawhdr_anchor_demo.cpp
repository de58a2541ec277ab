// The RAW HDR anchor plugin on a synthetic five-frame burst (EVs 0, -2, 0, +2, 0; frame 0 blurred;
// two faces): which frame it picks as the anchor and why, from the scores the base-frame library
// leaves in the selection block. Beside the usual results, one preview per frame, the chosen one
// framed in green and named "_chosen".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <system/camera_metadata.h>

#include "Demos.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "demo/DemoImages.h"
#include "previews/PngPreview.h"
#include "rawhdr_burst.h"
#include "rawhdr_testing.h"

namespace pelta::host {

namespace {

constexpr uint32_t kSelectionTag = 0x910100EC;  // the library's selection block, on the first frame
constexpr int kNoIndex = -1;

// The burst lives as long as the demo, so that the previews can be drawn from it after the run.
struct AnchorDemoState {
    std::unique_ptr<pelta::rawhdr::SyntheticBurst> burst;
};

std::vector<Capture> buildAnchorCaptures(AnchorDemoState& state) {
    state.burst = std::make_unique<pelta::rawhdr::SyntheticBurst>();
    pelta::rawhdr::SyntheticBurst& burst = *state.burst;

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
        // Shared with the burst: what the plugin writes shows in both.
        image.metadata = frame.params.metadata ? frame.params.metadata : std::make_shared<VuMetadata>();
        image.physicalMetadata = frame.params.physicalMetadata;
        capture.inputs[0].push_back(std::move(image));
    }
    std::vector<Capture> captures;
    captures.push_back(std::move(capture));
    return captures;
}

// The metadata the plugin writes to: physicalMetadata when the frame has one.
const VuMetadata* preferredMetadata(const CaptureImage& image) {
    return image.physicalMetadata ? image.physicalMetadata.get() : image.metadata.get();
}

int goldenIndex(const CaptureImage& image) {
    const camera_metadata_entry_t e = preferredMetadata(image)->find(uint32_t{MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX});
    return e.count == 1 && e.type == TYPE_INT32 ? e.data.i32[0] : kNoIndex;
}

// The index every frame carries, or kNoIndex when a frame has none or they disagree.
int chosenIndex(const Capture& capture) {
    const auto it = capture.inputs.find(0);
    if (it == capture.inputs.end() || it->second.empty()) return kNoIndex;
    const int first = goldenIndex(it->second.front());
    for (const CaptureImage& image : it->second)
        if (goldenIndex(image) != first) return kNoIndex;
    return first;
}

std::string formatScore(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.5f", static_cast<double>(value));
    return text;
}

std::string signedEv(float ev) {
    char text[16];
    std::snprintf(text, sizeof(text), "%+d", static_cast<int>(std::lround(ev)));
    return text;
}

std::string describeAnchor(const Capture& capture, const RunRecord& record) {
    if (!record.status || *record.status != 0) return "request failed";
    const int chosen = chosenIndex(capture);
    if (chosen == kNoIndex) return "no consistent anchor index in the frames' metadata";
    std::string text = "anchor " + std::to_string(chosen);

    const CaptureImage& first = capture.inputs.at(0).front();
    const camera_metadata_entry_t e = preferredMetadata(first)->find(kSelectionTag);
    const pelta::rawhdr::SelectionSummary selection =
        e.count > 0 && e.type == TYPE_BYTE ? pelta::rawhdr::readSelectionBlock(e.data.u8, e.count)
                                           : pelta::rawhdr::SelectionSummary{};
    if (!selection.valid) return text + ", no selection block";

    std::string candidates;
    for (const auto& f : selection.frames)
        if (f.flags & ARC_RAW_HDR_FRAME_REFERENCE)
            candidates += (candidates.empty() ? "" : "/") + std::to_string(f.frameIndex);
    text += selection.header.baseIndex == chosen
                ? ": best score of frames " + candidates + " at EV " + signedEv(selection.header.referenceEv)
                : ": library chose " + std::to_string(selection.header.baseIndex) + ", replaced";
    text += "; scores";
    for (const auto& f : selection.frames) {
        text += " " + std::to_string(f.frameIndex) + ":" + formatScore(f.score) + "(EV" + signedEv(f.evValue) + ")";
    }
    return text;
}

// One preview per frame (gamma-encoded, one pixel per Bayer quad), the anchor framed in green.
void illustrateAnchor(AnchorDemoState& state, const Capture& capture, const std::string& dir) {
    if (!state.burst) return;
    const int chosen = chosenIndex(capture);
    for (size_t i = 0; i < state.burst->size(); ++i) {
        PreviewImage preview;
        preview.channels = 3;
        preview.pixels = state.burst->previewRgb(i, &preview.width, &preview.height);
        const bool isChosen = static_cast<int>(i) == chosen;
        if (isChosen) {
            const uint32_t border = std::max<uint32_t>(2, std::min(preview.width, preview.height) / 40);
            for (uint32_t y = 0; y < preview.height; ++y)
                for (uint32_t x = 0; x < preview.width; ++x) {
                    const bool inner = x >= border && y >= border && x + border < preview.width &&
                                       y + border < preview.height;
                    if (inner) continue;
                    uint8_t* px = &preview.pixels[(static_cast<size_t>(y) * preview.width + x) * 3];
                    px[0] = 0;
                    px[1] = 220;
                    px[2] = 0;
                }
        }
        const std::string ev = signedEv(static_cast<float>(state.burst->frame(i).ev));
        const std::string name = "frame_" + std::to_string(i) + "_ev" + ev + (isChosen ? "_chosen" : "") + ".png";
        writePng(preview, dir + "/" + name);
    }
    state.burst.reset();  // the frames are not needed after this
}

}  // namespace

Demo rawHdrAnchorDemo() {
    auto state = std::make_shared<AnchorDemoState>();
    return Demo{"com.korvan.plugin.rawhdranchor", [state] { return buildAnchorCaptures(*state); },
                describeAnchor,
                [state](const Capture& capture, const RunRecord&, const std::string& dir) {
                    illustrateAnchor(*state, capture, dir);
                }};
}

}  // namespace pelta::host
