// The RAW HDR library stand-in on its own: base-frame choice, selection block, argument checks,
// records of the calls and scripted faults.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "arc_raw_hdr_grf.h"
#include "rawhdr_burst.h"
#include "rawhdr_library_calls.h"
#include "rawhdr_testing.h"

namespace rh = pelta::rawhdr;

namespace {

using anchor_test::chooseBase;
using anchor_test::recordsFor;
using Records = anchor_test::LibraryRecords;

const ARC_RAW_HDR_SELECTION_FRAME* entry(const rh::SelectionSummary& s, int index) {
    return anchor_test::selectionEntry(s, index);
}

// Each test also serves as a leak check: TearDown compares the number of open library instances
// with the count taken in SetUp, so a test has to close every instance it opens, including one
// handed out by a failed open.
class RawHdrLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        rh::reset();
        openBefore = rh::openInstances();
    }
    void TearDown() override { EXPECT_EQ(rh::openInstances(), openBefore); }
    int openBefore = 0;
};

// blurred, soft and expected are frame indices into evs; -1 means that no frame is treated that
// way.
struct BlurCase {
    const char* name;
    std::vector<int32_t> evs;
    int blurred;
    int soft;
    int expected;
};

class BaseChoice : public RawHdrLibrary, public ::testing::WithParamInterface<BlurCase> {};

TEST_P(BaseChoice, SharpestFrameAtReferenceExposureWins) {
    const BlurCase& c = GetParam();
    rh::BurstOptions o;
    o.evs = c.evs;
    o.blurredFrame = c.blurred;
    o.softFrame = c.soft;
    rh::SyntheticBurst burst(o);
    anchor_test::LibraryChoice got = chooseBase(burst, o.faces);
    ASSERT_EQ(got.result, ARC_RAW_HDR_OK);
    EXPECT_EQ(got.base, c.expected);
    ASSERT_TRUE(got.summary.valid);
    // The choice is reported twice, through the output argument and in the block's header, and
    // both must agree.
    EXPECT_EQ(got.summary.header.baseIndex, c.expected);
    EXPECT_EQ(got.summary.header.frameCount, static_cast<int32_t>(c.evs.size()));
    ASSERT_EQ(got.summary.frames.size(), c.evs.size());
    // The block explains the choice: the chosen frame has the best score among the candidates.
    const ARC_RAW_HDR_SELECTION_FRAME* chosen = entry(got.summary, c.expected);
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->flags & ARC_RAW_HDR_FRAME_CHOSEN);
    for (const auto& f : got.summary.frames) {
        // Checked in both directions: each frame at the reference exposure carries the flag, and
        // no other frame does.
        EXPECT_EQ(f.evValue == got.summary.header.referenceEv, (f.flags & ARC_RAW_HDR_FRAME_REFERENCE) != 0);
        // Strictly less, so a tie between two reference frames fails the test. Frames at other
        // exposures are left out, since they are not candidates whatever their score.
        if ((f.flags & ARC_RAW_HDR_FRAME_REFERENCE) && f.frameIndex != c.expected) {
            EXPECT_LT(f.score, chosen->score) << f.frameIndex;
        }
        // Holds for frames outside the reference exposure too: they are measured even though they
        // cannot be chosen.
        EXPECT_GT(f.samples, 0u);
    }
    if (c.blurred >= 0) {
        const ARC_RAW_HDR_SELECTION_FRAME* blurred = entry(got.summary, c.blurred);
        EXPECT_LT(blurred->sharpness, 0.7f * chosen->sharpness);
    }
}

// In the first three cases frames 0, 2 and 4 are the candidates; one is blurred and one soft,
// which leaves the third as the answer. In NoEvZero the +1 at index 1 comes before the -1 at index
// 2, so +1 is the reference, the candidates are 1 and 3, and 1 is blurred. The last case has a
// single candidate, so the sharper or softer look of the others plays no part.
INSTANTIATE_TEST_SUITE_P(
    Bursts, BaseChoice,
    ::testing::Values(BlurCase{"BlurredFirstOfFive", {0, -2, 0, 2, 0}, 0, 4, 2},
                      BlurCase{"BlurredMiddle", {0, -2, 0, 2, 0}, 2, 0, 4},
                      BlurCase{"BlurredLast", {0, -2, 0, 2, 0}, 4, 2, 0},
                      // Without an EV 0 frame the exposure nearest to it is the reference; the
                      // first one found of -1 and +1 sets the sign.
                      BlurCase{"NoEvZero", {-2, 1, -1, 1}, 1, -1, 3},
                      BlurCase{"SingleReferenceFrame", {-2, 0, 2}, -1, -1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawHdrLibrary, FacesWeighMoreThanTheBackground) {
    rh::BurstOptions o;
    // Equal exposures make both frames candidates, so sharpness alone decides.
    o.evs = {0, 0};
    o.blurredFrame = -1;
    // A face of 200 x 200 in 640 x 480: the soft frame loses about a fifth of the background's
    // detail, which four times the weight on a smaller face would not make up.
    o.faces = {{170, 120, 370, 320}};
    o.faceBlurredFrame = 0;  // sharp background, blurred face
    o.softFrame = 1;         // everything a little soft, face included
    o.softRadius = 1;
    rh::SyntheticBurst burst(o);
    // Both runs use the same pixels, in which frame 0's face is blurred either way. The face list
    // is the one thing that differs, so it must be what moves the choice from frame 0 to frame 1.
    anchor_test::LibraryChoice withoutFaces = chooseBase(burst, {});
    anchor_test::LibraryChoice withFaces = chooseBase(burst, o.faces);
    ASSERT_TRUE(withoutFaces.summary.valid && withFaces.summary.valid);
    EXPECT_EQ(withoutFaces.base, 0);
    EXPECT_EQ(withFaces.base, 1);
    EXPECT_EQ(withFaces.summary.header.faceCount, 1);
    EXPECT_EQ(withoutFaces.summary.header.faceCount, 0);
    EXPECT_LT(entry(withFaces.summary, 0)->faceSharpness, entry(withFaces.summary, 1)->faceSharpness);
    // Without a face list the face measure stays at zero, even though the picture has a face
    // region.
    EXPECT_EQ(entry(withoutFaces.summary, 0)->faceSharpness, 0.0f);
}

TEST_F(RawHdrLibrary, KeepsNothingOfTheCallersRecordsOrPixels) {
    rh::BurstOptions o;
    o.evs = {0, 0};
    o.blurredFrame = 1;
    o.faces = {};
    // Held by pointer so that the pixels can be freed in the middle of the test, before the base
    // frame is requested.
    auto burst = std::make_unique<rh::SyntheticBurst>(o);
    void* handle = nullptr;
    ASSERT_EQ(ARC_HDR_RAW_GRF_Init(&handle, 640, 480, 1), ARC_RAW_HDR_OK);
    auto r = recordsFor(*burst, 0);
    ASSERT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r->raw, &r->input), ARC_RAW_HDR_OK);
    auto r1 = recordsFor(*burst, 1);
    // The caller reuses one pair of records for every frame.
    r->raw = r1->raw;
    r->input = r1->input;
    ASSERT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r->raw, &r->input), ARC_RAW_HDR_OK);
    // The recorded copy is the one taken at the call, not the caller's record now.
    auto adds = rh::addCalls();
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].inputInfo.frameIndex, 0);
    EXPECT_EQ(adds[1].inputInfo.frameIndex, 1);
    // Overwrites the sizes and plane pointers the library was given. If it had kept pointers to
    // these records, or put off measuring until the selection, it would now read garbage or freed
    // pixels. Everything it needs has to be taken during the add.
    std::memset(&r->raw, 0xFF, sizeof(r->raw));
    std::memset(&r->input, 0xFF, sizeof(r->input));
    burst.reset();  // the pixels are gone before the selection
    int32_t base = -1;
    ARC_RAW_FACE_INFO faces{};
    // The last argument, the selection block, is optional: with null the base index is still
    // delivered.
    ASSERT_EQ(ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faces, 0, 4, &base, 20701, 0, nullptr), ARC_RAW_HDR_OK);
    // Frame 1 is the blurred one, so 0 is the right answer and shows that the measurements
    // survived.
    EXPECT_EQ(base, 0);
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_OK);
}

TEST_F(RawHdrLibrary, RefusesBadArguments) {
    rh::BurstOptions o;
    o.evs = {0};
    o.blurredFrame = -1;
    rh::SyntheticBurst burst(o);
    void* handle = nullptr;
    EXPECT_EQ(ARC_HDR_RAW_GRF_Init(nullptr, 640, 480, 1), ARC_RAW_HDR_ERR_INVALID_PARAM);
    // A refused open must leave the caller's handle as it was, here null, so there is nothing to
    // close.
    EXPECT_EQ(ARC_HDR_RAW_GRF_Init(&handle, 0, 480, 1), ARC_RAW_HDR_ERR_INVALID_PARAM);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(ARC_HDR_RAW_GRF_Init(&handle, 640, 480, 1), ARC_RAW_HDR_OK);

    // A value no successful call would give here, used to show that a failed call does not write
    // the output.
    int32_t base = 5;
    ARC_RAW_FACE_INFO faces{};
    EXPECT_EQ(ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faces, 0, 4, &base, 20701, 0, nullptr),
              ARC_RAW_HDR_ERR_BAD_STATE);  // no frame yet
    EXPECT_EQ(base, 5);

    // Each entry spoils one field of otherwise valid records, so the error can be put down to that
    // field. An image zeroed as a whole counts as an unsupported format; the others are invalid
    // parameters. The width of 320 contradicts the 640 given at open, and a pitch of 100 bytes
    // cannot hold a row of 640 pixels.
    struct Mutation {
        const char* what;
        std::function<void(Records&)> apply;
        long expected;
    } mutations[] = {
        {"YUV frame described as zero", [](Records& r) { std::memset(&r.input.image, 0, sizeof(r.input.image)); },
         ARC_RAW_HDR_ERR_UNSUPPORTED},
        {"other size", [](Records& r) { r.input.image.width = 320; }, ARC_RAW_HDR_ERR_INVALID_PARAM},
        {"no plane", [](Records& r) { r.input.image.plane[0] = nullptr; }, ARC_RAW_HDR_ERR_INVALID_PARAM},
        {"short pitch", [](Records& r) { r.input.image.pitch[0] = 100; }, ARC_RAW_HDR_ERR_INVALID_PARAM},
        {"index beyond slots", [](Records& r) { r.input.frameIndex = 20; }, ARC_RAW_HDR_ERR_INVALID_PARAM},
    };
    for (const Mutation& m : mutations) {
        // Built anew for each entry, so the damage done by one does not reach the next.
        auto r = recordsFor(burst, 0);
        m.apply(*r);
        EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r->raw, &r->input), m.expected) << m.what;
    }
    auto r = recordsFor(burst, 0);
    int unknown = 0;
    // The address of a plain int plays a handle the library never issued. It must be refused like
    // any other bad parameter.
    EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(&unknown, &r->raw, &r->input), ARC_RAW_HDR_ERR_INVALID_PARAM);
    EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, nullptr, &r->input), ARC_RAW_HDR_ERR_INVALID_PARAM);

    void* stranger = &unknown;
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&stranger), ARC_RAW_HDR_ERR_INVALID_PARAM);
    // A refused close leaves the caller's pointer unchanged.
    EXPECT_EQ(stranger, &unknown);
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_OK);
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_ERR_INVALID_PARAM);  // closed twice
}

TEST_F(RawHdrLibrary, ScriptedFaultsAndIndex) {
    rh::BurstOptions o;
    o.evs = {0, 0};
    o.blurredFrame = 0;
    rh::SyntheticBurst burst(o);

    // The second argument counts calls of that kind from 0, so these two lines script the first
    // and second Init. The third one, further down, is not scripted and succeeds.
    rh::scriptFailure(rh::Call::Init, 0, 9);
    rh::scriptFailure(rh::Call::Init, 1, 9, /*keepHandle=*/true);
    void* handle = nullptr;
    EXPECT_EQ(ARC_HDR_RAW_GRF_Init(&handle, 640, 480, 1), 9);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ARC_HDR_RAW_GRF_Init(&handle, 640, 480, 1), 9);
    EXPECT_NE(handle, nullptr);  // a failed open that still hands out an instance
    // An instance handed out along with an error counts as open, so a caller has to check the
    // handle as well as the result to avoid a leak.
    EXPECT_EQ(rh::openInstances(), openBefore + 1);
    rh::scriptFailure(rh::Call::Uninit, 0, 3);
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), 3);
    EXPECT_EQ(rh::openInstances(), openBefore);  // released all the same

    ASSERT_EQ(ARC_HDR_RAW_GRF_Init(&handle, 640, 480, 1), ARC_RAW_HDR_OK);
    rh::scriptFailure(rh::Call::AddOneInputInfo, 1, 4);
    auto r0 = recordsFor(burst, 0);
    auto r1 = recordsFor(burst, 1);
    EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r0->raw, &r0->input), ARC_RAW_HDR_OK);
    // The scripted fault hits this one call. The same records are accepted right after, so a
    // refused add does not use up the frame's index.
    EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r1->raw, &r1->input), 4);
    EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r1->raw, &r1->input), ARC_RAW_HDR_OK);

    // The burst has two frames, so 7 is out of range. This is how a caller's handling of an
    // unusable index can be exercised.
    rh::scriptBaseIndex(7);
    int32_t base = -1;
    ARC_RAW_FACE_INFO faces{};
    std::vector<uint8_t> block(ARC_RAW_HDR_SELECTION_INFO_SIZE);
    EXPECT_EQ(ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faces, 0, 4, &base, 20701, 0, block.data()), ARC_RAW_HDR_OK);
    EXPECT_EQ(base, 7);
    // The block still tells what the library itself would have chosen.
    EXPECT_EQ(rh::readSelectionBlock(block.data(), block.size()).header.baseIndex, 1);
    // Index 1 although one call has already been made: positions count from the reset, not from
    // the moment of scripting, so this hits the very next call.
    rh::scriptFailure(rh::Call::GetBaseFrameIndex, 1, 6);
    base = -1;
    EXPECT_EQ(ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faces, 0, 4, &base, 20701, 0, block.data()), 6);
    // A scripted failure takes precedence over the scripted index: 7 is not written.
    EXPECT_EQ(base, -1);
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_OK);

    // Failed calls are recorded as well, in the order made: both refused opens, the refused add
    // and the failed selection all appear.
    const std::vector<rh::Call> expected = {rh::Call::Init, rh::Call::Init, rh::Call::Uninit, rh::Call::Init,
                                            rh::Call::AddOneInputInfo, rh::Call::AddOneInputInfo,
                                            rh::Call::AddOneInputInfo, rh::Call::GetBaseFrameIndex,
                                            rh::Call::GetBaseFrameIndex, rh::Call::Uninit};
    EXPECT_EQ(rh::calls(), expected);
    EXPECT_EQ(rh::baseCalls()[0].tuningId, 20701);
    EXPECT_EQ(rh::baseCalls()[0].maxFaces, 4);
}

TEST_F(RawHdrLibrary, SelectionBlockLayout) {
    rh::BurstOptions o;
    rh::SyntheticBurst burst(o);
    anchor_test::LibraryChoice got = chooseBase(burst, o.faces);
    std::vector<uint8_t> raw(ARC_RAW_HDR_SELECTION_INFO_SIZE);
    // Re-run to get the raw bytes: the header sits at 0 and frame i at 64 + 64 i, the rest zero.
    void* handle = nullptr;
    ASSERT_EQ(ARC_HDR_RAW_GRF_Init(&handle, 640, 480, 1), ARC_RAW_HDR_OK);
    for (int i = 0; i < 5; ++i) {
        auto r = recordsFor(burst, i);
        // Adds all five frames of the default burst, in index order, so that the position in the
        // block equals the frame index.
        ASSERT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r->raw, &r->input), ARC_RAW_HDR_OK);
    }
    int32_t base = -1;
    // The same faces as the first run: three EV 0 frames of which two are equally sharp, so only
    // the same input is sure to give the same choice.
    std::vector<__tag_rect> rects = o.faces;
    ARC_RAW_FACE_INFO faces{};
    faces.i32FaceNum = static_cast<int32_t>(rects.size());
    // The struct points into rects, which therefore has to live until the selection call returns.
    faces.faceRects = rects.data();
    ASSERT_EQ(ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faces, 0, 4, &base, 20701, 0, raw.data()), ARC_RAW_HDR_OK);
    // The block is the caller's memory, so it can still be read after the instance is closed.
    ASSERT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_OK);
    uint32_t magic;
    std::memcpy(&magic, raw.data(), 4);
    EXPECT_EQ(magic, ARC_RAW_HDR_SELECTION_MAGIC);
    int32_t index3;
    // Frame 3 starts at 64 + 3 * 64 = 256, with its index first and its EV as a float at byte 260.
    // memcpy reads them without assuming anything about alignment.
    std::memcpy(&index3, raw.data() + 64 + 3 * 64, 4);
    EXPECT_EQ(index3, 3);
    float ev3;
    std::memcpy(&ev3, raw.data() + 64 + 3 * 64 + 4, 4);
    EXPECT_EQ(ev3, 2.0f);
    // Five frames end at byte 64 + 5 * 64 = 384; from there on the block must be zero.
    for (size_t i = 64 + 5 * 64; i < raw.size(); ++i) ASSERT_EQ(raw[i], 0) << i;
    EXPECT_EQ(got.base, base);
}

}  // namespace
