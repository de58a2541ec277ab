// Inputs found by fuzzing the anchor node's request path, kept as regression cases.
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <system/camera_metadata.h>

#include "RawHdrAnchorPlugin.h"
#include "arc_raw_hdr_grf.h"
#include "rawhdr_testing.h"
#include "test_support.h"

namespace rh = pelta::rawhdr;
namespace pt = pelta::test;

namespace {

// A frame description the library must refuse before it reads a single sample.
struct RefusedFrame {
    std::string name;
    int32_t width;
    int32_t height;
    int32_t pitch;
    size_t planeOffset;  // bytes from the start of an aligned allocation
};

void PrintTo(const RefusedFrame& c, std::ostream* os) { *os << c.name; }

class RawHdrLibraryRefusesFrame : public ::testing::TestWithParam<RefusedFrame> {};

TEST_P(RawHdrLibraryRefusesFrame, WithoutReadingIt) {
    const RefusedFrame& c = GetParam();
    rh::reset();
    // Samples of a clean ramp: a frame that is read gets measured and shows up in the selection.
    std::vector<uint16_t> memory(64 * 64, 0);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint16_t>(1200 + (i * 37) % 900);
    auto* bytes = reinterpret_cast<uint8_t*>(memory.data());

    void* handle = nullptr;
    ASSERT_EQ(ARC_HDR_RAW_GRF_Init(&handle, c.width, c.height, 1), ARC_RAW_HDR_OK);
    auto raw = std::make_unique<ARC_RAW_INFO>();
    auto input = std::make_unique<ARC_INPUT_INFO>();
    std::memset(raw.get(), 0, sizeof(*raw));
    std::memset(input.get(), 0, sizeof(*input));
    raw->rawType = ASVL_PAF_RAW14_RGGB_16B;
    for (int k = 0; k < 4; ++k) raw->blackLevel[k] = 1024;
    input->image.format = ASVL_PAF_RAW14_RGGB_16B;
    input->image.width = c.width;
    input->image.height = c.height;
    input->image.plane[0] = bytes + c.planeOffset;
    input->image.pitch[0] = c.pitch;

    EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, raw.get(), input.get()), ARC_RAW_HDR_ERR_INVALID_PARAM);
    // Nothing was added, so there is nothing to choose from.
    int32_t base = -7;
    ARC_RAW_FACE_INFO faces{};
    std::vector<uint8_t> block(ARC_RAW_HDR_SELECTION_INFO_SIZE, 0);
    EXPECT_EQ(ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faces, 0, 4, &base, 20701, 0, block.data()),
              ARC_RAW_HDR_ERR_BAD_STATE);
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_OK);
    EXPECT_EQ(rh::openInstances(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fuzz, RawHdrLibraryRefusesFrame,
    ::testing::Values(
        // An odd row pitch puts every other row's samples at odd addresses (misaligned 16-bit loads).
        RefusedFrame{"OddPitch", 16, 8, 33, 0},
        // A plane that starts at an odd address.
        RefusedFrame{"OddPlaneAddress", 16, 8, 32, 1},
        // Twice this width does not fit 32 bits; a wrapped check would let the pitch pass.
        RefusedFrame{"WidthWhoseDoubleWraps", 0x40000001, 8, 0x7FFFFFFE, 0}),
    [](const ::testing::TestParamInfo<RefusedFrame>& info) { return info.param.name; });

// Burst sizes from "korvan.multiframe.inputNum" that no frame index can reach: the burst waits
// for frames that never come, no base frame is chosen, and the flush closes the instance. The
// extreme values once overflowed the last-frame test (a sanitizer build reports that).
class AnchorUnreachableBurstSize : public ::testing::TestWithParam<int32_t> {};

TEST_P(AnchorUnreachableBurstSize, WaitsUntilFlushed) {
    pt::resetObservations();
    rh::reset();
    ArcRawHdrAnchorPlugin plugin;
    vualgo2::CreateInfo info;
    info.frameworkCameraId = 2;
    plugin.initialize(&info, vualgo2::VuaNodeInterface{});

    std::vector<std::unique_ptr<pt::TestImage>> frames;
    vualgo2::ProcessRequestInfoV2 request;
    for (int i = 0; i < 2; ++i) {
        frames.push_back(std::make_unique<pt::TestImage>(vualgo2::kFormatRaw16, 32, 16));
        pt::setI32(frames.back()->metadata(), "korvan.multiframe.inputNum", {GetParam()});
        pt::setI32(frames.back()->metadata(), ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION, {0});
        request.inputBuffersMap[0].push_back(frames.back()->params);
    }
    EXPECT_EQ(plugin.processRequest(&request), 0);
    EXPECT_EQ(rh::addCalls().size(), 2u);
    EXPECT_TRUE(rh::baseCalls().empty());
    EXPECT_EQ(rh::openInstances(), 1);
    for (auto& f : frames) {
        camera_metadata_entry_t e = f->metadata().find(static_cast<uint32_t>(MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX));
        ASSERT_EQ(e.count, 1u);
        EXPECT_EQ(e.data.i32[0], 0);
    }

    vualgo2::FlushRequestInfo flush;
    EXPECT_EQ(plugin.flushRequest(&flush), 0);
    EXPECT_EQ(rh::openInstances(), 0);
    EXPECT_EQ(plugin.state(), EXIT);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, AnchorUnreachableBurstSize,
                         ::testing::Values(INT32_MIN, INT32_MIN + 1, -1, 0, 3, INT32_MAX));

// A frame whose memory is shorter than height rows at its stride (the descriptor says fewer rows
// were allocated than the image has) goes to the library without pixels, so the library refuses it
// instead of reading past the buffer; a frame that fits goes over as it is.
struct FrameFit {
    std::string name;
    uint32_t scanline;     // rows allocated (the image has 16)
    bool hostGivesSize;    // bufferSize describes the memory; otherwise the host gave no size
    bool handedOver;
};

void PrintTo(const FrameFit& c, std::ostream* os) { *os << c.name; }

class AnchorFrameMemory : public ::testing::TestWithParam<FrameFit> {};

TEST_P(AnchorFrameMemory, OnlyFramesThatFitReachTheLibrary) {
    const FrameFit& c = GetParam();
    pt::resetObservations();
    rh::reset();
    ArcRawHdrAnchorPlugin plugin;
    vualgo2::CreateInfo info;
    plugin.initialize(&info, vualgo2::VuaNodeInterface{});

    pt::TestImage frame(vualgo2::kFormatRaw16, 32, 16, 0, c.scanline);
    if (!c.hostGivesSize) frame.params.bufferSize = 0;
    pt::setI32(frame.metadata(), "korvan.multiframe.inputNum", {1});
    vualgo2::ProcessRequestInfoV2 request;
    request.inputBuffersMap[0].push_back(frame.params);
    EXPECT_EQ(plugin.processRequest(&request), 0);

    const std::vector<rh::AddRecord> adds = rh::addCalls();
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].inputInfo.image.plane[0] != nullptr, c.handedOver);
    EXPECT_EQ(adds[0].result, c.handedOver ? ARC_RAW_HDR_OK : ARC_RAW_HDR_ERR_INVALID_PARAM);
    EXPECT_EQ(rh::baseCalls().size(), c.handedOver ? 1u : 0u);
    EXPECT_EQ(rh::openInstances(), 0);
    camera_metadata_entry_t e = frame.metadata().find(static_cast<uint32_t>(MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX));
    ASSERT_EQ(e.count, 1u);
    EXPECT_EQ(e.data.i32[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, AnchorFrameMemory,
                         ::testing::Values(FrameFit{"FewerRowsThanHeight", 6, true, false},
                                           FrameFit{"FewerRowsNoSizeGiven", 6, false, false},
                                           FrameFit{"RowsAsHeight", 16, true, true},
                                           FrameFit{"RowsAsHeightNoSizeGiven", 16, false, true},
                                           FrameFit{"MoreRowsThanHeight", 20, true, true}),
                         [](const ::testing::TestParamInfo<FrameFit>& info) { return info.param.name; });

}  // namespace
