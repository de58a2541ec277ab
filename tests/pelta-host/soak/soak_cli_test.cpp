// `pelta-host soak` as CI runs it: the short form over every built plugin passes and its table
// shows every resource back where it started; a leak made on purpose fails the run and is named.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host_process.h"

namespace pelta::test {
namespace {

// Columns of the table row of `plugin` (cells separated by two or more spaces), or nothing.
std::vector<std::string> tableRow(const std::string& out, const std::string& plugin) {
    return findTableRow(out, [&](const std::vector<std::string>& cells) {
        return !cells.empty() && cells[0] == plugin && cells.size() >= 2 && cells[1] != "requests";
    });
}

enum Column { kPlugin, kRequests, kObjects, kFlushes, kFailures, kTime, kHeap, kHeapChange, kRss, kFds, kThreads, kResult };

// "a -> b" as two numbers (units after the numbers are ignored).
std::pair<long long, long long> beforeAfter(const std::string& cell) {
    long long a = -1, b = -1;
    const size_t arrow = cell.find("->");
    if (arrow != std::string::npos) {
        a = std::stoll(cell.substr(0, arrow));
        b = std::stoll(cell.substr(arrow + 2));
    }
    return {a, b};
}

TEST(PeltaHostSoak, ShortFormGivesEverythingBack) {
    TempDir dir;
    const std::string requests = std::to_string(PELTA_SOAK_REQUESTS);
    HostRun run = runHost({"soak", "--requests", requests, "--seed", "11"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(withoutProgress(run.err), "");
    EXPECT_NE(run.out.find("\nsoak passed\n"), std::string::npos) << run.out;
    // Progress within each plugin goes to standard error, ending at the whole count.
    EXPECT_NE(run.err.find("  .. soak idle: " + requests + "/" + requests + " requests\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("  .. "), std::string::npos) << "progress on standard output:\n" << run.out;
    int ran = 0;
    for (const char* plugin : {"idle", "gainmap", "deflicker", "rawhdr-anchor"}) {
        const std::vector<std::string> row = tableRow(run.out, plugin);
        ASSERT_FALSE(row.empty()) << plugin << "\n" << run.out;
        if (row.back() == "skipped (not built)") continue;
        ++ran;
        ASSERT_EQ(row.size(), 12u) << plugin << "\n" << run.out;
        EXPECT_EQ(row[kRequests].substr(0, requests.size() + 2), requests + " (") << plugin;
        EXPECT_GE(std::stoi(row[kObjects]), 2) << plugin;
        EXPECT_EQ(row[kFailures], "0") << plugin;
        const auto fds = beforeAfter(row[kFds]);
        const auto threads = beforeAfter(row[kThreads]);
        EXPECT_GE(fds.first, 3) << plugin;
        EXPECT_EQ(fds.first, fds.second) << plugin;
        EXPECT_GE(threads.first, 1) << plugin;
        EXPECT_EQ(threads.first, threads.second) << plugin;
        EXPECT_LE(std::stoll(row[kHeapChange]), 64 * 1024) << plugin;
        EXPECT_EQ(row[kResult], "ok") << plugin;
        int flushes = -1, during = -1;
        ASSERT_EQ(std::sscanf(row[kFlushes].c_str(), "%d (%d during)", &flushes, &during), 2) << row[kFlushes];
        if (std::string(plugin) == "rawhdr-anchor") {
            // Flushes from another thread, some of them while the request ran.
            EXPECT_GT(during, 0) << row[kFlushes];
            EXPECT_GE(flushes, during);
        } else {
            EXPECT_EQ(flushes, 0) << plugin;
        }
    }
    EXPECT_GE(ran, 2);  // at least the idle and gain-map plugins are always built with pelta-host
    // Nothing left behind in the working folder (dumps go to a temporary folder, removed).
    std::string entries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(".host-", 0) != 0) entries += e.path().filename().string() + " ";
    EXPECT_EQ(entries, "");
}

struct LeakCase {
    const char* kind;
    const char* problem;  // the line naming what did not come back
};

void PrintTo(const LeakCase& c, std::ostream* os) { *os << c.kind; }

class PeltaHostSoakLeak : public ::testing::TestWithParam<LeakCase> {};

TEST_P(PeltaHostSoakLeak, IsCaughtAndNamed) {
    TempDir dir;
    HostRun run = runHost({"soak", "--plugin", "idle", "--requests", "6", "--warmup", "3", "--leak-for-test",
                           GetParam().kind},
                          dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::vector<std::string> row = tableRow(run.out, "idle");
    ASSERT_EQ(row.size(), 12u) << run.out;
    EXPECT_EQ(row[kFailures], "0");  // the plugin did nothing wrong; the resources did not come back
    EXPECT_EQ(row[kResult], "FAIL");
    EXPECT_NE(run.out.find(std::string("\nidle: ") + GetParam().problem), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nsoak FAILED\n"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PeltaHostSoakLeak,
                         ::testing::Values(LeakCase{"heap", "heap grew by 10"}, LeakCase{"fd", "open file descriptors "},
                                           LeakCase{"thread", "threads "}),
                         [](const ::testing::TestParamInfo<LeakCase>& info) { return std::string(info.param.kind); });

// The same seed gives the same run: the same plugin objects, the same requests.
TEST(PeltaHostSoak, SeedMakesARunRepeatable) {
    TempDir dir;
    auto objects = [&](const char* seed) {
        HostRun run = runHost({"soak", "--plugin", "idle", "--requests", "30", "--warmup", "2", "--seed", seed,
                               "--max-object-requests", "9"},
                              dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::vector<std::string> row = tableRow(run.out, "idle");
        return row.size() == 12u ? row[kObjects] : std::string("no row");
    };
    const std::string first = objects("5");
    EXPECT_EQ(objects("5"), first);
    EXPECT_NE(first, "no row");
}

TEST(PeltaHostSoak, UnknownPluginIsOneLineError) {
    TempDir dir;
    HostRun run = runHost({"soak", "--plugin", "nothere"}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    const std::string start = "pelta-host: --plugin: unknown plugin \"nothere\" (known: idle, gainmap";
    EXPECT_EQ(run.err.compare(0, start.size(), start), 0) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace pelta::test
