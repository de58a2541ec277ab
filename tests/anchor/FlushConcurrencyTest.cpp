// Flushes from a second thread while requests run: every run must end with the library instance
// closed, every frame with a valid anchor index, and (under ThreadSanitizer) without a race.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <system/camera_metadata.h>

#include "RawHdrAnchorPlugin.h"
#include "rawhdr_burst.h"
#include "rawhdr_testing.h"
#include "test_support.h"

namespace pt = pelta::test;
namespace rh = pelta::rawhdr;

namespace {

rh::BurstOptions tinyBurst(size_t frames) {
    rh::BurstOptions o;
    o.width = 320;  // large enough that a request lasts about as long as the flush delays
    o.height = 240;
    o.evs.assign(frames, 0);
    o.blurredFrame = 0;
    o.blurRadius = 2;
    o.faces = {{8, 8, 32, 32}};
    return o;
}

TEST(FlushConcurrency, FlushWhileRequestsRun) {
    pt::resetObservations();
    rh::reset();
    const int open = rh::openInstances();
    rh::SyntheticBurst complete(tinyBurst(3));
    rh::SyntheticBurst incomplete(tinyBurst(3));
    for (size_t i = 0; i < incomplete.size(); ++i) pt::setI32(*incomplete.tags(i), "korvan.multiframe.inputNum", {4});

    auto plugin = std::make_unique<ArcRawHdrAnchorPlugin>();
    vualgo2::CreateInfo info;
    plugin->initialize(&info, vualgo2::VuaNodeInterface{});

    // How long one complete request takes here (sanitizers slow it down several times): flushes
    // are spread over twice that, so that some land while the burst runs and some after it chose.
    int requestUs = 0;
    {
        vualgo2::ProcessRequestInfoV2 request = complete.request();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(plugin->processRequest(&request), 0);
        requestUs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    const int spreadUs = 2 * std::max(requestUs, 100) + 1;

    std::mt19937 rng(1234);
    int interrupted = 0;  // complete bursts whose selection a flush pre-empted
    int selected = 0;
    const int kRuns = 300;
    for (int run = 0; run < kRuns; ++run) {
        const bool full = run % 2 == 0;
        rh::SyntheticBurst& burst = full ? complete : incomplete;
        for (size_t i = 0; i < burst.size(); ++i) burst.tags(i)->remove(MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX);
        vualgo2::ProcessRequestInfoV2 request = burst.request();
        const size_t selectionsBefore = rh::baseCalls().size();
        // Every tenth run waits well past the request, so the selection outcome always occurs.
        const int delayUs = run % 10 == 0 ? 4 * spreadUs : static_cast<int>(rng() % spreadUs);
        const int flushes = 1 + static_cast<int>(rng() % 3);
        std::atomic<bool> go{false};
        std::thread requester([&] {
            while (!go.load()) std::this_thread::yield();
            EXPECT_EQ(plugin->processRequest(&request), 0);
        });
        std::thread flusher([&] {
            while (!go.load()) std::this_thread::yield();
            for (int f = 0; f < flushes; ++f) {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs / flushes));
                vualgo2::FlushRequestInfo flush;
                EXPECT_EQ(plugin->flushRequest(&flush), 0);
            }
        });
        go.store(true);
        requester.join();
        flusher.join();

        for (size_t i = 0; i < burst.size(); ++i) {
            camera_metadata_entry_t e = burst.tags(i)->find(MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX);
            ASSERT_EQ(e.count, 1u) << "run " << run << " frame " << i;
            ASSERT_GE(e.data.i32[0], 0);
            ASSERT_LT(e.data.i32[0], 3);
            // The fourth frame never comes, so no choice is ever made for this burst: whatever
            // the flushes did, it must not publish the index chosen for the burst before.
            if (!full) {
                ASSERT_EQ(e.data.i32[0], 0) << "run " << run << " frame " << i;
            }
        }
        if (full) {
            (rh::baseCalls().size() > selectionsBefore ? selected : interrupted) += 1;
            // A complete burst closes its instance itself, flushed or not.
            ASSERT_EQ(rh::openInstances(), open) << "run " << run;
            ASSERT_EQ(plugin->state(), EXIT) << "run " << run;
        } else {
            vualgo2::FlushRequestInfo flush;
            plugin->flushRequest(&flush);
            ASSERT_EQ(rh::openInstances(), open) << "run " << run;
            ASSERT_EQ(plugin->state(), EXIT) << "run " << run;
        }
        if (run % 50 == 0) {  // keep the logs and records from growing over the many runs
            pt::resetObservations();
            rh::reset();
        }
    }
    plugin.reset();
    EXPECT_EQ(rh::openInstances(), open);
    // Both outcomes must have happened, or the test did not exercise the race at all.
    std::printf("complete bursts: %d selected, %d pre-empted by a flush\n", selected, interrupted);
    EXPECT_GT(selected, 0);
    EXPECT_GT(interrupted, 0);
}

}  // namespace
