// The noise the RAW HDR library reads from each frame, against the noise the generator drew: the
// library removes that much energy from a frame's detail, so a reading that follows the frame's
// own noise is what keeps a noisier frame from looking sharper.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rawhdr_frames.h"
#include "rawhdr_library_calls.h"
#include "rawhdr_testing.h"

namespace rh = pelta::rawhdr;

namespace {

struct NoiseCase {
    std::string name;
    uint8_t arrangement = 0;
    int32_t black = 1024;
    int32_t white = 16383;
    float noise = 1.0f;     // of the first frame; the others are relative to it
    float contrast = 1.0f;  // below 1: a hazy scene, where detail is close to the noise
    // How far the reading of an unblurred frame may lie from the noise drawn. In haze the scene's
    // own fine detail is as weak as the noise, and some of it reads as noise.
    float tolerance = 0.06f;
};

void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

// Frames: sharp, sharp with 1.3 times the noise, Gaussian-blurred, motion-blurred and 1.3 times noisier.
constexpr float kNoisier = 1.3f;

class BaseFrameNoise : public ::testing::TestWithParam<NoiseCase> {
protected:
    void SetUp() override { rh::reset(); }
};

TEST_P(BaseFrameNoise, ReadingFollowsTheFramesOwnNoise) {
    const NoiseCase& c = GetParam();
    rh::BurstOptions o;
    o.scene = rh::SceneKind::Street;
    o.arrangement = c.arrangement;
    o.blackLevel = c.black;
    o.whiteLevel = c.white;
    o.noise = c.noise;
    o.contrast = c.contrast;
    o.faces = {};
    o.blurredFrame = -1;
    o.evs = {0, 0, 0, 0};
    o.blurs = {rh::Blur{}, rh::Blur{}, rh::Blur::gaussian(1.0f), rh::Blur::motion(5, rh::Blur::Axis::Vertical)};
    o.noiseScales = {1.0f, kNoisier, 1.0f, kNoisier};
    const rh::FrameRenderer frames(o);
    const anchor_test::LibraryChoice got = anchor_test::chooseBase(frames, {});
    ASSERT_TRUE(got.summary.valid);
    ASSERT_EQ(got.summary.frames.size(), 4u);

    float read[4], truth[4];
    for (int i = 0; i < 4; ++i) {
        const ARC_RAW_HDR_SELECTION_FRAME* f = anchor_test::selectionEntry(got.summary, i);
        ASSERT_NE(f, nullptr);
        read[i] = f->noise;
        truth[i] = frames.noiseSigma(static_cast<size_t>(i), f->meanLevel);
        std::printf("%s frame %d (%s, noise x%.1f): read %.2f, drawn %.2f codes at level %.0f\n", c.name.c_str(), i,
                    o.blurs[static_cast<size_t>(i)].name().c_str(), static_cast<double>(o.noiseScales[static_cast<size_t>(i)]),
                    static_cast<double>(read[i]), static_cast<double>(truth[i]), static_cast<double>(f->meanLevel));
    }
    // Unblurred frames: the reading is the noise drawn.
    EXPECT_NEAR(read[0] / truth[0], 1.0f, c.tolerance);
    EXPECT_NEAR(read[1] / truth[1], 1.0f, c.tolerance);
    // The noisier of two sharp frames reads noisier by the factor drawn.
    EXPECT_NEAR(read[1] / read[0], kNoisier, 0.08f);
    // Blur leaves some detail at the finest scale that reads as a little extra noise; never less
    // noise than drawn, or the rest would count as detail.
    for (int i : {2, 3}) {
        EXPECT_GE(read[i] / truth[i], 0.92f) << "frame " << i;
        EXPECT_LE(read[i] / truth[i], 1.25f) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, BaseFrameNoise,
                         ::testing::Values(NoiseCase{"RGGB_14bit", 0, 1024, 16383, 1.0f, 1.0f},
                                           NoiseCase{"BGGR_10bit", 3, 64, 1023, 1.0f, 1.0f},
                                           NoiseCase{"GRBG_12bit_DimLight", 1, 256, 4095, 2.0f, 1.0f},
                                           NoiseCase{"GBRG_14bit_Haze", 2, 1024, 16383, 3.0f, 0.15f, 0.15f}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
