// The per-frame records the anchor node hands to the RAW HDR library, checked through the copies
// the library stand-in takes at each call.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <system/camera_metadata.h>

#include "RawHdrAnchorPlugin.h"
#include "anchor_test_util.h"
#include "rawhdr_testing.h"
#include "test_support.h"

using namespace anchor_test;
namespace pt = pelta::test;
namespace rh = pelta::rawhdr;

namespace {

// Every tag the per-frame records are built from.
void putCaptureTags(VuMetadata& m, int32_t ev, int32_t burst, uint8_t arrangement) {
    // Becomes inputNumber in the input record. A frame that lacks the tag reports 0 there instead
    // of keeping the burst count of the frame before.
    pt::setI32(m, "korvan.multiframe.inputNum", {burst});
    pt::setU8(m, "korvan.sensorinfo.colorFilterArrangement", {arrangement});
    pt::setI32(m, ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION, {ev});
    // Nanoseconds: 20,000,000 arrives in the raw record twice, as 0.02 s in shutter and
    // unconverted in expIndex.
    pt::setI64(m, ANDROID_SENSOR_EXPOSURE_TIME, {20'000'000});
    // The two gains have different units. 2048 is read as 2.0, so 1024 stands for 1x, while the
    // ISP gain of 6144 is read as 1.5, so there 4096 stands for 1x. totalGain is their product,
    // 2.0 * 1.5 = 3.0.
    pt::setI32(m, MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE, {2048});
    pt::setI32(m, MTK_3A_FEATURE_AE_ISP_GAIN_VALUE, {6144});
    pt::setI32(m, MTK_3A_FEATURE_AE_LUX_INDEX_VALUE, {321});
    // The four gains all differ, so a change of channel order shows. Arrangement 0 passes them on
    // as they are; arrangement 1 swaps within each pair and gives 1.0, 2.0, 1.5, 1.1.
    pt::setF32(m, ANDROID_COLOR_CORRECTION_GAINS, {2.0f, 1.0f, 1.1f, 1.5f});
    pt::setF32(m, ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL, {64, 64, 64, 64});
    pt::setI32(m, "korvan.supernight.brightlevel", {16383});
    // Read in units of 1024: 1280 / 1024 gives an adrcGain of 1.25. Without the tag the gain is
    // 1.0.
    pt::setI32(m, "korvan.ae.mid.tonegain", {1280});
    // A 17 x 17 grid with four interleaved channels: 1156 floats, 289 per channel. Channel c holds
    // 1.0 + c / 10 at every grid point, so a sample that lands in the wrong channel's table is
    // visible at whatever index is checked.
    std::vector<float> map(17 * 17 * 4);
    for (size_t i = 0; i < map.size(); ++i) map[i] = 1.0f + static_cast<float>(i % 4) / 10.0f;
    pt::setF32(m, ANDROID_STATISTICS_LENS_SHADING_MAP, map);
}

class InputAssembly : public ::testing::Test {
protected:
    void SetUp() override {
        // Both resets come before the plugin exists, so log lines and library calls left by an
        // earlier test cannot enter this one's counts.
        pt::resetObservations();
        rh::reset();
        plugin = std::make_unique<ArcRawHdrAnchorPlugin>();
        vualgo2::CreateInfo info;
        info.frameworkCameraId = 2;
        plugin->initialize(&info, vualgo2::VuaNodeInterface{});
    }

    // The images are held by pointer, so the returned reference stays valid when a later addFrame
    // makes the vector grow.
    pt::TestImage& addFrame(uint32_t format = vualgo2::kFormatRaw16, uint32_t w = 64, uint32_t h = 48) {
        frames.push_back(std::make_unique<pt::TestImage>(format, w, h));
        // The size is read after the push, so the first frame gets fd 41 and the second 42. The
        // tests use these numbers to tell which frame a record came from.
        frames.back()->params.fd[0] = 40 + static_cast<int>(frames.size());
        return *frames.back();
    }

    // Sends the frames in the order they were added, which is also their frameIndex. Tags and
    // params have to be set before this call. The request must return 0 even when the library
    // refuses a frame, so tests that care about refusal look at the result in each add record.
    std::vector<rh::AddRecord> run() {
        vualgo2::ProcessRequestInfoV2 request;
        for (auto& f : frames) request.inputBuffersMap[0].push_back(f->params);
        EXPECT_EQ(plugin->processRequest(&request), 0);
        return rh::addCalls();
    }

    std::unique_ptr<ArcRawHdrAnchorPlugin> plugin;
    std::vector<std::unique_ptr<pt::TestImage>> frames;
};

TEST_F(InputAssembly, FullTagsFillBothRecords) {
    putCaptureTags(addFrame().metadata(), -1, 1, 0);
    auto adds = run();
    ASSERT_EQ(adds.size(), 1u);
    const ARC_RAW_INFO& raw = adds[0].rawInfo;
    EXPECT_EQ(raw.rawType, 0xD41);
    EXPECT_EQ(raw.evValue[0], -1);
    EXPECT_EQ(std::vector<float>(raw.wbGain, raw.wbGain + 4), (std::vector<float>{2.0f, 1.0f, 1.1f, 1.5f}));
    EXPECT_FLOAT_EQ(raw.shutter, 0.02f);
    EXPECT_FLOAT_EQ(raw.sensorGain, 2.0f);
    EXPECT_FLOAT_EQ(raw.ispGain, 1.5f);
    EXPECT_FLOAT_EQ(raw.totalGain, 3.0f);
    EXPECT_EQ(raw.luxIndex, 321);
    EXPECT_EQ(raw.expIndex, 20'000'000);
    EXPECT_FLOAT_EQ(raw.adrcGain, 1.25f);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(raw.blackLevel[c], 1024);  // the fixed pedestal, not the dynamic 64
        EXPECT_EQ(raw.brightLevel[c], 16383);
        EXPECT_EQ(raw.lscInfo.tableLength[c], 289);
        // Point 5 of channel c comes from map[5 * 4 + c], so channel 2 must give 1.2.
        EXPECT_FLOAT_EQ(raw.lscInfo.table[c][5], 1.0f + c / 10.0f);
        // Entries 0 to 288 are in use; the first one behind them must still be zero.
        EXPECT_EQ(raw.lscInfo.table[c][289], 0.0f);
    }
    EXPECT_EQ(raw.lscInfo.lscFlag, 1);
    const ARC_INPUT_INFO& in = adds[0].inputInfo;
    EXPECT_EQ(in.frameIndex, 0);
    EXPECT_EQ(in.inputNumber, 1);
    EXPECT_EQ(in.evValue, -1.0f);
    EXPECT_EQ(in.fd, 41);
    EXPECT_EQ(in.image.format, 0xD41u);
    EXPECT_EQ(in.image.width, 64);
    EXPECT_EQ(in.image.height, 48);
    EXPECT_EQ(in.image.plane[0], frames[0]->plane(0));
    // Pitch is in bytes: 64 pixels of 2 bytes each.
    EXPECT_EQ(in.image.pitch[0], 128);
    EXPECT_TRUE(anchorLogged('D', "black_level :[1024 1024 1024 1024]"));
}

// The second frame has metadata, but with no tags in it. Its fields fall into three groups: those
// with a default of their own, those cleared for each frame, and those left as the previous frame
// set them.
TEST_F(InputAssembly, FrameWithoutTagsKeepsThePreviousFramesValues) {
    putCaptureTags(addFrame().metadata(), 1, 2, 1);
    addFrame();  // no tags at all
    auto adds = run();
    ASSERT_EQ(adds.size(), 2u);
    const ARC_RAW_INFO& raw = adds[1].rawInfo;
    EXPECT_EQ(raw.rawType, 0xD44);  // arrangement defaults to BGGR
    EXPECT_EQ(raw.evValue[0], 0);
    EXPECT_EQ(raw.evValue[1], 0);
    for (int c = 0; c < 4; ++c) {
        // The default level, which replaces the 16383 read for frame 0.
        EXPECT_EQ(raw.brightLevel[c], 4096);
        EXPECT_EQ(raw.blackLevel[c], 1024);
        // Length and flag are set even though no map was found; the table itself is zeroed and
        // does not keep frame 0's values.
        EXPECT_EQ(raw.lscInfo.tableLength[c], 289);
        EXPECT_EQ(raw.lscInfo.table[c][0], 0.0f);
    }
    EXPECT_EQ(raw.lscInfo.lscFlag, 1);
    EXPECT_FLOAT_EQ(raw.adrcGain, 1.0f);
    // Carried over from frame 0 (its gains in GRBG order).
    EXPECT_EQ(std::vector<float>(raw.wbGain, raw.wbGain + 4), (std::vector<float>{1.0f, 2.0f, 1.5f, 1.1f}));
    EXPECT_FLOAT_EQ(raw.shutter, 0.02f);
    EXPECT_FLOAT_EQ(raw.sensorGain, 2.0f);
    EXPECT_FLOAT_EQ(raw.ispGain, 1.5f);
    EXPECT_FLOAT_EQ(raw.totalGain, 3.0f);
    EXPECT_EQ(raw.luxIndex, 321);
    EXPECT_EQ(raw.expIndex, 20'000'000);
    const ARC_INPUT_INFO& in = adds[1].inputInfo;
    EXPECT_EQ(in.inputNumber, 0);
    EXPECT_EQ(in.image.format, 0xD44u);
}

// The carried-over fields again, this time with no earlier frame to carry from: they must start at
// zero and not hold stray memory.
TEST_F(InputAssembly, FirstFrameWithoutTagsIsZeroWhereNothingWasRead) {
    addFrame();
    auto adds = run();
    ASSERT_EQ(adds.size(), 1u);
    const ARC_RAW_INFO& raw = adds[0].rawInfo;
    EXPECT_EQ(raw.wbGain[0], 0.0f);
    EXPECT_EQ(raw.shutter, 0.0f);
    EXPECT_EQ(raw.totalGain, 0.0f);
    EXPECT_EQ(raw.luxIndex, 0);
    EXPECT_EQ(raw.expIndex, 0);
}

TEST_F(InputAssembly, EmptyMetadataReference) {
    putCaptureTags(addFrame().metadata(), 2, 2, 0);
    // Drops the metadata reference itself, which takes another path than metadata without tags:
    // rawType becomes 0 instead of the BGGR default, and brightLevel keeps 16383 instead of
    // falling back to 4096.
    addFrame().params.metadata.reset();
    auto adds = run();
    ASSERT_EQ(adds.size(), 2u);
    const ARC_RAW_INFO& raw = adds[1].rawInfo;
    EXPECT_EQ(raw.rawType, 0);
    EXPECT_FLOAT_EQ(raw.adrcGain, 1.0f);
    EXPECT_EQ(raw.evValue[0], 0);  // cleared, not re-read
    const auto* lscBytes = reinterpret_cast<const uint8_t*>(&raw.lscInfo);
    // Compared byte by byte, so the table lengths and lscFlag must be zero too, unlike for a frame
    // whose metadata merely lacks the map.
    for (size_t i = 0; i < sizeof(ARC_LSC_INFO); ++i) ASSERT_EQ(lscBytes[i], 0) << i;
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(raw.blackLevel[c], 1024);
        EXPECT_EQ(raw.brightLevel[c], 16383);  // as before
    }
    EXPECT_FLOAT_EQ(raw.sensorGain, 2.0f);
    const ARC_INPUT_INFO& in = adds[1].inputInfo;
    EXPECT_EQ(in.frameIndex, 1);
    EXPECT_EQ(in.fd, 42);
    EXPECT_EQ(in.inputNumber, 0);
    EXPECT_EQ(in.evValue, 0.0f);
    // The frame is RAW16 with valid planes, yet without metadata its image description stays zero.
    // Index and fd do not depend on metadata and are still filled.
    const auto* imageBytes = reinterpret_cast<const uint8_t*>(&in.image);
    for (size_t i = 0; i < sizeof(in.image); ++i) ASSERT_EQ(imageBytes[i], 0) << i;
    EXPECT_GE(count('W', kBaseTag, "Error: pMetaData is nullptr"), 10u);
}

TEST_F(InputAssembly, FrameIndexThreeWritesItsEvSlot) {
    const int32_t evs[] = {1, -1, 2, -2};
    for (int32_t ev : evs) putCaptureTags(addFrame().metadata(), ev, 4, 0);
    auto adds = run();
    ASSERT_EQ(adds.size(), 4u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&adds[3].rawInfo);
    int32_t slot[4];
    // The EV slots start at byte 4 with four bytes each, so frame 3's lies at 4 + 3 * 4 = 16.
    // Reading bytes checks that position whatever bound the array is declared with.
    std::memcpy(slot, bytes + 4, sizeof(slot));
    EXPECT_EQ(slot[0], 0);   // cleared for every frame
    EXPECT_EQ(slot[1], -1);  // written for frame 1, kept
    EXPECT_EQ(slot[2], 2);
    int32_t atSixteen;
    std::memcpy(&atSixteen, bytes + 16, 4);
    EXPECT_EQ(atSixteen, -2);
    EXPECT_EQ(adds[3].inputInfo.frameIndex, 3);
    EXPECT_EQ(adds[3].inputInfo.evValue, -2.0f);
}

TEST_F(InputAssembly, GrbgRaw16FrameImage) {
    pt::TestImage& f = addFrame(vualgo2::kFormatRaw16, 4000, 3000);
    putCaptureTags(f.metadata(), 0, 1, 1);
    // Guards the test's own setup: 4000 pixels of 2 bytes give the 8000 expected as pitch below.
    ASSERT_EQ(f.params.stride, 8000u);
    ASSERT_EQ(f.params.numberOfPlanes, 1u);
    auto adds = run();
    ASSERT_EQ(adds.size(), 1u);
    const __tag_ASVL_OFFSCREEN& image = adds[0].inputInfo.image;
    // The format follows the colour arrangement: 0 gives 0xD41, 1 gives 0xD42, and BGGR, which is
    // 3, gives 0xD44.
    EXPECT_EQ(image.format, 0xD42u);
    EXPECT_EQ(image.width, 4000);
    EXPECT_EQ(image.height, 3000);
    EXPECT_EQ(image.plane[0], f.plane(0));
    EXPECT_EQ(image.pitch[0], 8000);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(image.plane[i], nullptr);
        EXPECT_EQ(image.pitch[i], 0);
    }
    EXPECT_EQ(adds[0].result, ARC_RAW_HDR_OK);
}

struct NonRawCase {
    uint32_t format;
    const char* warning;
};

class NonRawFrame : public InputAssembly, public ::testing::WithParamInterface<NonRawCase> {};

TEST_P(NonRawFrame, ImageStaysEmptyAndTheRestIsFilled) {
    pt::TestImage& f = addFrame(GetParam().format, 64, 48);
    putCaptureTags(f.metadata(), 2, 1, 0);
    auto adds = run();
    ASSERT_EQ(adds.size(), 1u);
    const ARC_INPUT_INFO& in = adds[0].inputInfo;
    const auto* imageBytes = reinterpret_cast<const uint8_t*>(&in.image);
    for (size_t i = 0; i < sizeof(in.image); ++i) ASSERT_EQ(imageBytes[i], 0) << i;
    EXPECT_EQ(in.frameIndex, 0);
    EXPECT_EQ(in.inputNumber, 1);
    EXPECT_EQ(in.evValue, 2.0f);
    EXPECT_EQ(in.fd, 41);
    EXPECT_TRUE(baseLogged('W', "imageFormatConvert", GetParam().warning));
    // The library refuses such a frame, so the request ends through the error path.
    EXPECT_EQ(adds[0].result, ARC_RAW_HDR_ERR_UNSUPPORTED);
    // The refused add ends the request before a base frame is asked for, but the instance that was
    // opened must still be closed, exactly once.
    EXPECT_EQ(rh::baseCalls().size(), 0u);
    EXPECT_EQ(rh::uninitCalls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, NonRawFrame,
                         ::testing::Values(NonRawCase{vualgo2::kFormatYuv420, "format(35) is not supported!"},
                                           NonRawCase{vualgo2::kFormatBlob, "format(33) is not supported!"}));

TEST_F(InputAssembly, OverrideBufferCopiesOnlyTheFirstPlane) {
    vualgo2::ImageParams params;
    params.format = 0x20;
    params.width = 10;
    params.height = 8;
    params.stride = 20;
    // Differs from the height of 8, so taking one for the other would show.
    params.scanline = 9;
    params.numberOfPlanes = 3;
    uint8_t planes[3][4];
    for (int i = 0; i < 3; ++i) {
        params.plane[i] = planes[i];
        params.fd[i] = 7 + i;
    }
    // Zeroed first, so the null plane and zero fd checked below prove that overrideBuffer left
    // those entries alone.
    vualgo2::VuImageBuffer buffer{};
    plugin->overrideBuffer("input", buffer, params);
    EXPECT_EQ(buffer.plane[0], planes[0]);
    EXPECT_EQ(buffer.plane[1], nullptr);
    EXPECT_EQ(buffer.fd[0], 7);
    EXPECT_EQ(buffer.fd[1], 0);
    // The count is copied as given although one plane pointer is set, so it must not be used to
    // walk plane[] in the result.
    EXPECT_EQ(buffer.numberOfPlanes, 3u);
    EXPECT_EQ(buffer.scanline, 9u);
    char expected[160];
    // The handle in the log line is the first plane's address, and format 0x20 is printed in
    // decimal as 32.
    std::snprintf(expected, sizeof(expected), "input buffer info {handle: %p, fd: 7, width: 10, height: 8, stride: 20, format: 32}",
                  static_cast<void*>(planes[0]));
    EXPECT_EQ(lines('I', kAnchorTag, "overrideBuffer", expected).size(), 1u) << expected;
}

}  // namespace
