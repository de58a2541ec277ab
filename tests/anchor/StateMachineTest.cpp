// The anchor node's state machine entered directly, and its CPU boost lock.
#include <memory>

#include <gtest/gtest.h>

#include "RawHdrAnchorPlugin.h"
#include "VuaPerfManager.h"
#include "anchor_test_util.h"
#include "debug_testing.h"
#include "pluginutils_testing.h"
#include "rawhdr_testing.h"
#include "test_support.h"

using namespace anchor_test;
namespace pt = pelta::test;
namespace rh = pelta::rawhdr;
namespace pu = pelta::pluginutils;

namespace {

// Tests on this fixture place the plugin in a state with setNextState and then step it by calling
// processRequest with a frame index, with no request, buffers or library instance behind it.
class StateMachine : public ::testing::Test {
protected:
    void SetUp() override {
        pt::resetObservations();
        rh::reset();
        plugin = std::make_unique<ArcRawHdrAnchorPlugin>();
        vualgo2::CreateInfo info;
        plugin->initialize(&info, vualgo2::VuaNodeInterface{});
        // A second reset, so that library calls made during initialize are not counted and a test
        // can expect exactly the calls its own steps cause.
        rh::reset();
    }
    std::unique_ptr<ArcRawHdrAnchorPlugin> plugin;
};

TEST(StateNames, TableAndFallback) {
    const char* names[] = {"INVALID",       "PROCESS_INIT",  "PROCESS_PRE",   "PROCESS_BUFFER",
                           "PROCESS_PRE_WAIT", "PROCESS_RUN", "PROCESS_POST_PROCESS", "PROCESS_UINIT",
                           "PROCESS_ERROR", "PROCESS_BUFWAIT", "PROCESS_FLUSH", "PROCESS_EXIT", "EXIT"};
    // The names are looked up by number, 0 to 12, so a state added to or moved within the enum has
    // to be matched in the table.
    for (int i = 0; i < 13; ++i) EXPECT_STREQ(processStateName(i), names[i]);
    // 13 is the first value past the table and -1 lies below it; both must give the fallback and
    // not read outside.
    EXPECT_STREQ(processStateName(13), "ERROR_STATE");
    EXPECT_STREQ(processStateName(-1), "ERROR_STATE");
}

class UnknownState : public StateMachine, public ::testing::WithParamInterface<int> {};

TEST_P(UnknownState, EndsTheRequestThroughError) {
    plugin->setNextState(static_cast<PROCESS_STATE>(GetParam()));
    // A single call runs through ERROR, UINIT and EXIT without waiting for another frame. The
    // argument 4 is the frame index that appears in the log.
    EXPECT_EQ(plugin->processRequest(4), EXIT);
    EXPECT_TRUE(anchorLogged('I', "processing index[4] stat PROCESS_ERROR next PROCESS_UINIT"));
    // PROCESS_INIT never ran, so there is no handle and the close is skipped, which is why no
    // library call is recorded.
    EXPECT_TRUE(anchorLogged('D', "mp_algo_handle = nullptr, bypass ARC_HDR_RAW_Uninit!"));
    EXPECT_TRUE(anchorLogged('I', "processing index[4] stat PROCESS_UINIT next PROCESS_EXIT"));
    EXPECT_TRUE(anchorLogged('I', "processing index[4] stat PROCESS_EXIT next EXIT"));
    // The unknown state itself is not shown, and nothing reached the library.
    EXPECT_EQ(count('I', kAnchorTag, "processing index[4] stat "), 3u);
    EXPECT_EQ(rh::calls().size(), 0u);
}

// 42 and -3 lie outside the enum. The others are named states, but the machine has no step for
// them, so they end the same way.
INSTANTIATE_TEST_SUITE_P(Values, UnknownState, ::testing::Values(42, -3, INVALID, PROCESS_PRE, PROCESS_POST_PROCESS,
                                                                 PROCESS_BUFWAIT));

TEST_F(StateMachine, ExitIsReportedAndKept) {
    plugin->setNextState(EXIT);
    EXPECT_EQ(plugin->processRequest(3), EXIT);
    EXPECT_TRUE(anchorLogged('I', "processing index[3] stat PROCESS_STATE::EXIT"));
    // One line and no more: EXIT is final and the machine does not step on from it.
    EXPECT_EQ(count('I', kAnchorTag, "processing index[3] stat "), 1u);
}

TEST_F(StateMachine, WaitingStateResumesWithTheNextFrame) {
    plugin->setNextState(PROCESS_PRE_WAIT);
    // No library instance: the add is made and refused, but its result only counts at the next
    // step, so the machine waits for the next frame as usual.
    EXPECT_EQ(plugin->processRequest(1), PROCESS_PRE_WAIT);
    EXPECT_TRUE(anchorLogged('I', "processing index[1] stat PROCESS_PRE_WAIT next PROCESS_BUFFER"));
    EXPECT_TRUE(anchorLogged('I', "processing index[1] stat PROCESS_BUFFER next PROCESS_PRE_WAIT"));
    ASSERT_EQ(rh::addCalls().size(), 1u);
    EXPECT_EQ(rh::addCalls()[0].result, ARC_RAW_HDR_ERR_INVALID_PARAM);
    // The next frame finds the failure and ends the request without another add.
    EXPECT_EQ(plugin->processRequest(2), EXIT);
    EXPECT_TRUE(anchorLogged('I', "processing index[2] stat PROCESS_BUFFER next PROCESS_ERROR"));
    EXPECT_EQ(rh::addCalls().size(), 1u);
}

TEST_F(StateMachine, InitializeResetsToInvalid) {
    plugin->setNextState(PROCESS_PRE_WAIT);
    vualgo2::CreateInfo info;
    // Initializing a plugin that is already in use drops its waiting state.
    plugin->initialize(&info, vualgo2::VuaNodeInterface{});
    EXPECT_EQ(plugin->state(), INVALID);
    vualgo2::FlushRequestInfo flush;
    // With no request under way a flush succeeds and leaves the state alone.
    EXPECT_EQ(plugin->flushRequest(&flush), 0);
    EXPECT_EQ(plugin->state(), INVALID);
}

// ---- CPU boost lock ----

TEST(BoostLock, AlgorithmKindUsesTheTunedAcquire) {
    pt::resetObservations();
    {
        vualgo2::PluginPerfLockManager boost(1500, vualgo2::PERF_LOCK_ALGO_HDR);
        // Index 1 is the acquire. Release and destroy, at 2 and 3, follow when boost goes out of
        // scope, in that order.
        ASSERT_EQ(pu::perfEvents().size(), 2u);
        EXPECT_EQ(pu::perfEvents()[1].kind, pu::PerfEvent::AcquireForAlgo);
        EXPECT_EQ(pu::perfEvents()[1].durationMs, 1500u);
        EXPECT_EQ(pu::perfEvents()[1].algo, vualgo2::PERF_LOCK_ALGO_HDR);
        EXPECT_EQ(pu::liveLocks(), 1);
    }
    EXPECT_EQ(pu::liveLocks(), 0);
    EXPECT_EQ(count('I', "VuAlgoEngine", "PluginPerfLockManager  VuAcquirePerfLock for Algo, boost cpu 1500 ms"), 1u);
    EXPECT_EQ(count('I', "VuAlgoEngine", "PluginPerfLockManager  ReleasePerfLock"), 1u);
    ASSERT_EQ(pu::perfEvents().size(), 4u);
    EXPECT_EQ(pu::perfEvents()[2].kind, pu::PerfEvent::Release);
    EXPECT_EQ(pu::perfEvents()[3].kind, pu::PerfEvent::Destroy);
}

TEST(BoostLock, LogsInTheBoostGroupOnly) {
    pt::resetObservations();
    // The acquire and release messages belong to the perf log group, so with another group
    // selected the lock still works but says nothing.
    pelta::debug::setSwitches({3, VU_LOG_GROUP_PLUGIN, 1});
    { vualgo2::PluginPerfLockManager boost(3000, vualgo2::PERF_LOCK_ALGO_NONE); }
    EXPECT_EQ(count('I', "VuAlgoEngine", "PluginPerfLockManager"), 0u);
    pelta::debug::setSwitches({3, VU_LOG_GROUP_PERF, 1});
    { vualgo2::PluginPerfLockManager boost(3000, vualgo2::PERF_LOCK_ALGO_NONE); }
    EXPECT_EQ(count('I', "VuAlgoEngine", "PluginPerfLockManager  AcquirePerfLock, boost cpu 3000 ms"), 1u);
    pu::setCreatePerfLockFails(true);
    // Drops the lines and events of the two locks above, so the counts below cover the failed one
    // alone. The failure is then set again, so it holds whether or not the reset clears it.
    pt::resetObservations();
    pu::setCreatePerfLockFails(true);
    { vualgo2::PluginPerfLockManager boost(3000, vualgo2::PERF_LOCK_ALGO_NONE); }
    pu::setCreatePerfLockFails(false);
    EXPECT_EQ(count('E', "VuAlgoEngine", "VuaPerfLock create fail"), 1u);
    // The error is the single line logged: after a failed create the destructor has nothing to
    // release and stays silent.
    EXPECT_EQ(pt::androidLog().size(), 1u);
    EXPECT_TRUE(pu::perfEvents().empty());
}

}  // namespace
