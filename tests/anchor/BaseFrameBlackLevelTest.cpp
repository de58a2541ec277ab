// Black levels the RAW HDR library is handed that lie above every sample a 16-bit frame can hold
// (the records carry them as any int32). Their sums must not wrap: a wrapped sum of the four
// levels turned into a small or negative black and made the whole frame look brightly lit. With
// the quad's black above the largest quad of samples, no position has light above black, so the
// mean level every frame reports is 0, whatever the scene.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rawhdr_frames.h"
#include "rawhdr_library_calls.h"
#include "rawhdr_testing.h"

namespace rh = pelta::rawhdr;

namespace {

struct BlackCase {
    const char* name;
    int32_t black[4];  // per quad position, as the records give them
};

void PrintTo(const BlackCase& c, std::ostream* os) { *os << c.name; }

class BaseFrameBlackLevel : public ::testing::TestWithParam<BlackCase> {
protected:
    void SetUp() override { rh::reset(); }
};

TEST_P(BaseFrameBlackLevel, LevelsAboveEverySampleLeaveNoLightAboveBlack) {
    const BlackCase& c = GetParam();
    rh::BurstOptions o;
    o.scene = rh::SceneKind::Street;
    o.blackLevel = 60000;  // the samples: 16-bit codes from 60000 up to 65535
    o.whiteLevel = 65535;
    o.blurredFrame = -1;
    o.faces = {};
    o.evs = {0, 0, 0};
    o.blurs = {rh::Blur::gaussian(1.0f), rh::Blur{}, rh::Blur::motion(4, rh::Blur::Axis::Horizontal)};
    const rh::FrameRenderer frames(o);

    void* handle = nullptr;
    ASSERT_EQ(ARC_HDR_RAW_GRF_Init(&handle, static_cast<int32_t>(o.width), static_cast<int32_t>(o.height), 1),
              ARC_RAW_HDR_OK);
    std::vector<uint16_t> pixels;
    for (size_t i = 0; i < frames.size(); ++i) {
        frames.render(i, pixels);
        auto r = anchor_test::recordsOf(o, static_cast<int>(i), reinterpret_cast<const uint8_t*>(pixels.data()),
                                        static_cast<int32_t>(o.width * 2));
        for (int k = 0; k < 4; ++k) r->raw.blackLevel[k] = c.black[k];
        EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r->raw, &r->input), ARC_RAW_HDR_OK) << i;
    }
    ARC_RAW_FACE_INFO faceInfo{};
    std::vector<uint8_t> block(ARC_RAW_HDR_SELECTION_INFO_SIZE, 0xEE);
    int32_t base = -1;
    EXPECT_EQ(ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faceInfo, 0, 4, &base, 20701, 0, block.data()),
              ARC_RAW_HDR_OK);
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_OK);

    EXPECT_GE(base, 0);
    EXPECT_LT(base, 3);
    const rh::SelectionSummary summary = rh::readSelectionBlock(block.data(), block.size());
    ASSERT_TRUE(summary.valid);
    ASSERT_EQ(summary.frames.size(), 3u);
    for (const ARC_RAW_HDR_SELECTION_FRAME& f : summary.frames) {
        EXPECT_EQ(f.meanLevel, 0.0f) << "frame " << f.frameIndex;
        // Nothing reaches the top codes, so every position is measured.
        EXPECT_GT(f.samples, 0u) << "frame " << f.frameIndex;
    }
}

// Sums of four that pass the int32 range; greens (RGGB: quad positions 1 and 2) whose difference
// does; and all four at the int32 limit.
INSTANTIATE_TEST_SUITE_P(
    AboveTheSamples, BaseFrameBlackLevel,
    ::testing::Values(BlackCase{"QuarterOfTheRangeEach", {1 << 29, 1 << 29, 1 << 29, 1 << 29}},
                      BlackCase{"OneChannelAtTheLimit", {60000, 60000, 60000, INT32_MAX}},
                      BlackCase{"GreensFarApart", {60000, 0, INT32_MAX, 60000}},
                      BlackCase{"AllAtTheLimit", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
