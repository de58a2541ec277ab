/*
 * Builds the list of preview jobs that depend on what a run decided, and writes nothing itself.
 * The first pass pairs each input with the bytes kept from before the run; the second, for a
 * "rawhdr-anchor" decision, names each frame of port 0 after its EV and marks the chosen one.
 * Names already taken are dropped while the list is built, so the picture work is left to the
 * closures, which hold pointers to the capture, the prior bytes and the folder.
 */
#include "previews/DecisionPreviews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/Progress.h"
#include "previews/PngPreview.h"
#include "previews/PreviewImage.h"
#include "previews/PreviewSize.h"

namespace pelta::host {

namespace {

// The border is a fortieth of the shorter side but at least 2 pixels: 1000 x 400 gets 10, 60 x 40
// gets 2.
void frameInGreen(PreviewImage& preview) {
    if (preview.channels != 3) return;
    const uint32_t border = std::max<uint32_t>(2, std::min(preview.width, preview.height) / 40);
    for (uint32_t y = 0; y < preview.height; ++y)
        for (uint32_t x = 0; x < preview.width; ++x) {
            // The border is added to x and y, not taken from the width and height, since an
            // unsigned subtraction would wrap on a picture smaller than the border.
            if (x >= border && y >= border && x + border < preview.width && y + border < preview.height) continue;
            uint8_t* px = &preview.pixels[(size_t{y} * preview.width + x) * 3];
            px[0] = 0;
            px[1] = 220;
            px[2] = 0;
        }
}

// The figures come back from summary.json when previews are made later: a value no run writes
// (an EV of 1e300, a list that is no list) names no EV, a fractional anchor no frame.
std::string signedEv(const nlohmann::ordered_json& ev) {
    // Written as a negated "less than" so that NaN is turned away as well. The bound also keeps
    // lround within int and the longest text, "_ev-1000000", within the 16 bytes.
    if (!ev.is_number() || !(std::fabs(ev.get<double>()) < 1e6)) return "";
    char text[16];
    std::snprintf(text, sizeof text, "_ev%+d", static_cast<int>(std::lround(ev.get<double>())));
    return text;
}

// frame_<i>_ev<+n>[_chosen].png; no EV part when the decision gives none.
std::string anchorFramePreviewName(size_t index, const nlohmann::ordered_json& ev, bool chosen) {
    return "frame_" + std::to_string(index) + signedEv(ev) + (chosen ? "_chosen" : "") + ".png";
}

}  // namespace

std::vector<std::function<void()>> decisionPreviewJobs(const Capture& capture, const PriorBuffers& prior,
                                                       const RunDecision& decision, const PreviewFolder& folder) {
    std::vector<std::function<void()>> jobs;
    for (const auto& [port, images] : capture.inputs)
        for (size_t i = 0; i < images.size(); ++i) {
            const std::string stem = bufferStem(false, port, i);
            const std::vector<uint8_t>* before = prior.before(stem);
            if (before == nullptr || folder.taken(stem + "_before.png")) continue;
            const CaptureImage* image = &images[i];
            const PreviewFolder* into = &folder;
            jobs.push_back([image, before, into, stem] {
                progress("preview " + stem + "_before.png (as it went in)");
                into->write(makeFittedPreview(*image, *before), stem + "_before.png");
            });
        }

    if (decision.kind == "rawhdr-anchor") {
        const auto port = capture.inputs.find(0);
        const nlohmann::ordered_json none;
        // value() throws on JSON that is not an object, so this is asked first; otherwise both
        // figures stay null and the frames get plain names without a mark.
        const bool figures = decision.figures.is_object();
        const nlohmann::ordered_json anchor = figures ? decision.figures.value("anchor", none) : none;
        const nlohmann::ordered_json evs = figures ? decision.figures.value("evs", none) : none;
        if (port != capture.inputs.end())
            for (size_t i = 0; i < port->second.size(); ++i) {
                const bool chosen = anchor.is_number_integer() && anchor.get<int64_t>() == static_cast<int64_t>(i);
                const std::string name =
                    anchorFramePreviewName(i, evs.is_array() && i < evs.size() ? evs[i] : none, chosen);
                if (folder.taken(name)) continue;
                const CaptureImage* image = &port->second[i];
                if (image->memory.empty()) continue;  // a finished result's buffer whose bytes were not trusted
                const PreviewFolder* into = &folder;
                jobs.push_back([image, chosen, into, name] {
                    PreviewImage preview = makeFittedPreview(*image);
                    if (chosen) frameInGreen(preview);
                    into->write(preview, name);
                });
            }
    }
    return jobs;
}

}  // namespace pelta::host
