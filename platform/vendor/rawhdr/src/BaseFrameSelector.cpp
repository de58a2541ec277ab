#include "BaseFrameSelector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelta::rawhdr {

namespace {

// Share of a tile's area that faces cover (overlaps are not subtracted, so clamp at 1).
double faceCoverage(const SharpnessMap& map, int32_t tx, int32_t ty, const std::vector<__tag_rect>& faces) {
    if (faces.empty()) return 0.0;
    const double x0 = static_cast<double>(tx) * map.width / map.tilesX;
    const double x1 = static_cast<double>(tx + 1) * map.width / map.tilesX;
    const double y0 = static_cast<double>(ty) * map.height / map.tilesY;
    const double y1 = static_cast<double>(ty + 1) * map.height / map.tilesY;
    double covered = 0.0;
    for (const __tag_rect& f : faces) {
        const double w = std::min<double>(x1, f.right) - std::max<double>(x0, f.left);
        const double h = std::min<double>(y1, f.bottom) - std::max<double>(y0, f.top);
        if (w > 0 && h > 0) covered += w * h;
    }
    return std::min(1.0, covered / ((x1 - x0) * (y1 - y0)));
}

// Sums of one set of tiles, each tile counted with a weight.
struct Sums {
    double signal = 0.0;  // detail energy above the noise
    double level = 0.0;
    double positions = 0.0;
    void add(const TileStats& t, double weight) {
        signal += weight * (t.detail - t.noise);
        level += weight * t.level;
        positions += weight * t.positions;
    }
    // Root-mean-square luminance step without its noise, over the mean luminance: how much detail
    // the frame holds for its brightness. The noise is removed from the sums, not per tile, so that
    // tiles of noise alone weigh nothing in either direction.
    float sharpness() const {
        if (positions <= 0.0 || level <= 0.0) return 0.0f;
        const double rms = std::sqrt(std::max(signal, 0.0) / (2.0 * positions));
        return static_cast<float>(rms / (level / positions));
    }
};

FrameScore scoreFrame(const FrameEntry& frame, const std::vector<__tag_rect>& faces) {
    FrameScore s;
    s.frameIndex = frame.frameIndex;
    s.evValue = frame.evValue;
    s.rawType = frame.rawType;
    s.width = frame.sharpness.width;
    s.height = frame.sharpness.height;
    s.noise = frame.sharpness.noiseSigma;
    Sums all, weighted, face;
    const SharpnessMap& map = frame.sharpness;
    for (int32_t ty = 0; ty < map.tilesY; ++ty) {
        for (int32_t tx = 0; tx < map.tilesX; ++tx) {
            const TileStats& t = map.tiles[static_cast<size_t>(ty) * map.tilesX + tx];
            if (t.positions == 0) continue;
            const double cover = faceCoverage(map, tx, ty, faces);
            all.add(t, 1.0);
            weighted.add(t, 1.0 + (kFaceWeight - 1.0) * cover);
            if (cover > 0.0) face.add(t, cover);
            s.samples += t.positions;
        }
    }
    s.sharpness = all.sharpness();
    s.score = weighted.sharpness();
    s.faceSharpness = face.sharpness();
    s.meanLevel = s.samples > 0 ? static_cast<float>(all.level / (4.0 * s.samples)) : 0.0f;
    return s;
}

}  // namespace

Selection selectBaseFrame(const std::map<int32_t, FrameEntry>& frames, const std::vector<__tag_rect>& faces) {
    Selection sel;
    if (frames.empty()) return sel;
    // The reference exposure is EV 0; a burst without an EV 0 frame uses the exposure nearest to it.
    float nearest = std::fabs(frames.begin()->second.evValue);
    for (const auto& [index, f] : frames) nearest = std::min(nearest, std::fabs(f.evValue));
    for (const auto& [index, f] : frames) {
        if (std::fabs(f.evValue) == nearest) {
            sel.referenceEv = f.evValue;
            break;
        }
    }
    float best = -1.0f;
    for (const auto& [index, f] : frames) {
        FrameScore s = scoreFrame(f, faces);
        s.reference = f.evValue == sel.referenceEv;
        if (s.reference) {
            ++sel.candidates;
            // A frame without measurable detail (all saturated or black) cannot be the base.
            if (s.samples > 0 && s.score > best) {
                best = s.score;
                sel.baseIndex = s.frameIndex;
            }
        }
        sel.frames.push_back(s);
    }
    return sel;
}

void writeSelectionBlock(const Selection& selection, int32_t faceCount, uint8_t* block) {
    std::memset(block, 0, ARC_RAW_HDR_SELECTION_INFO_SIZE);
    ARC_RAW_HDR_SELECTION_HEADER header{};
    header.magic = ARC_RAW_HDR_SELECTION_MAGIC;
    header.version = ARC_RAW_HDR_SELECTION_VERSION;
    header.blockSize = ARC_RAW_HDR_SELECTION_INFO_SIZE;
    header.frameCount = static_cast<int32_t>(selection.frames.size());
    header.baseIndex = selection.baseIndex;
    header.referenceEv = selection.referenceEv;
    header.faceCount = faceCount;
    header.candidateCount = selection.candidates;
    std::memcpy(block, &header, sizeof(header));
    for (const FrameScore& s : selection.frames) {
        if (s.frameIndex < 0 || s.frameIndex >= ARC_RAW_HDR_EV_SLOTS) continue;
        ARC_RAW_HDR_SELECTION_FRAME e{};
        e.frameIndex = s.frameIndex;
        e.evValue = s.evValue;
        e.rawType = s.rawType;
        e.flags = ARC_RAW_HDR_FRAME_PRESENT | (s.reference ? ARC_RAW_HDR_FRAME_REFERENCE : 0u) |
                  (s.frameIndex == selection.baseIndex ? ARC_RAW_HDR_FRAME_CHOSEN : 0u);
        e.score = s.score;
        e.sharpness = s.sharpness;
        e.faceSharpness = s.faceSharpness;
        e.meanLevel = s.meanLevel;
        e.samples = s.samples;
        e.noise = s.noise;
        e.width = s.width;
        e.height = s.height;
        std::memcpy(block + ARC_RAW_HDR_SELECTION_FRAME_OFFSET + s.frameIndex * sizeof(e), &e, sizeof(e));
    }
}

}  // namespace pelta::rawhdr
