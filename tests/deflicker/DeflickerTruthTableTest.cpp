// Deflicker requests on bursts whose every frame's banding-free truth is known, one table of burst
// layouts: frames clean and banded in every arrangement the neighbours of a job can take, banding
// in phase and out of phase, scenes whose own rows vary sharply (clipped lamps, a bright horizon)
// and both flicker frequencies. For each layout and frame it checks against the truth that banded
// frames come out clean, clean frames stay as they were, no row moves where the truth has none, and
// that the scores, the success flag and the anchor agree with what happened to the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "DeflickerTestHelpers.h"

namespace {

using namespace deflicker_test;
using pelta::deflicker::BandedBurstSpec;
using pelta::deflicker::BurstScene;

constexpr double kPi = 3.14159265358979323846;
// Rows per banding period at a row time of 50 us: light at 100 Hz flickers at 200 Hz (100 rows),
// light at 120 Hz at 240 Hz (83.3 rows).
constexpr double k100HzRows = 100.0;
constexpr double k120HzRows = 100.0 / 1.2;

struct TruthLayout {
    const char* name;
    std::vector<double> exposureMs;
    std::vector<double> amplitude;  // banding each frame was captured with; 0: clean
    std::vector<double> phase;      // radians, per frame
    std::vector<int> eligible;
    BurstScene scene;
    double periodRows;
    uint32_t mainFreq;
};

const std::vector<TruthLayout>& layouts() {
    static const std::vector<TruthLayout> table = {
        {"AllEligibleMixedPhases", {2.5, 2.5, 2.5}, {0.2, 0.25, 0.2}, {0.0, 1.9, 4.1}, {0, 1, 2},
         BurstScene::Textured, k100HzRows, 100},
        {"FirstCleanRestBanded", {2.5, 2.5, 2.5}, {0.0, 0.2, 0.25}, {0.0, 1.0, 2.5}, {0, 1, 2}, BurstScene::Textured,
         k100HzRows, 100},
        {"FirstBandedSecondClean", {2.5, 2.5, 2.5}, {0.25, 0.0, 0.2}, {0.3, 0.0, 2.0}, {0, 1, 2},
         BurstScene::Textured, k100HzRows, 100},
        {"Alternating", {10, 2.5, 10, 2.5}, {0.0, 0.25, 0.0, 0.2}, {0.0, 0.7, 0.0, 2.1}, {1, 3},
         BurstScene::Textured, k100HzRows, 100},
        {"InPhase", {2.5, 2.5, 2.5}, {0.2, 0.2, 0.2}, {0.5, 0.5, 0.5}, {0, 1, 2}, BurstScene::Textured, k100HzRows,
         100},
        {"OutOfPhase", {2.5, 2.5, 2.5}, {0.2, 0.2, 0.2}, {0.0, kPi, 0.0}, {0, 1, 2}, BurstScene::Textured,
         k100HzRows, 100},
        {"ClippedHighlights", {2.5, 2.5, 2.5}, {0.2, 0.2, 0.2}, {0.0, 2.0, 4.0}, {0, 1, 2},
         BurstScene::ClippedHighlights, k100HzRows, 100},
        {"BrightHorizon", {2.5, 2.5, 2.5}, {0.0, 0.2, 0.25}, {0.0, 1.2, 3.3}, {0, 1, 2}, BurstScene::BrightHorizon,
         k100HzRows, 100},
        {"Flicker100Hz", {10, 2.5, 2.5}, {0.0, 0.2, 0.3}, {0.0, 0.8, 2.6}, {1, 2}, BurstScene::Textured, k100HzRows,
         100},
        {"Flicker120Hz", {10, 2.5, 2.5}, {0.0, 0.2, 0.3}, {0.0, 0.8, 2.6}, {1, 2}, BurstScene::Textured, k120HzRows,
         120},
    };
    return table;
}

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kBlack = 64;   // camera 1's tuning: 10-bit samples above 64
constexpr int kWhite = 1023;
// A clean frame may move by this much against its truth, a row by kRowNoise: well below visible
// banding, far above rounding.
constexpr double kCleanNoise = 0.005;
constexpr double kRowNoise = 0.01;
// A corrected frame's worst row against the truth: a tenth of 0.2 banding, noise included.
constexpr double kCorrectedWorstRow = 0.02;

TEST(DeflickerTruthTable, EveryLayoutEndsAsItsTruthWithScoresAndAnchorToMatch) {
    std::string table =
        "layout                 frame  banding before -> after  worst row  changed  score   isSuccess anchor\n";
    for (const TruthLayout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        resetAll();
        BandedBurstSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.exposureMs = layout.exposureMs;
        spec.amplitude = layout.amplitude;
        spec.phase = layout.phase;
        spec.periodRows = layout.periodRows;
        spec.brightness = 0.6;  // banded peaks stay below white outside the lamps
        spec.scene = layout.scene;
        spec.blackLevel = kBlack;
        spec.whiteLevel = kWhite;

        ResultCatcher catcher;
        auto plugin = makePlugin(1, 0, catcher.node());
        Burst burst = makeBurst(layout.exposureMs.size(), kWidth, kHeight);
        const std::vector<std::vector<uint8_t>> truth = fillFromSynthetic(burst, spec);
        std::vector<char> isEligible(burst.size(), 0);
        for (int e : layout.eligible) isEligible[e] = 1;
        for (size_t i = 0; i < burst.size(); ++i) {
            setExposure(burst.physical(i), static_cast<int64_t>(layout.exposureMs[i] * 1e6));
            setFlicker(burst.metadata(i), 4000, layout.mainFreq);
            setMotionByte(burst.metadata(i), isEligible[i] ? 40 : 3);
        }
        std::vector<std::vector<uint8_t>> before;
        for (size_t i = 0; i < burst.size(); ++i) before.push_back(burst.copyOf(i));

        ASSERT_EQ(plugin->processRequest(&burst.request), 0);

        const size_t stride = burst.frame(0).stride;
        auto compare = [&](const std::vector<uint8_t>& frame, size_t i) {
            return pelta::deflicker::compareWithTruth(frame.data(), truth[i].data(), kWidth, kHeight, stride, kBlack,
                                                      kWhite);
        };
        std::vector<double> score(burst.size(), 4000.0);
        for (const auto& call : pelta::deflicker::calls())
            for (size_t i = 0; i < burst.size(); ++i)
                if (call.target == burst.plane(i)) score[i] = call.score;
        const int32_t anchorInfo = anchorInfoOf(burst.metadata(0));
        ASSERT_GE(anchorInfo, 0);
        const int anchor = anchorInfo & 0xFF;
        const bool isSuccess = (anchorInfo & 0x100) != 0;
        ASSERT_EQ(catcher.results.size(), 1u);
        EXPECT_NE(catcher.results[0].exifInfo.find(std::string(" isSuccess:") + (isSuccess ? "1" : "0") + "} "),
                  std::string::npos);

        std::vector<double> after(burst.size());
        std::vector<char> changed(burst.size());
        for (size_t i = 0; i < burst.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto was = compare(before[i], i);
            const auto now = compare(burst.copyOf(i), i);
            after[i] = now.banding;
            changed[i] = burst.copyOf(i) != before[i];
            char line[160];
            std::snprintf(line, sizeof(line), "%-22s %5zu  %6.4f -> %6.4f   %6.4f     %-7s  %-7s %-9d %d\n",
                          i == 0 ? layout.name : "", i, was.banding, now.banding, now.worstRow,
                          changed[i] ? "yes" : "no",
                          isEligible[i] ? std::to_string(static_cast<int>(score[i] + 0.5)).c_str() : "-",
                          isSuccess ? 1 : 0, anchor);
            table += line;
            ASSERT_GT(now.rows, kHeight / 2) << "too few usable rows to judge";

            if (!isEligible[i]) {
                EXPECT_FALSE(changed[i]) << "not eligible, must stay as it was";
                continue;
            }
            EXPECT_LT(score[i], 4000.0) << "an eligible frame with usable signal is processed";
            if (layout.amplitude[i] > 0.0) {
                EXPECT_GT(was.banding, 0.8 * layout.amplitude[i]);
                EXPECT_LE(now.banding, was.banding / 10.0) << "banding " << was.banding << " -> " << now.banding;
                EXPECT_LE(now.worstRow, kCorrectedWorstRow);
            } else {
                EXPECT_LE(now.banding, kCleanNoise) << "a clean frame stays clean";
                EXPECT_LE(now.worstRow, kRowNoise) << "no row of a clean frame moves";
            }
        }
        // The score says how much banding was found and removed: every frame that was changed
        // scores worse than every eligible frame that was left as it was.
        for (size_t a = 0; a < burst.size(); ++a)
            for (size_t b = 0; b < burst.size(); ++b)
                if (isEligible[a] && isEligible[b] && changed[a] && !changed[b]) {
                    EXPECT_GT(score[a], score[b]) << "changed frame " << a << " against unchanged frame " << b;
                }
        // Success means the banding was dealt with: no request leaves a banded frame as it was and
        // reports success.
        EXPECT_TRUE(isSuccess);
        for (size_t i = 0; i < burst.size(); ++i)
            if (isEligible[i] && layout.amplitude[i] > 0.0) {
                EXPECT_TRUE(changed[i]) << "frame " << i << " carried banding";
            }
        // The anchor is a frame the truth would choose: none is clearly cleaner after the request.
        const double cleanest = *std::min_element(after.begin(), after.end());
        EXPECT_LE(after[anchor], cleanest + kCleanNoise) << "anchor " << anchor;
        if (std::string(layout.name) == "FirstCleanRestBanded") {
            EXPECT_EQ(anchor, 0) << "the one clean frame";
        }
    }
    std::cout << table;
    RecordProperty("table", table);
}

}  // namespace
