// EVs of an imported burst: whole stops from the exposure most frames share.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "import/BurstExposure.h"

namespace pelta::host::import {
namespace {

struct Shot {
    int64_t exposureNs;
    int32_t iso;
};

struct EvCase {
    const char* name;
    std::vector<Shot> shots;
    std::vector<int> evs;
};

void PrintTo(const EvCase& c, std::ostream* os) { *os << c.name; }

class BurstEvs : public ::testing::TestWithParam<EvCase> {};

TEST_P(BurstEvs, StopsFromTheMostCommonExposure) {
    std::vector<RawFrame> frames;
    for (const Shot& s : GetParam().shots) {
        RawFrame f;
        f.exposureNs = s.exposureNs;
        f.iso = s.iso;
        frames.push_back(f);
    }
    EXPECT_EQ(burstEvs(frames), GetParam().evs);
}

constexpr int64_t kMs = 1000000;

INSTANTIATE_TEST_SUITE_P(
    Bursts, BurstEvs,
    ::testing::Values(
        // A bracket around the exposure most frames share, which need not be the first frame's.
        EvCase{"Bracket", {{10 * kMs, 100}, {5 * kMs, 50}, {10 * kMs, 100}, {40 * kMs, 100}, {10 * kMs, 100}},
               {0, -2, 0, 2, 0}},
        EvCase{"MajorityAfterFirst", {{40 * kMs, 100}, {10 * kMs, 100}, {10 * kMs, 100}}, {2, 0, 0}},
        // Time and gain trade against each other: 1/100 s at ISO 400 collects what 1/25 s at 100 does.
        EvCase{"IsoCounts", {{10 * kMs, 400}, {40 * kMs, 100}, {10 * kMs, 100}}, {0, 0, -2}},
        // Every exposure different: the first frame is the reference.
        EvCase{"AllDifferent", {{10 * kMs, 100}, {2500000, 100}, {20 * kMs, 100}}, {0, -2, 1}},
        // A tie between two exposures goes to the one the earlier frame has.
        EvCase{"TieToEarliest", {{20 * kMs, 100}, {10 * kMs, 100}, {10 * kMs, 100}, {20 * kMs, 100}},
               {0, -1, -1, 0}},
        // Steps round to the nearest whole stop (1/3 stop under, 2/3 stop over).
        EvCase{"Rounding", {{10 * kMs, 100}, {7937005, 100}, {15874011, 100}}, {0, 0, 1}},
        // A frame without exposure time neither votes nor gets a step.
        EvCase{"UnknownExposure", {{0, 100}, {10 * kMs, 100}, {2500000, 100}, {10 * kMs, 100}}, {0, 0, -2, 0}},
        EvCase{"NothingKnown", {{0, 0}, {0, 0}}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelta::host::import
