// The RAW HDR anchor plugin's decision: the frame every frame now names as the base, the runner-up,
// and the scores the base-frame library left in its selection block.
#include <optional>
#include <string>
#include <vector>

#include <system/camera_metadata.h>

#include "decisions/DecisionFormat.h"
#include "decisions/PluginDecisions.h"
#include "records/SelectionBlock.h"

namespace pelta::host {

namespace {

using Json = nlohmann::ordered_json;

constexpr uint32_t kSelectionTag = 0x910100EC;  // the library's selection block, on the first frame

// The metadata the plugin writes to: the physical metadata when the frame has one.
const VuMetadata* writtenMetadata(const CaptureImage& image) {
    return image.physicalMetadata ? image.physicalMetadata.get() : image.metadata.get();
}

std::optional<int> baseIndexOf(const CaptureImage& image) {
    const camera_metadata_entry_t e = writtenMetadata(image)->find(uint32_t{MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX});
    if (e.count == 1 && e.type == TYPE_INT32) return e.data.i32[0];
    return std::nullopt;
}

// The index every frame carries; nothing when a frame has none or they disagree.
std::optional<int> agreedIndex(const std::vector<CaptureImage>& frames) {
    if (frames.empty()) return std::nullopt;
    const std::optional<int> first = baseIndexOf(frames.front());
    for (const CaptureImage& f : frames)
        if (baseIndexOf(f) != first) return std::nullopt;
    return first;
}

std::optional<SelectionBlock> selectionOf(const CaptureImage& first) {
    const camera_metadata_entry_t e = writtenMetadata(first)->find(kSelectionTag);
    if (e.count == 0 || e.type != TYPE_BYTE) return std::nullopt;
    return readSelectionBlock(e.data.u8, e.count);
}

constexpr int64_t kNone = -1;

// The best-scored frame other than the anchor, among the frames at the reference exposure (the
// ones the choice is made between) when there are any; kNone when there is no other frame.
int64_t runnerUp(const SelectionBlock& block, std::optional<int> anchor) {
    int64_t best = kNone;
    float bestScore = 0;
    bool bestIsReference = false;
    for (const SelectionFrame& f : block.frames) {
        if (anchor && static_cast<int64_t>(f.index) == *anchor) continue;
        const bool better = best == kNone || (f.reference && !bestIsReference) ||
                            (f.reference == bestIsReference && f.score > bestScore);
        if (better) {
            best = f.index;
            bestScore = f.score;
            bestIsReference = f.reference;
        }
    }
    return best;
}

const SelectionFrame* frameOf(const SelectionBlock& block, uint32_t index) {
    for (const SelectionFrame& f : block.frames)
        if (f.index == index) return &f;
    return nullptr;
}

std::string scored(int64_t index, const SelectionBlock* block) {
    const SelectionFrame* f = block ? frameOf(*block, static_cast<uint32_t>(index)) : nullptr;
    return std::to_string(index) + (f ? " (" + fixed(f->score, 5) + ")" : "");
}

}  // namespace

RunDecision decideAnchor(const Capture& capture, const RunRecord& record) {
    RunDecision d;
    d.kind = "rawhdr-anchor";
    static const std::vector<CaptureImage> kNoFrames;
    const auto port = capture.inputs.find(0);
    const std::vector<CaptureImage>& frames = port == capture.inputs.end() ? kNoFrames : port->second;
    const std::optional<int> anchor = agreedIndex(frames);
    const std::optional<SelectionBlock> block = frames.empty() ? std::nullopt : selectionOf(frames.front());

    Json scores = Json::array(), evs = Json::array();
    for (size_t i = 0; i < frames.size(); ++i) {
        const SelectionFrame* f = block ? frameOf(*block, static_cast<uint32_t>(i)) : nullptr;
        scores.push_back(f ? rounded(f->score, 6) : Json(nullptr));
        evs.push_back(f ? rounded(f->ev, 3) : Json(nullptr));
    }
    const int64_t second = block ? runnerUp(*block, anchor) : kNone;
    const int64_t libraryChoice = block && block->hasBase ? int64_t{block->baseIndex} : kNone;
    d.figures = {{"frames", frames.size()},
                 {"anchor", anchor ? Json(*anchor) : Json(nullptr)},
                 {"scores", scores},
                 {"evs", evs},
                 {"runner_up", second != kNone ? Json(second) : Json(nullptr)},
                 {"library_choice", libraryChoice != kNone ? Json(libraryChoice) : Json(nullptr)}};

    std::string line = record.status && *record.status != 0 ? "status " + std::to_string(*record.status) + "; " : "";
    if (!anchor) {
        d.line = line + "no anchor index agreed by every frame";
        return d;
    }
    const SelectionBlock* b = block ? &*block : nullptr;
    line += "anchor " + scored(*anchor, b);
    if (second != kNone) line += ", runner-up " + scored(second, b);
    if (!block) line += ", no selection block";
    else if (libraryChoice != kNone && libraryChoice != *anchor)
        line += ", library chose " + std::to_string(libraryChoice);
    d.line = line;
    return d;
}

}  // namespace pelta::host
