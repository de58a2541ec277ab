// The deflicker plugin's decision: the banding of every frame before and after the request, which
// frames it changed, and the anchor it picked.
#include <optional>
#include <string>
#include <vector>

#include <system/camera_metadata.h>

#include "VuaPluginTypes.h"
#include "decisions/DecisionFormat.h"
#include "decisions/PluginDecisions.h"
#include "decisions/RowProfile.h"

namespace pelta::host {

namespace {

using Json = nlohmann::ordered_json;

// The anchor-info tag the plugin writes on the first frame: the anchor index in the low byte,
// 0x100 when deflicker succeeded.
constexpr uint32_t kAnchorInfoTag = 0x910000F0;
// A chart does not need more points than a page has pixels for.
constexpr size_t kMaxProfilePoints = 512;

struct Frame {
    const CaptureImage* image;
    std::string stem;
    const std::vector<uint8_t>* prior;  // the bytes before, when the plugin changed the frame
    std::vector<double> before, after;  // row profiles
    const std::vector<uint8_t>& beforeBytes() const { return prior != nullptr ? *prior : image->memory; }
};

std::optional<int64_t> exposureNs(const CaptureImage& image) {
    for (const VuMetadata* m : {image.physicalMetadata.get(), image.metadata.get()}) {
        if (m == nullptr) continue;
        const camera_metadata_entry_t e = m->find(uint32_t{ANDROID_SENSOR_EXPOSURE_TIME});
        if (e.count == 1 && e.type == TYPE_INT64 && e.data.i64[0] > 0) return e.data.i64[0];
    }
    return std::nullopt;
}

// The frame with the longest exposure among those of the first frame's size: it integrates the
// most flicker cycles and so carries the least banding. Nothing when no frame has an exposure time.
std::optional<size_t> referenceFrame(const std::vector<Frame>& frames) {
    std::optional<size_t> best;
    int64_t longest = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::optional<int64_t> ns = exposureNs(*frames[i].image);
        if (ns && *ns > longest && frames[i].before.size() == frames.front().before.size()) {
            longest = *ns;
            best = i;
        }
    }
    return best;
}

Json bandingList(const std::vector<std::optional<double>>& values) {
    Json list = Json::array();
    for (const std::optional<double>& v : values) list.push_back(v ? rounded(*v, 5) : Json(nullptr));
    return list;
}

std::string percent(const std::optional<double>& v) { return v ? fixed(*v * 100, 1) : "-"; }

Json profileList(const std::vector<Frame>& frames, bool after, size_t rows) {
    Json list = Json::array();
    for (const Frame& f : frames) {
        Json points = Json::array();
        for (double v : binnedProfile(after ? f.after : f.before, rows)) points.push_back(rounded(v, 2));
        list.push_back(std::move(points));
    }
    return list;
}

}  // namespace

RunDecision decideDeflicker(const Capture& capture, const RunRecord& record, const PriorBuffers& prior) {
    RunDecision d;
    d.kind = "deflicker";
    std::vector<Frame> frames;
    for (const auto& [port, images] : capture.inputs)
        for (size_t i = 0; i < images.size(); ++i) {
            if (images[i].geometry.format != vualgo2::kFormatRaw16) continue;
            Frame f{&images[i], bufferStem(false, port, i), nullptr, {}, {}};
            f.prior = prior.before(f.stem);
            f.after = rowProfile(images[i], images[i].memory);
            f.before = f.prior != nullptr ? rowProfile(images[i], *f.prior) : f.after;
            frames.push_back(std::move(f));
        }

    // Against the reference frame sample by sample; a burst without exposure times against the
    // median of its row profiles.
    const std::optional<size_t> reference = referenceFrame(frames);
    std::vector<double> medianBefore, medianAfter;
    if (!reference) {
        std::vector<std::vector<double>> before, after;
        for (const Frame& f : frames) {
            before.push_back(f.before);
            after.push_back(f.after);
        }
        medianBefore = medianProfile(before);
        medianAfter = medianProfile(after);
    }
    std::vector<std::optional<double>> bandingBefore, bandingAfter;
    Json changed = Json::array();
    size_t changedCount = 0;
    for (const Frame& f : frames) {
        if (reference) {
            const Frame& r = frames[*reference];
            bandingBefore.push_back(bandingAgainstFrame(*f.image, f.beforeBytes(), *r.image, r.beforeBytes()));
            bandingAfter.push_back(bandingAgainstFrame(*f.image, f.image->memory, *r.image, r.image->memory));
        } else {
            bandingBefore.push_back(bandingAgainst(f.before, medianBefore));
            bandingAfter.push_back(bandingAgainst(f.after, medianAfter));
        }
        const bool was = prior.changed(f.stem);
        changed.push_back(was);
        changedCount += was ? 1 : 0;
    }

    std::optional<int> anchor;
    bool succeeded = false;
    if (!frames.empty()) {
        const camera_metadata_entry_t e = frames.front().image->metadata->find(kAnchorInfoTag);
        if (e.count == 1 && e.type == TYPE_INT32) {
            anchor = e.data.i32[0] & 0xFF;
            succeeded = (e.data.i32[0] & 0x100) != 0;
        }
    }

    d.figures = {{"frames", frames.size()},
                 {"banding_before", bandingList(bandingBefore)},
                 {"banding_after", bandingList(bandingAfter)},
                 {"changed", changed},
                 {"reference", reference ? Json(*reference) : Json(nullptr)},
                 {"anchor", anchor ? Json(*anchor) : Json(nullptr)},
                 {"deflicker_succeeded", succeeded}};
    if (!frames.empty()) {
        const size_t rows = rowsPerPoint(frames.front().before.size(), kMaxProfilePoints);
        d.analysis = {{"row_profiles",
                       {{"bin_rows", rows}, {"before", profileList(frames, false, rows)},
                        {"after", profileList(frames, true, rows)}}}};
    }

    std::string line = record.status && *record.status != 0 ? "status " + std::to_string(*record.status) + "; " : "";
    if (frames.empty()) {
        d.line = line + "no RAW frames";
        return d;
    }
    line += anchor ? "anchor " + std::to_string(*anchor) : "no anchor";
    line += "; banding %";
    for (size_t i = 0; i < frames.size(); ++i) {
        line += " " + percent(bandingBefore[i]);
        if (prior.changed(frames[i].stem)) line += ">" + percent(bandingAfter[i]);
    }
    if (changedCount == 0) line += "; nothing changed";
    d.line = line;
    return d;
}

}  // namespace pelta::host
