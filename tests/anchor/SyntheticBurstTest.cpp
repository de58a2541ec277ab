// The synthetic burst that tests and pelta-host feed to the anchor node.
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

TEST(SyntheticBurst, RefusesOddSizes) {
    rh::BurstOptions o;
    o.width = 101;
    EXPECT_THROW(rh::SyntheticBurst{o}, std::invalid_argument);
}

}  // namespace
