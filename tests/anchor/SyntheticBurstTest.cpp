// The synthetic burst that tests and pelta-host feed to the anchor node.
#include <cmath>

#include <gtest/gtest.h>
#include <system/camera_metadata.h>

#include "VuMetadata.h"
#include "rawhdr_burst.h"

namespace rh = pelta::rawhdr;

namespace {

double meanAboveBlack(const rh::BurstFrame& f, int black) {
    double sum = 0;
    for (uint16_t v : f.pixels) sum += v - black;
    return sum / static_cast<double>(f.pixels.size());
}

TEST(SyntheticBurst, FramesMetadataAndPreview) {
    rh::BurstOptions o;
    rh::SyntheticBurst burst(o);
    ASSERT_EQ(burst.size(), 5u);
    for (size_t i = 0; i < burst.size(); ++i) {
        const rh::BurstFrame& f = burst.frame(i);
        EXPECT_EQ(f.params.format, 0x20u);
        EXPECT_EQ(f.params.stride, 1280u);
        EXPECT_EQ(f.params.plane[0], reinterpret_cast<const uint8_t*>(f.pixels.data()));
        EXPECT_EQ(f.blurred, i == 0);
        EXPECT_EQ(f.ev, o.evs[i]);
        auto md = burst.tags(i);
        camera_metadata_entry_t ev = md->find(static_cast<uint32_t>(ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION));
        ASSERT_EQ(ev.count, 1u);
        EXPECT_EQ(ev.data.i32[0], o.evs[i]);
        camera_metadata_entry_t faces = md->find("korvan.statistics.faceRectangles");
        ASSERT_EQ(faces.count, 8u);
        EXPECT_EQ(faces.data.i32[0], o.faces[0].left);
        EXPECT_EQ(md->find("korvan.multiframe.inputNum").data.i32[0], 5);
        for (uint16_t v : f.pixels) ASSERT_LE(v, o.whiteLevel);
    }
    // Exposure brackets: each stop roughly doubles the signal (the brightest frame clips).
    const double ev0 = meanAboveBlack(burst.frame(2), o.blackLevel);
    EXPECT_NEAR(meanAboveBlack(burst.frame(1), o.blackLevel) / ev0, 0.25, 0.03);
    EXPECT_GT(meanAboveBlack(burst.frame(3), o.blackLevel) / ev0, 3.0);
    // The request shares the frames' metadata, so what a node writes shows in tags().
    vualgo2::ProcessRequestInfoV2 request = burst.request(2);
    ASSERT_EQ(request.inputBuffersMap.at(2).size(), 5u);
    EXPECT_EQ(request.inputBuffersMap.at(2)[4].metadata, burst.tags(4));
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb = burst.previewRgb(2, &w, &h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    ASSERT_EQ(rgb.size(), 320u * 240u * 3u);
    // The bright window (upper left) shows near white, the doorway (lower right) near black.
    const size_t window = (static_cast<size_t>(40) * w + 40) * 3;
    const size_t door = (static_cast<size_t>(220) * w + 215) * 3;
    EXPECT_GT(rgb[window + 1], 180);
    EXPECT_LT(rgb[door + 1], 90);
}

// Frames drawn without noise, for comparing them pixel by pixel.
rh::BurstOptions noiseFree(std::vector<rh::Blur> blurs) {
    rh::BurstOptions o;
    o.scene = rh::SceneKind::Street;
    o.width = 160;
    o.height = 120;
    o.faces = {};
    o.blurredFrame = -1;
    o.noise = 0.0f;
    o.evs.assign(blurs.size(), 0);
    o.blurs = std::move(blurs);
    return o;
}

TEST(SyntheticBurst, NoiseIsWhatTheFramesDeclare) {
    rh::BurstOptions o = noiseFree({rh::Blur{}, rh::Blur{}});
    o.noise = 1.0f;
    o.noiseScales = {1.0f, 1.3f};
    const rh::FrameRenderer frames(o);
    std::vector<uint16_t> a, b;
    frames.render(0, a);
    frames.render(1, b);
    // Two draws of the same scene: their difference is noise alone, with the variances of both.
    double drawn = 0.0, declared = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        const float level = (a[i] + b[i]) / 2.0f - static_cast<float>(o.blackLevel);
        drawn += d * d;
        declared += std::pow(frames.noiseSigma(0, level), 2.0) + std::pow(frames.noiseSigma(1, level), 2.0);
    }
    EXPECT_NEAR(drawn / declared, 1.0, 0.03);
    EXPECT_NEAR(frames.noiseSigma(1, 900.0f) / frames.noiseSigma(0, 900.0f), 1.3f, 1e-5f);
}

TEST(SyntheticBurst, ShiftMovesTheScene) {
    rh::BurstOptions o = noiseFree({rh::Blur{}});
    const rh::FrameRenderer still(o);
    o.shiftX = 1;
    o.shiftY = 1;
    const rh::FrameRenderer moved(o);
    std::vector<uint16_t> a, b;
    still.render(0, a);
    moved.render(0, b);
    // The mosaic stays where it is and the scene moves under it: what the moved frame sees at
    // (x, y) the still frame saw at (x - 1, y - 1). Only greens keep their colour along a diagonal,
    // so the greens (x + y odd in RGGB) must match exactly.
    int compared = 0, equal = 0;
    for (uint32_t y = 1; y < o.height; ++y)
        for (uint32_t x = 1; x < o.width; ++x) {
            if (((x + y) & 1u) == 0) continue;  // greens of RGGB
            ++compared;
            equal += b[y * o.width + x] == a[(y - 1) * o.width + (x - 1)];
        }
    EXPECT_EQ(equal, compared);
    EXPECT_NE(a, b);
}

TEST(SyntheticBurst, GhostAddsTheDisplacedScene) {
    const rh::FrameRenderer frames(noiseFree({rh::Blur{}, rh::Blur::ghost(2, rh::Blur::Axis::Horizontal, 0.4f)}));
    std::vector<uint16_t> sharp, ghost;
    frames.render(0, sharp);
    frames.render(1, ghost);
    const rh::BurstOptions& o = frames.options();
    // Two pixels along a row is the same colour, so the ghost is 0.6 of a sample and 0.4 of the one
    // two pixels on, up to the rounding of each to a code.
    int checked = 0;
    for (uint32_t y = 0; y < o.height; ++y)
        for (uint32_t x = 0; x + 2 < o.width; ++x) {
            const double black = o.blackLevel;
            const double expected = black + 0.6 * (sharp[y * o.width + x] - black) + 0.4 * (sharp[y * o.width + x + 2] - black);
            ASSERT_NEAR(ghost[y * o.width + x], expected, 1.0) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(frames.blurred(1));
    EXPECT_FALSE(frames.blurred(0));
}

TEST(SyntheticBurst, RefusesOddSizes) {
    rh::BurstOptions o;
    o.width = 101;
    EXPECT_THROW(rh::SyntheticBurst{o}, std::invalid_argument);
}

}  // namespace
