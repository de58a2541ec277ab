// The base frame the RAW HDR library chooses among frames of the reference exposure that differ only
// in how they are blurred and how noisy they are. The generator knows which frame is sharp; that
// frame must win at every size, mosaic order, blur kind and noise up to 1.3 times its own. Every
// case prints its margin: how far the winner's score lies above the runner-up's, and the sharp
// frame's lead over each blurred frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rawhdr_frames.h"
#include "rawhdr_library_calls.h"
#include "rawhdr_testing.h"

namespace rh = pelta::rawhdr;
using Axis = rh::Blur::Axis;

namespace {

struct FrameSpec {
    int32_t ev = 0;
    rh::Blur blur;
    float noise = 1.0f;  // relative to the sharp frame's
};

struct SharpnessCase {
    std::string name;
    uint32_t width = 640;
    uint32_t height = 480;
    uint8_t arrangement = 0;
    std::vector<FrameSpec> frames;
    int32_t shift = 0;  // the scene moved right and down by this many pixels
    int32_t black = 1024;
    int32_t white = 16383;
    int32_t padBytes = 0;  // rows handed over this many bytes longer than their samples
    float burstNoise = 1.0f;  // noise of the sharp frame: 1 is a well-lit scene
    float contrast = 1.0f;    // below 1: a hazy scene
};

void PrintTo(const SharpnessCase& c, std::ostream* os) { *os << c.name; }

const char* const kOrders[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};

FrameSpec sharpAt(int32_t ev) { return {ev, rh::Blur{}, 1.0f}; }
FrameSpec blurred(rh::Blur blur, float noise) { return {0, blur, noise}; }

// Every blur kind once per burst at 640 x 480 and 1280 x 960; across the four mosaic orders each
// kind meets each of the noise levels 1.0, 1.1, 1.2 and 1.3.
std::vector<SharpnessCase> everyKindCases() {
    const rh::Blur kinds[] = {rh::Blur::ghost(2, Axis::Horizontal), rh::Blur::ghost(3, Axis::Vertical),
                              rh::Blur::motion(4, Axis::Horizontal), rh::Blur::motion(5, Axis::Vertical),
                              rh::Blur::motion(4, Axis::Vertical),   rh::Blur::motion(5, Axis::Horizontal),
                              rh::Blur::gaussian(0.8f),              rh::Blur::gaussian(1.2f)};
    std::vector<SharpnessCase> out;
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{640, 480}, {1280, 960}}) {
        for (uint8_t order = 0; order < 4; ++order) {
            SharpnessCase c;
            c.name = std::to_string(w) + "x" + std::to_string(h) + "_" + kOrders[order] + "_EveryKind";
            c.width = w;
            c.height = h;
            c.arrangement = order;
            // The sharp frame sits in the middle, with a sharp frame of another exposure beside it.
            for (int k = 0; k < 8; ++k) {
                if (k == 3) c.frames.push_back(sharpAt(0));
                if (k == 5) c.frames.push_back(sharpAt(-2));
                c.frames.push_back(blurred(kinds[k], 1.0f + 0.1f * static_cast<float>((k + order) % 4)));
            }
            out.push_back(c);
        }
    }
    return out;
}

// Full phone sensor size: one burst per mosaic order, three blur kinds each, every kind twice.
std::vector<SharpnessCase> fullSizeCases() {
    struct Row {
        rh::Blur a, b, c;
    } const rows[4] = {
        {rh::Blur::ghost(2, Axis::Horizontal), rh::Blur::motion(5, Axis::Vertical), rh::Blur::gaussian(1.2f)},
        {rh::Blur::ghost(3, Axis::Vertical), rh::Blur::motion(4, Axis::Horizontal), rh::Blur::gaussian(0.8f)},
        {rh::Blur::ghost(2, Axis::Vertical), rh::Blur::motion(5, Axis::Horizontal), rh::Blur::gaussian(1.0f)},
        {rh::Blur::ghost(3, Axis::Horizontal), rh::Blur::motion(4, Axis::Vertical), rh::Blur::gaussian(0.9f)},
    };
    std::vector<SharpnessCase> out;
    for (uint8_t order = 0; order < 4; ++order) {
        SharpnessCase c;
        c.name = std::string("4000x3000_") + kOrders[order];
        c.width = 4000;
        c.height = 3000;
        c.arrangement = order;
        const Row& r = rows[order];
        c.frames = {blurred(r.a, 1.3f), sharpAt(0), blurred(r.b, order % 2 ? 1.3f : 1.0f), blurred(r.c, 1.15f)};
        out.push_back(c);
    }
    return out;
}

// Bursts on which the measure once failed, and formats beyond 14 bits with packed rows.
std::vector<SharpnessCase> regressionCases() {
    std::vector<SharpnessCase> out;
    // Structure on a 4 px grid is invisible to a measure that samples every second quad; the same
    // scene one pixel further is not.
    SharpnessCase phase;
    phase.name = "1280x960_GRBG_TilesOnTheSamplingGrid";
    phase.width = 1280;
    phase.height = 960;
    phase.arrangement = 1;
    phase.frames = {sharpAt(0), blurred(rh::Blur::ghost(3, Axis::Horizontal), 1.0f),
                    blurred(rh::Blur::motion(5, Axis::Vertical), 1.0f), blurred(rh::Blur::gaussian(0.9f), 1.0f),
                    blurred(rh::Blur::ghost(2, Axis::Horizontal), 1.0f)};
    out.push_back(phase);
    phase.name = "1280x960_GRBG_TilesOffTheSamplingGrid";
    phase.shift = 1;
    out.push_back(phase);

    // Blurred frames that are noisier, in a hazy scene: noise must not count as detail.
    SharpnessCase noisy;
    noisy.name = "640x480_RGGB_BlurredFramesNoisier";
    noisy.contrast = 0.15f;
    noisy.burstNoise = 3.0f;
    noisy.frames = {blurred(rh::Blur::gaussian(0.8f), 1.2f), blurred(rh::Blur::ghost(2, Axis::Horizontal), 1.2f),
                    sharpAt(0), blurred(rh::Blur::motion(4, Axis::Vertical), 1.2f),
                    blurred(rh::Blur::ghost(3, Axis::Vertical), 1.2f)};
    out.push_back(noisy);

    SharpnessCase raw10;
    raw10.name = "640x480_BGGR_Raw10PaddedRows";
    raw10.arrangement = 3;
    raw10.black = 64;
    raw10.white = 1023;
    raw10.padBytes = 96;
    raw10.frames = {sharpAt(0), blurred(rh::Blur::gaussian(1.0f), 1.3f), blurred(rh::Blur::motion(4, Axis::Horizontal), 1.3f),
                    blurred(rh::Blur::ghost(3, Axis::Vertical), 1.0f)};
    out.push_back(raw10);

    SharpnessCase raw12;
    raw12.name = "1280x960_GBRG_Raw12";
    raw12.width = 1280;
    raw12.height = 960;
    raw12.arrangement = 2;
    raw12.black = 256;
    raw12.white = 4095;
    raw12.padBytes = 2;
    raw12.frames = {blurred(rh::Blur::ghost(2, Axis::Vertical), 1.3f), sharpAt(0),
                    blurred(rh::Blur::motion(5, Axis::Horizontal), 1.3f), blurred(rh::Blur::gaussian(0.8f), 1.1f)};
    out.push_back(raw12);

    // 16-bit samples sitting high in the word: a black level of 60000 leaves the scene 5535 codes.
    SharpnessCase raw16;
    raw16.name = "640x480_RGGB_Raw16Black60000";
    raw16.black = 60000;
    raw16.white = 65535;
    raw16.frames = {blurred(rh::Blur::gaussian(1.0f), 1.0f), blurred(rh::Blur::motion(4, Axis::Horizontal), 1.0f),
                    sharpAt(0), blurred(rh::Blur::ghost(2, Axis::Vertical), 1.0f)};
    out.push_back(raw16);

    // One stop over: the sign and its surroundings clip in every frame of the reference exposure.
    SharpnessCase clipped;
    clipped.name = "640x480_GRBG_ClippedHighlights";
    clipped.arrangement = 1;
    clipped.frames = {{1, rh::Blur{}, 1.0f}, {1, rh::Blur::gaussian(0.8f), 1.3f},
                      {1, rh::Blur::motion(4, Axis::Vertical), 1.3f}, {-1, rh::Blur{}, 1.0f},
                      {1, rh::Blur::ghost(2, Axis::Horizontal), 1.0f}};
    out.push_back(clipped);
    return out;
}

std::vector<SharpnessCase> allCases() {
    std::vector<SharpnessCase> out = regressionCases();
    for (auto* group : {everyKindCases, fullSizeCases})
        for (SharpnessCase& c : group()) out.push_back(std::move(c));
    return out;
}

rh::BurstOptions optionsOf(const SharpnessCase& c) {
    rh::BurstOptions o;
    o.scene = rh::SceneKind::Street;
    o.width = c.width;
    o.height = c.height;
    o.arrangement = c.arrangement;
    o.blackLevel = c.black;
    o.whiteLevel = c.white;
    o.blurredFrame = -1;
    o.faces = {};
    o.shiftX = o.shiftY = c.shift;
    o.noise = c.burstNoise;
    o.contrast = c.contrast;
    o.evs.clear();
    for (const FrameSpec& f : c.frames) {
        o.evs.push_back(f.ev);
        o.blurs.push_back(f.blur);
        o.noiseScales.push_back(f.noise);
    }
    return o;
}

std::string describe(const FrameSpec& f) {
    char noise[32];
    std::snprintf(noise, sizeof noise, " noise x%.2f", static_cast<double>(f.noise));
    return f.blur.name() + noise;
}

// The winner must lead the runner-up clearly, not by the luck of one noise draw.
constexpr double kClearLead = 0.10;

class BaseFrameSharpness : public ::testing::TestWithParam<SharpnessCase> {
protected:
    void SetUp() override { rh::reset(); }
};

TEST_P(BaseFrameSharpness, SharpReferenceFrameWins) {
    const SharpnessCase& c = GetParam();
    const rh::FrameRenderer frames(optionsOf(c));
    // Ground truth: the one unblurred frame at the exposure closest to EV 0.
    int32_t referenceEv = c.frames.front().ev;
    for (const FrameSpec& f : c.frames)
        if (std::abs(f.ev) < std::abs(referenceEv)) referenceEv = f.ev;
    std::vector<size_t> sharp;
    for (size_t i = 0; i < frames.size(); ++i)
        if (!frames.blurred(i) && frames.ev(i) == referenceEv) sharp.push_back(i);
    ASSERT_EQ(sharp.size(), 1u) << "a case needs exactly one sharp frame at the reference exposure";
    const int32_t expected = static_cast<int32_t>(sharp.front());

    const anchor_test::LibraryChoice got = anchor_test::chooseBase(frames, {}, c.padBytes);
    ASSERT_EQ(got.result, ARC_RAW_HDR_OK);
    ASSERT_TRUE(got.summary.valid);

    // Candidates ranked by score; the margin is the winner's lead over the runner-up.
    std::vector<const ARC_RAW_HDR_SELECTION_FRAME*> candidates;
    for (const auto& f : got.summary.frames)
        if (f.flags & ARC_RAW_HDR_FRAME_REFERENCE) candidates.push_back(&f);
    ASSERT_GE(candidates.size(), 2u);
    std::sort(candidates.begin(), candidates.end(), [](auto* a, auto* b) { return a->score > b->score; });
    const float best = candidates[0]->score, second = candidates[1]->score;
    const double margin = second > 0.0f ? static_cast<double>(best) / second - 1.0 : 1.0;
    const ARC_RAW_HDR_SELECTION_FRAME* sharpEntry = anchor_test::selectionEntry(got.summary, expected);
    ASSERT_NE(sharpEntry, nullptr);

    std::ostringstream report;
    report.setf(std::ios::fixed);
    report.precision(1);
    report << c.name << ": chose frame " << got.base << " (sharp frame " << expected << "), margin "
           << 100.0 * margin << " % over " << describe(c.frames[static_cast<size_t>(candidates[1]->frameIndex)]);
    for (const auto* f : candidates) {
        if (f->frameIndex == expected) continue;
        const double lead = f->score > 0.0f ? static_cast<double>(sharpEntry->score) / f->score - 1.0 : 1.0;
        report << "\n    sharp leads " << describe(c.frames[static_cast<size_t>(f->frameIndex)]) << " by "
               << 100.0 * lead << " %";
    }
    std::cout << report.str() << std::endl;
    RecordProperty("margin_percent", std::to_string(100.0 * margin));
    RecordProperty("runner_up", describe(c.frames[static_cast<size_t>(candidates[1]->frameIndex)]));

    EXPECT_EQ(got.base, expected) << report.str();
    EXPECT_EQ(got.summary.header.baseIndex, expected);
    if (got.base == expected) {
        EXPECT_GE(margin, kClearLead) << report.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Bursts, BaseFrameSharpness, ::testing::ValuesIn(allCases()),
                         [](const auto& info) { return info.param.name; });

// Where the scene falls on the mosaic is chance: moving it by one pixel in either direction must
// leave every frame's score where it was, and the sharp frame ahead.
TEST(BaseFrameSharpnessPhase, ScoresDoNotDependOnWhereTheSceneFallsOnTheMosaic) {
    rh::reset();
    SharpnessCase c;
    c.width = 1280;
    c.height = 960;
    c.arrangement = 1;
    c.frames = {sharpAt(0), blurred(rh::Blur::motion(5, Axis::Vertical), 1.0f),
                blurred(rh::Blur::ghost(2, Axis::Horizontal), 1.0f)};
    const std::pair<int32_t, int32_t> shifts[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<std::vector<float>> scores;  // per shift, per frame
    for (const auto& [dx, dy] : shifts) {
        rh::BurstOptions o = optionsOf(c);
        o.shiftX = dx;
        o.shiftY = dy;
        const anchor_test::LibraryChoice got = anchor_test::chooseBase(rh::FrameRenderer(o), {});
        ASSERT_TRUE(got.summary.valid);
        EXPECT_EQ(got.base, 0) << "shift " << dx << "," << dy;
        std::vector<float> row;
        for (int i = 0; i < 3; ++i) row.push_back(anchor_test::selectionEntry(got.summary, i)->score);
        scores.push_back(row);
    }
    for (size_t f = 0; f < 3; ++f) {
        float lo = scores[0][f], hi = scores[0][f];
        for (const auto& row : scores) {
            lo = std::min(lo, row[f]);
            hi = std::max(hi, row[f]);
        }
        std::printf("%s: score %.5f to %.5f over the four phases\n", describe(c.frames[f]).c_str(),
                    static_cast<double>(lo), static_cast<double>(hi));
        EXPECT_LE(hi / lo, 1.03f) << describe(c.frames[f]);
    }
}

}  // namespace
