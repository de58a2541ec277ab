// The switches of the engine decide, line by line, where a plugin's log line goes.
#include <gtest/gtest.h>

#include "PluginLog.h"
#include "debug_testing.h"
#include "test_support.h"

#define VU_LOG_TAG "VuAlgoEngine"

namespace {

int gFormatted = 0;
int countedArgument() { return ++gFormatted; }

void emitAll() {
    VU_LOGD("debug line %d", 1);
    VU_LOGI("info line %d", 2);
    VU_LOGW("warning line %d", 3);
    VU_LOGE("error line %d", 4);
}

struct SwitchCase {
    uint32_t level, group, mask;
    std::vector<std::string> android;  // level letters expected in the Android log
    std::vector<std::string> host;     // level letters expected in the host log
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << "level=" << c.level << " group=" << c.group << " mask=" << c.mask;
}

std::vector<std::string> letters(const std::vector<std::string>& lines, size_t at) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(at, 1));
    return out;
}

}  // namespace

class LogSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(LogSwitches, DecideEachDestinationIndependently) {
    const SwitchCase& c = GetParam();
    pelta::test::resetObservations();
    pelta::debug::setSwitches({c.level, c.group, c.mask});
    emitAll();
    EXPECT_EQ(letters(pelta::test::androidLog(), 0), c.android);
    EXPECT_EQ(letters(pelta::test::hostLog(), 0), c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogSwitches,
    ::testing::Values(
        // Group off: nothing anywhere, errors included.
        SwitchCase{3, 0, 1, {}, {}},
        // Group on, no debug mask, level 7: no Android line, but errors reach the host log.
        SwitchCase{7, 2, 0, {}, {"E"}},
        // Level 4 admits info and above to the Android log, not debug.
        SwitchCase{4, 2, 0, {"I", "W", "E"}, {"E"}},
        // Level 3 admits all four; the debug mask copies all four to the host log.
        SwitchCase{3, 2, 1, {"D", "I", "W", "E"}, {"D", "I", "W", "E"}},
        // Another group's bit does not enable this one.
        SwitchCase{3, 1, 1, {}, {}}));

TEST(LogPattern, AndroidLineCarriesGroupFileLineAndFunction) {
    pelta::test::resetObservations();
    VU_LOGI("value=%d", 42);
    const int line = __LINE__ - 1;
    auto lines = pelta::test::androidLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "I VuAlgoEngine: [PLUGIN] tests/frame/logging_test:" + std::to_string(line) +
                            " TestBody()value=42");
    auto host = pelta::test::hostLog();
    ASSERT_EQ(host.size(), 1u);
    EXPECT_NE(host[0].find("tests/frame/logging_test:" + std::to_string(line)), std::string::npos);
    EXPECT_NE(host[0].find("value=42"), std::string::npos);
}

TEST(LogPattern, DisabledLinesFormatNothing) {
    pelta::test::resetObservations();
    pelta::debug::setSwitches({7, 0, 1});
    gFormatted = 0;
    VU_LOGE("%d", countedArgument());
    EXPECT_EQ(gFormatted, 0);
    pelta::debug::setSwitches({3, 2, 0});
    VU_LOGD("%d", countedArgument());  // Android log only
    EXPECT_EQ(gFormatted, 1);
}

TEST(FatalReport, LogsInTheFatalGroupRaisesAnIssueAndStopsBothLoggers) {
    pelta::test::resetObservations();
    VU_REPORT_FATAL_ERROR("VuAlgoEngine");
    auto lines = pelta::test::androidLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("E VuAlgoEngine: [FATAL] ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("() Fatal error occurred and abort() was triggered, check it!"), std::string::npos);
    EXPECT_EQ(pelta::debug::issueReports(),
              std::vector<std::string>{" Fatal error occurred and abort() was triggered, check it!"});
    EXPECT_EQ(pelta::debug::offlineLoggerStops(0), 1);
    EXPECT_EQ(pelta::debug::offlineLoggerStops(1), 1);
}

TEST(FatalReport, FollowsTheFatalGroupSwitch) {
    pelta::test::resetObservations();
    pelta::debug::setSwitches({3, VU_LOG_GROUP_PLUGIN, 1});
    VU_REPORT_FATAL_ERROR("VuAlgoEngine");
    EXPECT_TRUE(pelta::test::androidLog().empty());
    EXPECT_EQ(pelta::debug::issueReports().size(), 1u);  // the report itself is not a log line
}
