#include "previews/DecisionPreviews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/Progress.h"
#include "previews/PngPreview.h"
#include "previews/PreviewImage.h"
#include "previews/PreviewSize.h"

namespace pelta::host {

namespace {

namespace fs = std::filesystem;

void frameInGreen(PreviewImage& preview) {
    if (preview.channels != 3) return;
    const uint32_t border = std::max<uint32_t>(2, std::min(preview.width, preview.height) / 40);
    for (uint32_t y = 0; y < preview.height; ++y)
        for (uint32_t x = 0; x < preview.width; ++x) {
            if (x >= border && y >= border && x + border < preview.width && y + border < preview.height) continue;
            uint8_t* px = &preview.pixels[(size_t{y} * preview.width + x) * 3];
            px[0] = 0;
            px[1] = 220;
            px[2] = 0;
        }
}

std::string signedEv(const nlohmann::ordered_json& ev) {
    if (!ev.is_number()) return "";
    char text[16];
    std::snprintf(text, sizeof text, "_ev%+d", static_cast<int>(std::lround(ev.get<double>())));
    return text;
}

}  // namespace

std::vector<std::function<void()>> decisionPreviewJobs(const Capture& capture, const PriorBuffers& prior,
                                                       const RunDecision& decision, const std::string& dir) {
    std::vector<std::function<void()>> jobs;
    for (const auto& [port, images] : capture.inputs)
        for (size_t i = 0; i < images.size(); ++i) {
            const std::string stem = bufferStem(false, port, i);
            const std::vector<uint8_t>* before = prior.before(stem);
            if (before == nullptr) continue;
            const CaptureImage* image = &images[i];
            jobs.push_back([image, before, dir, stem] {
                CaptureImage was = *image;  // geometry and metadata; the bytes are those before
                was.memory = *before;
                progress("preview " + stem + "_before.png (as it went in)");
                writePng(fitPreview(makePreview(was)), (fs::path(dir) / (stem + "_before.png")).string());
            });
        }

    if (decision.kind == "rawhdr-anchor") {
        const auto port = capture.inputs.find(0);
        const nlohmann::ordered_json& anchor = decision.figures.value("anchor", nlohmann::ordered_json());
        const nlohmann::ordered_json& evs = decision.figures.value("evs", nlohmann::ordered_json::array());
        if (port != capture.inputs.end())
            for (size_t i = 0; i < port->second.size(); ++i) {
                const bool chosen = anchor.is_number() && anchor.get<int64_t>() == static_cast<int64_t>(i);
                const std::string name = "frame_" + std::to_string(i) + signedEv(i < evs.size() ? evs[i] : nullptr) +
                                         (chosen ? "_chosen" : "") + ".png";
                const CaptureImage* image = &port->second[i];
                jobs.push_back([image, chosen, dir, name] {
                    PreviewImage preview = fitPreview(makePreview(*image));
                    if (chosen) frameInGreen(preview);
                    writePng(preview, (fs::path(dir) / name).string());
                });
            }
    }
    return jobs;
}

}  // namespace pelta::host
