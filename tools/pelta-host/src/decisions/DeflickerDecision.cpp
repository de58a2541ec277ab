// The deflicker plugin's decision: the banding of every frame before and after the request, which
// frames it changed, and the anchor it picked.
#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <system/camera_metadata.h>

#include "VuaPluginTypes.h"
#include "common/ParallelJobs.h"
#include "decisions/DecisionFormat.h"
#include "decisions/PluginDecisions.h"
#include "decisions/RowProfile.h"

namespace pelta::host {

namespace {

using Json = nlohmann::ordered_json;

// The anchor-info tag the plugin writes on the first frame: the anchor index in the low byte,
// 0x100 when deflicker succeeded.
constexpr uint32_t kAnchorInfoTag = 0x910000F0;
// Banding from which on it shows in a picture: 2 % row to row.
constexpr double kVisibleBanding = 0.02;
// A chart does not need more points than a page has pixels for.
constexpr size_t kMaxProfilePoints = 256;

struct Frame {
    const CaptureImage* image;
    std::string stem;
    const std::vector<uint8_t>* prior;  // the bytes before, when the plugin changed the frame
    std::vector<double> before, after;  // row profiles
};

std::optional<int64_t> exposureNs(const CaptureImage& image) {
    for (const VuMetadata* m : {image.physicalMetadata.get(), image.metadata.get()}) {
        if (m == nullptr) continue;
        const camera_metadata_entry_t e = m->find(uint32_t{ANDROID_SENSOR_EXPOSURE_TIME});
        if (e.count == 1 && e.type == TYPE_INT64 && e.data.i64[0] > 0) return e.data.i64[0];
    }
    return std::nullopt;
}

std::pair<uint32_t, uint32_t> sizeOf(const Frame& f) { return {f.image->geometry.width, f.image->geometry.height}; }

// The size most frames of the burst have (the first such frame's on a tie): an odd frame out is
// measured as not measurable, not made the yardstick of the others.
std::pair<uint32_t, uint32_t> commonSize(const std::vector<Frame>& frames) {
    std::map<std::pair<uint32_t, uint32_t>, size_t> counts;
    for (const Frame& f : frames) ++counts[sizeOf(f)];
    std::pair<uint32_t, uint32_t> best{0, 0};
    size_t bestCount = 0;
    for (const Frame& f : frames)
        if (counts[sizeOf(f)] > bestCount) {
            best = sizeOf(f);
            bestCount = counts[best];
        }
    return best;
}

// The frame with the longest exposure among those of the burst's common size: it integrates the
// most flicker cycles and so carries the least banding. Nothing when no frame has an exposure time.
std::optional<size_t> referenceFrame(const std::vector<Frame>& frames) {
    std::optional<size_t> best;
    int64_t longest = 0;
    const std::pair<uint32_t, uint32_t> common = commonSize(frames);
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::optional<int64_t> ns = exposureNs(*frames[i].image);
        if (ns && *ns > longest && sizeOf(frames[i]) == common) {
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
        for (double v : binnedProfile(after ? f.after : f.before, rows)) points.push_back(rounded(v, 1));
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
        for (size_t i = 0; i < images.size(); ++i)
            if (images[i].geometry.format == vualgo2::kFormatRaw16)
                frames.push_back({&images[i], bufferStem(false, port, i), prior.before(bufferStem(false, port, i)), {}, {}});

    // Each frame's samples once per state, side by side (a 12-megapixel burst is a few hundred
    // megabytes to read); a frame the plugin left alone is the same before and after.
    std::vector<std::optional<RawSamples>> before(frames.size()), after(frames.size());
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < frames.size(); ++i) {
        jobs.push_back([&, i] { after[i] = rawSamples(*frames[i].image, frames[i].image->memory); });
        if (frames[i].prior != nullptr)
            jobs.push_back([&, i] { before[i] = rawSamples(*frames[i].image, *frames[i].prior); });
    }
    runParallelJobs(jobs);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].prior == nullptr) before[i] = after[i];
        frames[i].before = before[i] ? before[i]->profile : std::vector<double>();
        frames[i].after = after[i] ? after[i]->profile : std::vector<double>();
    }

    // Against the reference frame sample by sample; a burst without exposure times against the
    // median of its row profiles.
    const std::optional<size_t> reference = referenceFrame(frames);
    std::vector<std::optional<double>> bandingBefore(frames.size()), bandingAfter(frames.size());
    if (reference) {
        // A frame and reference the plugin left alone give the same figure before and after:
        // measured once. The reference against itself is 0.
        std::map<std::pair<const void*, const void*>, std::optional<double>> measured;
        for (size_t i = 0; i < frames.size(); ++i)
            for (const auto* states : {&before, &after}) {
                const std::optional<RawSamples>& f = (*states)[i];
                const std::optional<RawSamples>& r = (*states)[*reference];
                if (f && r && f->bytes != r->bytes) measured[{f->bytes, r->bytes}];
            }
        jobs.clear();
        for (auto& [key, value] : measured) {
            const auto find = [&](const void* bytes) -> const RawSamples& {
                for (const auto* states : {&before, &after})
                    for (const std::optional<RawSamples>& s : *states)
                        if (s && s->bytes == bytes) return *s;
                throw std::logic_error("samples of a measured pair are gone");
            };
            const RawSamples& f = find(key.first);
            const RawSamples& r = find(key.second);
            std::optional<double>* out = &value;
            jobs.push_back([&f, &r, out] { *out = bandingAgainstFrame(f, r); });
        }
        runParallelJobs(jobs);
        const auto figure = [&](const std::optional<RawSamples>& f, const std::optional<RawSamples>& r) {
            if (!f || !r) return std::optional<double>();
            if (f->bytes == r->bytes) return std::optional<double>(0.0);
            return measured.at({f->bytes, r->bytes});
        };
        for (size_t i = 0; i < frames.size(); ++i) {
            bandingBefore[i] = figure(before[i], before[*reference]);
            bandingAfter[i] = figure(after[i], after[*reference]);
        }
    } else {
        std::vector<std::vector<double>> profilesBefore, profilesAfter;
        for (const Frame& f : frames) {
            if (sizeOf(f) != commonSize(frames)) continue;
            profilesBefore.push_back(f.before);
            profilesAfter.push_back(f.after);
        }
        const std::vector<double> medianBefore = medianProfile(profilesBefore);
        const std::vector<double> medianAfter = medianProfile(profilesAfter);
        for (size_t i = 0; i < frames.size(); ++i) {
            bandingBefore[i] = bandingAgainst(frames[i].before, medianBefore);
            bandingAfter[i] = bandingAgainst(frames[i].after, medianAfter);
        }
    }
    Json changed = Json::array();
    size_t changedCount = 0;
    for (const Frame& f : frames) {
        const bool was = f.prior != nullptr;
        changed.push_back(was);
        changedCount += was ? 1 : 0;
    }

    // A request that reports success yet left every frame as it was, while a frame carries
    // banding a person would see, did nothing it should have (a tuning that does not fit the
    // frames, say): said on the line rather than passed over.
    double worstBefore = 0;
    for (const std::optional<double>& b : bandingBefore)
        if (b) worstBefore = std::max(worstBefore, *b);
    const bool bandedButUnchanged =
        record.status && *record.status == 0 && changedCount == 0 && worstBefore >= kVisibleBanding;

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
                 {"deflicker_succeeded", succeeded},
                 {"banded_but_unchanged", bandedButUnchanged}};
    if (!frames.empty()) {
        // One bin for every frame, from the tallest, so that no profile has more points than the limit.
        size_t tallest = 0;
        for (const Frame& f : frames) tallest = std::max(tallest, f.before.size());
        const size_t rows = rowsPerPoint(tallest, kMaxProfilePoints);
        d.analysis = {{"row_profiles",
                       {{"bin_rows", rows}, {"rows", tallest}, {"before", profileList(frames, false, rows)},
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
    if (bandedButUnchanged)
        line += "; succeeded but changed no frame, banding up to " + percent(worstBefore) + "% left";
    else if (changedCount == 0)
        line += "; nothing changed";
    d.line = line;
    return d;
}

}  // namespace pelta::host
