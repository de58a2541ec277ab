// The anchor node driven as the engine drives it: loaded with dlopen, one request per burst, with
// the RAW HDR library stand-in recording every call.
#include <cstring>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <system/camera_metadata.h>

#include "anchor_test_util.h"
#include "pluginutils_testing.h"
#include "rawhdr_burst.h"
#include "rawhdr_testing.h"
#include "test_support.h"

using namespace anchor_test;
namespace pt = pelta::test;
namespace rh = pelta::rawhdr;
namespace pu = pelta::pluginutils;

namespace {

// Loads the anchor plugin, sends it synthetic bursts and flushes, and compares what it did through
// three views: the recorded library calls, the captured log lines and the tags written back to the
// frames. The fixture clears logs and library records, then creates and initializes a new plugin
// for each test. A test shapes a burst or scripts a failure first, runs the request next and reads
// the views last. Records and scripts are shared state outside the plugin, and open instances
// survive a reset, so instance counts are compared with a baseline.
constexpr uint32_t kGolden = MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX;
// Carries the 20480-byte selection block, which is expected on frame 0 but not on the other
// frames, whereas the golden index goes to each processed frame.
constexpr uint32_t kSelectionTag = 0x910100EC;

// Yields nullopt when the tag is absent, so an index that was not written differs from a written
// 0. Comparing for equality with a number therefore also proves presence; comparing for inequality
// does not, because nullopt is unequal to any number.
std::optional<int32_t> golden(const std::shared_ptr<VuMetadata>& m) {
    camera_metadata_entry_t e = m->find(kGolden);
    if (e.count == 0) return std::nullopt;
    // EXPECT rather than ASSERT, since the fatal macros only compile in functions returning void.
    EXPECT_EQ(e.count, 1u);
    return e.data.i32[0];
}

// Passing -1 as `blurred` leaves every frame sharp. The face is replaced because both default
// rectangles lie outside a 160 x 120 frame: one starts at x = 360, the other at y = 260.
rh::BurstOptions smallBurst(std::vector<int32_t> evs, int blurred) {
    rh::BurstOptions o;
    o.width = 160;
    o.height = 120;
    o.evs = std::move(evs);
    o.blurredFrame = blurred;
    o.blurRadius = 3;
    o.faces = {{60, 30, 110, 80}};
    return o;
}

// Changes the announced size, not the number of buffers. Tests use the mismatch: two buffers
// announcing 3 leave a burst unfinished, three announcing 2 end it early.
void setBurstSize(rh::SyntheticBurst& burst, int32_t size) {
    for (size_t i = 0; i < burst.size(); ++i) pt::setI32(*burst.tags(i), "korvan.multiframe.inputNum", {size});
}

class AnchorFlow : public ::testing::Test {
protected:
    void SetUp() override {
        pt::resetObservations();
        rh::reset();
        // Taken after the reset, which leaves instances as they are; leak checks compare with this
        // value instead of zero.
        openBefore = rh::openInstances();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use `plugin`
        // without a null check.
        ASSERT_TRUE(loader.ok()) << loader.error();
        plugin = loader.create();
        ASSERT_NE(plugin, nullptr);
        vualgo2::CreateInfo info;
        info.frameworkCameraId = 5;
        ASSERT_EQ(plugin->initialize(&info, vualgo2::VuaNodeInterface{}), 0);
    }

    // The result says little about the library: a burst whose Init or AddOneInputInfo fails still
    // returns 0, so failures have to be read from the log, the call records and the tags.
    int run(rh::SyntheticBurst& burst) {
        vualgo2::ProcessRequestInfoV2 request = burst.request();
        return plugin->processRequest(&request);
    }

    int flush() {
        vualgo2::FlushRequestInfo info;
        return plugin->flushRequest(&info);
    }

    // Builds one transition line, for example "processing index[2] stat PROCESS_RUN next
    // PROCESS_UINIT". It shows that the transition was logged since the last resetObservations(),
    // not in which order.
    bool state(int frame, const char* handled, const char* next) {
        return anchorLogged('I', "processing index[" + std::to_string(frame) + "] stat " + handled + " next " + next);
    }

    // Each comparison adds 0 or 1. The records are cleared by rh::reset() but not by
    // pt::resetObservations(), so counts run on across the latter.
    size_t calls(rh::Call kind) {
        size_t n = 0;
        for (rh::Call c : rh::calls()) n += c == kind;
        return n;
    }

    // Must stay declared before `plugin`: members are destroyed in reverse order, so the plugin
    // object goes before the loader that created it.
    pt::LoadedPlugin loader{"com.korvan.plugin.rawhdranchor"};
    std::unique_ptr<vualgo2::PluginWraper> plugin;
    int openBefore = 0;
};

TEST_F(AnchorFlow, ProviderAndVersion) {
    EXPECT_EQ(loader.provider()->getName(), "com.korvan.plugin.rawhdranchor");
    // No request has run yet, so this line has to come from create() or initialize() in SetUp.
    EXPECT_TRUE(anchorLogged('I', "Arcsoft RAW HDR version: "));
    EXPECT_EQ(plugin->onPrepareRequest(nullptr), -1);
    vualgo2::ProcessRequestInfo first;
    EXPECT_EQ(plugin->processRequest(&first), 0);
}

TEST_F(AnchorFlow, ThreeInputsBurstOfThree) {
    rh::SyntheticBurst burst(smallBurst({0, -2, 0}, 0));
    ASSERT_EQ(run(burst), 0);
    // GetVersion leads the list because SetUp clears the records before it creates the plugin.
    const std::vector<rh::Call> expected = {rh::Call::GetVersion,      rh::Call::Init,
                                            rh::Call::AddOneInputInfo, rh::Call::AddOneInputInfo,
                                            rh::Call::AddOneInputInfo, rh::Call::GetBaseFrameIndex,
                                            rh::Call::Uninit};
    EXPECT_EQ(rh::calls(), expected);
    EXPECT_TRUE(state(0, "PROCESS_BUFFER", "PROCESS_PRE_WAIT"));
    EXPECT_TRUE(state(1, "PROCESS_BUFFER", "PROCESS_PRE_WAIT"));
    // Index 2 is the last of three announced frames, so it moves on to the selection where the
    // earlier ones wait.
    EXPECT_TRUE(state(2, "PROCESS_BUFFER", "PROCESS_RUN"));
    EXPECT_TRUE(state(2, "PROCESS_RUN", "PROCESS_UINIT"));
    EXPECT_TRUE(state(2, "PROCESS_EXIT", "EXIT"));
    // The blurred EV 0 frame loses against the sharp one.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(golden(burst.tags(i)), 2) << i;
    camera_metadata_entry_t block = burst.tags(0)->find(kSelectionTag);
    ASSERT_EQ(block.count, 20480u);
    rh::SelectionSummary summary = rh::readSelectionBlock(block.data.u8, block.count);
    ASSERT_TRUE(summary.valid);
    EXPECT_EQ(summary.header.baseIndex, 2);
    EXPECT_EQ(summary.header.faceCount, 1);
    EXPECT_EQ(burst.tags(1)->find(kSelectionTag).count, 0u);
    EXPECT_EQ(burst.tags(2)->find(kSelectionTag).count, 0u);
    auto anchorLine = lines('I', kAnchorTag, "publishAnchor", "set anchor index : 2");
    ASSERT_EQ(anchorLine.size(), 1u);
    EXPECT_NE(anchorLine[0].find(kAnchorPath), std::string::npos) << anchorLine[0];
    EXPECT_EQ(rh::openInstances(), openBefore);

    // What the library was told: the first frame's size, the faces, the fixed arguments.
    ASSERT_EQ(rh::initCalls().size(), 1u);
    EXPECT_EQ(rh::initCalls()[0].width, 160);
    EXPECT_EQ(rh::initCalls()[0].height, 120);
    EXPECT_EQ(rh::initCalls()[0].mode, 1);
    const rh::BaseRecord base = rh::baseCalls().at(0);
    EXPECT_EQ(base.reserved, 0);
    EXPECT_EQ(base.maxFaces, 4);
    EXPECT_EQ(base.tuningId, 20701);
    EXPECT_EQ(base.cameraMode, 0);
    EXPECT_EQ(base.faceInfo.orientation, 0);
    ASSERT_EQ(base.faceRects.size(), 1u);
    // Same right edge as in smallBurst, so the face reaches the library in frame pixels, unscaled.
    EXPECT_EQ(base.faceRects[0].right, 110);
    EXPECT_EQ(rh::uninitCalls().at(0).handle, rh::initCalls()[0].handle);
}

TEST_F(AnchorFlow, ThreeInputsBurstOfTwoStopsEarly) {
    rh::SyntheticBurst burst(smallBurst({0, 0, 0}, 1));
    setBurstSize(burst, 2);
    ASSERT_EQ(run(burst), 0);
    EXPECT_EQ(calls(rh::Call::AddOneInputInfo), 2u);
    // Index 0 is also what gets written when no selection runs, so this count is what shows that
    // the 0 below was chosen.
    EXPECT_EQ(calls(rh::Call::GetBaseFrameIndex), 1u);
    EXPECT_TRUE(state(1, "PROCESS_EXIT", "EXIT"));
    EXPECT_FALSE(anchorLogged('I', "beginning process index[2]"));
    // The third buffer was not processed, yet it receives the index too.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(golden(burst.tags(i)), 0) << i;  // frame 1 is the blurred one
}

struct LongBurstCase {
    const char* name;
    // Written into the tag of all nine frames; the number of buffers stays nine in both cases.
    int32_t announced;
    // True when the last announced index lies within the eight processed frames: announcing 8 ends
    // at index 7, announcing 9 would need index 8.
    bool selectionRuns;
};

// AnchorFlow is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class LongBurst : public AnchorFlow, public ::testing::WithParamInterface<LongBurstCase> {};

TEST_P(LongBurst, OnlyEightFramesAreProcessed) {
    rh::SyntheticBurst burst(smallBurst({0, 0, 0, 0, 0, 0, 0, 0, 0}, 0));
    setBurstSize(burst, GetParam().announced);
    ASSERT_EQ(run(burst), 0);
    // Expected in both cases, even with 8 announced, so the logged inputNum follows the nine
    // buffers and not the tag.
    EXPECT_TRUE(anchorLogged('W', "inputNum > FRAME_MAX_INPUT_NUMBER"));
    EXPECT_TRUE(anchorLogged('I', "inputNum = 8"));
    EXPECT_EQ(calls(rh::Call::AddOneInputInfo), 8u);
    EXPECT_EQ(calls(rh::Call::GetBaseFrameIndex), GetParam().selectionRuns ? 1u : 0u);
    for (size_t i = 0; i < 8; ++i) {
        auto index = golden(burst.tags(i));
        ASSERT_TRUE(index.has_value()) << i;
        // Frame 0 is the blurred one, so a selection that ran has to pick another; without a
        // selection the written index stays 0.
        if (GetParam().selectionRuns) {
            EXPECT_NE(*index, 0);
        } else {
            EXPECT_EQ(*index, 0);
        }
    }
    EXPECT_FALSE(golden(burst.tags(8)).has_value());
    // An announced ninth frame never comes: the instance stays open until a flush closes it.
    EXPECT_EQ(rh::openInstances(), openBefore + (GetParam().selectionRuns ? 0 : 1));
    // With eight announced the instance is already closed, and the flush must leave the count
    // unchanged.
    ASSERT_EQ(flush(), 0);
    EXPECT_EQ(rh::openInstances(), openBefore);
}

INSTANTIATE_TEST_SUITE_P(Announced, LongBurst,
                         ::testing::Values(LongBurstCase{"EightAnnounced", 8, true},
                                           LongBurstCase{"NineAnnounced", 9, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnchorFlow, BaseIndexOutsideTheBurstBecomesZero) {
    // Five frames allow indices 0 to 4: 5 is the first one past the end, 7 lies further out and -1
    // lies below.
    for (int32_t scripted : {7, 5, -1}) {
        pt::resetObservations();
        rh::reset();
        // Has to follow rh::reset(), which would clear the script. Both resets belong inside the
        // loop, or the error line of an earlier round would satisfy the check of a later one.
        rh::scriptBaseIndex(scripted);
        rh::SyntheticBurst burst(smallBurst({0, 0, -2, 2, 0}, -1));
        ASSERT_EQ(run(burst), 0);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(golden(burst.tags(i)), 0) << scripted;
        EXPECT_TRUE(anchorLogged('I', "m_ref_index error, return 0")) << scripted;
    }
    // Counter-check with 4, the last valid index: it must pass through unchanged and without the
    // error line, hence the fresh log.
    rh::reset();
    rh::scriptBaseIndex(4);
    pt::resetObservations();
    rh::SyntheticBurst burst(smallBurst({0, 0, -2, 2, 0}, -1));
    ASSERT_EQ(run(burst), 0);
    EXPECT_EQ(golden(burst.tags(3)), 4);
    EXPECT_FALSE(anchorLogged('I', "m_ref_index error"));
}

struct FailureCase {
    const char* name;
    rh::Call call;
    // Counted from 0 after the reset in SetUp, so 1 means the second call of that kind.
    int occurrence;
    // Whether a failing Init still hands out an instance, which the node then has to close.
    bool keepHandle;
    const char* errorAt;  // state line showing where the failure is noticed
    // Recorded calls, including the one that fails.
    size_t adds;
    // Follows the handle: with one stored the node calls Uninit, without one it logs the bypass
    // instead.
    bool uninit;
};

class LibraryFailure : public AnchorFlow, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LibraryFailure, EndsThroughErrorAndWritesIndexZero) {
    const FailureCase& c = GetParam();
    rh::scriptFailure(c.call, c.occurrence, 9, c.keepHandle);
    rh::SyntheticBurst burst(smallBurst({0, 0, 0}, 0));
    ASSERT_EQ(run(burst), 0);
    EXPECT_TRUE(anchorLogged('I', c.errorAt)) << c.errorAt;
    EXPECT_EQ(calls(rh::Call::AddOneInputInfo), c.adds);
    EXPECT_EQ(calls(rh::Call::GetBaseFrameIndex), 0u);
    EXPECT_EQ(calls(rh::Call::Uninit), c.uninit ? 1u : 0u);
    EXPECT_EQ(anchorLogged('D', "mp_algo_handle = nullptr, bypass ARC_HDR_RAW_Uninit!"), !c.uninit);
    // The error path still publishes: index 0 on each frame and a full-sized block on frame 0,
    // although no selection ran.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(golden(burst.tags(i)), 0) << i;
    EXPECT_EQ(burst.tags(0)->find(kSelectionTag).count, 20480u);
    EXPECT_EQ(rh::openInstances(), openBefore);
}

// An Init failure shows at index 0, before any frame is added. A refusal of frame 1 shows in the
// state line of index 2, so the third frame does not reach the library and the count stays at two.
INSTANTIATE_TEST_SUITE_P(
    Failures, LibraryFailure,
    ::testing::Values(
        FailureCase{"InitWithoutHandle", rh::Call::Init, 0, false,
                    "processing index[0] stat PROCESS_BUFFER next PROCESS_ERROR", 0, false},
        FailureCase{"InitWithHandle", rh::Call::Init, 0, true,
                    "processing index[0] stat PROCESS_BUFFER next PROCESS_ERROR", 0, true},
        FailureCase{"SecondFrameRefused", rh::Call::AddOneInputInfo, 1, false,
                    "processing index[2] stat PROCESS_BUFFER next PROCESS_ERROR", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnchorFlow, FlushBeforeAnyRequestOnlyLogs) {
    ASSERT_EQ(flush(), 0);
    EXPECT_TRUE(anchorLogged('D', "flush request start!"));
    EXPECT_TRUE(anchorLogged('D', "flush request Finish!"));
    EXPECT_FALSE(anchorLogged('I', "processing"));
    EXPECT_EQ(rh::calls(), std::vector<rh::Call>{rh::Call::GetVersion});
}

TEST_F(AnchorFlow, FlushAfterIncompleteBurstClosesTheInstance) {
    rh::SyntheticBurst burst(smallBurst({0, 0}, -1));
    setBurstSize(burst, 3);
    ASSERT_EQ(run(burst), 0);
    EXPECT_EQ(rh::openInstances(), openBefore + 1);
    EXPECT_TRUE(state(1, "PROCESS_BUFFER", "PROCESS_PRE_WAIT"));
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(golden(burst.tags(i)), 0);
    // Clears the log so that the state lines below can only stem from the flush; the library
    // records are kept.
    pt::resetObservations();
    ASSERT_EQ(flush(), 0);
    EXPECT_EQ(rh::openInstances(), openBefore);
    EXPECT_EQ(calls(rh::Call::Uninit), 1u);
    EXPECT_TRUE(anchorLogged('I', "processing stat PROCESS_FLUSH "));
    // Frames 0 and 1 arrived, so the flush reports index 2, the one the burst was still waiting
    // for.
    EXPECT_TRUE(state(2, "PROCESS_FLUSH", "PROCESS_UINIT"));
    EXPECT_TRUE(state(2, "PROCESS_UINIT", "PROCESS_EXIT"));
    EXPECT_TRUE(state(2, "PROCESS_EXIT", "EXIT"));
    // A second flush finds nothing open and passes through without a library call.
    pt::resetObservations();
    ASSERT_EQ(flush(), 0);
    // Still the one call from the first flush, since the records were not cleared in between.
    EXPECT_EQ(calls(rh::Call::Uninit), 1u);
    EXPECT_TRUE(anchorLogged('D', "mp_algo_handle = nullptr, bypass ARC_HDR_RAW_Uninit!"));
}

TEST_F(AnchorFlow, RequestAfterIncompleteBurstClosesTheLeftInstance) {
    rh::SyntheticBurst first(smallBurst({0, 0}, -1));
    setBurstSize(first, 3);
    ASSERT_EQ(run(first), 0);
    void* left = rh::initCalls().at(0).handle;
    EXPECT_EQ(rh::openInstances(), openBefore + 1);
    rh::SyntheticBurst second(smallBurst({0, 0, 0}, 0));
    ASSERT_EQ(run(second), 0);
    EXPECT_EQ(rh::openInstances(), openBefore);
    ASSERT_EQ(rh::uninitCalls().size(), 2u);
    // The leftover instance has to be closed first; the second entry is the new burst closing its
    // own.
    EXPECT_EQ(rh::uninitCalls()[0].handle, left);
    EXPECT_TRUE(anchorLogged('W', "closed the instance an unfinished burst left open"));
    EXPECT_NE(golden(second.tags(0)), 0);
}

TEST_F(AnchorFlow, RequestWithoutInputs) {
    vualgo2::ProcessRequestInfoV2 none;
    EXPECT_EQ(plugin->processRequest(&none), 0);
    vualgo2::ProcessRequestInfoV2 emptyPort;
    // operator[] creates the entry, giving a port that exists but holds no buffers, unlike the
    // empty map above.
    emptyPort.inputBuffersMap[3];
    EXPECT_EQ(plugin->processRequest(&emptyPort), 0);
    EXPECT_EQ(count('W', kAnchorTag, "request without input frames, nothing to do"), 2u);
    EXPECT_EQ(rh::calls(), std::vector<rh::Call>{rh::Call::GetVersion});
    // Nothing started, so a flush still has nothing to do.
    ASSERT_EQ(flush(), 0);
    EXPECT_FALSE(anchorLogged('I', "processing"));
}

TEST_F(AnchorFlow, PhysicalMetadataIsPreferred) {
    rh::BurstOptions o = smallBurst({0, 0, 2}, 0);
    o.physicalMetadata = true;
    rh::SyntheticBurst burst(o);
    ASSERT_EQ(run(burst), 0);
    for (size_t i = 0; i < 3; ++i) {
        // Frame 0 is blurred and frame 2 has EV 2, which leaves the sharp EV 0 frame 1 as the
        // expected base.
        EXPECT_EQ(golden(burst.frame(i).params.physicalMetadata), 1) << i;
        EXPECT_TRUE(burst.frame(i).params.metadata->isEmpty()) << i;
    }
}

TEST_F(AnchorFlow, IsEnabledFollowsTheTag) {
    // Any non-zero value enables the node, as 7 shows. A missing tag and a 0 both disable it, but
    // only the missing tag logs the warning.
    const std::pair<std::optional<uint8_t>, bool> cases[] = {{std::nullopt, false}, {0, false}, {1, true}, {7, true}};
    for (const auto& [value, expected] : cases) {
        pt::resetObservations();
        vualgo2::VuaParams params;
        params.metadata = pt::makeMetadata();
        if (value) pt::setU8(*params.metadata, "korvan.hdr.anchor.enabled", {*value});
        EXPECT_EQ(plugin->isEnabled(params), expected);
        EXPECT_TRUE(anchorLogged('I', std::string("anchorEnable:") + (expected ? "1" : "0")));
        EXPECT_EQ(anchorLogged('W', "failed get korvan.hdr.anchor.enabled"), !value.has_value());
    }
    vualgo2::VuaParams empty;
    EXPECT_FALSE(plugin->isEnabled(empty));
    vualgo2::VuaParams params;
    params.metadata = pt::makeMetadata();
    // Enabled on purpose, so that the false below cannot be put down to a missing tag.
    pt::setU8(*params.metadata, "korvan.hdr.anchor.enabled", {1});
    EXPECT_FALSE(plugin->needPreProcess(params));  // the node has no pre-process step
}

// ---- CPU boost ----

std::vector<pu::PerfEvent::Kind> kinds() {
    std::vector<pu::PerfEvent::Kind> out;
    for (const auto& e : pu::perfEvents()) out.push_back(e.kind);
    return out;
}

TEST_F(AnchorFlow, BoostCoversEveryRequestOnEveryPath) {
    // One full lock cycle per request, in this order; a second lock or a missing release would
    // change the list.
    const std::vector<pu::PerfEvent::Kind> held = {pu::PerfEvent::Create, pu::PerfEvent::Acquire,
                                                   pu::PerfEvent::Release, pu::PerfEvent::Destroy};
    struct Path {
        const char* name;
        std::function<void()> run;
    };
    rh::SyntheticBurst burst(smallBurst({0, 0}, -1));
    // The order of the paths matters. Library records are not reset between them, so the complete
    // burst makes Init call 0, the empty request makes none, and the failure scripted for
    // occurrence 1 hits the third path.
    const Path paths[] = {
        {"complete burst", [&] { run(burst); }},
        {"no inputs", [&] { vualgo2::ProcessRequestInfoV2 none; plugin->processRequest(&none); }},
        {"failing open", [&] { rh::scriptFailure(rh::Call::Init, 1, 5); run(burst); }},
    };
    for (const Path& p : paths) {
        pu::clearPerfEvents();
        pt::resetObservations();
        p.run();
        EXPECT_EQ(kinds(), held) << p.name;
        // Entry 1 is the Acquire event, which carries the boost duration.
        EXPECT_EQ(pu::perfEvents().at(1).durationMs, 3000u) << p.name;
        EXPECT_EQ(pu::liveLocks(), 0) << p.name;
        auto boost = lines('I', "VuAlgoEngine", "", "PluginPerfLockManager  AcquirePerfLock, boost cpu 3000 ms");
        ASSERT_EQ(boost.size(), 1u) << p.name;
        EXPECT_NE(boost[0].find("common/pluginutils/include/VuaPerfManager:"), std::string::npos);
        EXPECT_EQ(count('I', "VuAlgoEngine", "PluginPerfLockManager  ReleasePerfLock"), 1u) << p.name;
    }
}

TEST_F(AnchorFlow, RequestGoesOnWithoutBoost) {
    pu::clearPerfEvents();
    pu::setCreatePerfLockFails(true);
    rh::SyntheticBurst burst(smallBurst({0, 0, 0}, 1));
    ASSERT_EQ(run(burst), 0);
    pu::setCreatePerfLockFails(false);
    EXPECT_TRUE(pu::perfEvents().empty());
    EXPECT_EQ(count('E', "VuAlgoEngine", "VuaPerfLock create fail"), 1u);
    // Without a lock neither the acquire nor the release line may appear.
    EXPECT_EQ(count('I', "VuAlgoEngine", "PluginPerfLockManager"), 0u);
    EXPECT_NE(golden(burst.tags(0)), 1);
    // Needed beside the check above, which an absent tag would pass as well.
    EXPECT_TRUE(golden(burst.tags(0)).has_value());
}

}  // namespace
