// A plugin that dies must not take pelta-host with it: small libraries built for this test crash,
// abort or call exit() at load, in initialize or in processRequest; pelta-host names the signal
// and the call, shows the plugin's last log lines, exits 4 and leaves no folder behind.
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "host_process.h"

namespace pelta::test {
namespace {

namespace fs = std::filesystem;

// A buffers capture of one small YUV input for the library at `library`.
std::string captureFor(const std::string& library) {
    nlohmann::json capture = {
        {"library", library},
        {"createInfo", {{"initSize", {64, 48}}}},
        {"request",
         {{"form", "buffers"},
          {"inputs", {{"0", {{{"format", 35}, {"width", 64}, {"height", 48}}}}}},
          {"outputs", {{"0", {{{"format", 35}, {"width", 64}, {"height", 48}}}}}}}}};
    return capture.dump(2);
}

struct CrashCase {
    const char* name;
    const char* library;       // file name in PELTA_CRASH_PLUGIN_DIR
    const char* report;        // the first line pelta-host prints
    const char* lastLogLine;   // what the plugin logged last, shown after it
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class PluginCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(PluginCrash, HostReportsTheSignalAndCallExitsFourAndLeavesNoFolder) {
    const CrashCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "capture.json", captureFor(std::string(PELTA_CRASH_PLUGIN_DIR) + "/" + c.library));
    const HostRun run = runHost({"-q", "run", "capture.json", "--out", "res"}, dir.path());

    EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
    // pelta-host's own report; an emulator may say something of its own about the dead process
    // before it (qemu reports a guest's fatal signal), so the report is looked for, not assumed first.
    const size_t reportAt = run.err.find("pelta-host: ");
    ASSERT_NE(reportAt, std::string::npos) << run.err;
    const std::string firstLine = run.err.substr(reportAt, run.err.find('\n', reportAt) - reportAt);
    // exit() under LeakSanitizer ends with the sanitizer's code: only the way and the call count.
    if (std::string(c.report).find("exit(") != std::string::npos) {
        EXPECT_EQ(firstLine.rfind("pelta-host: plugin crashed: exit(", 0), 0u) << run.err;
        EXPECT_NE(firstLine.find(") in processRequest"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(firstLine, std::string("pelta-host: ") + c.report) << run.err;
    }
    EXPECT_NE(run.err.find(c.lastLogLine), std::string::npos) << run.err;
    // Nothing behind: neither the result folder nor its temporary sibling (a core file an
    // emulator may write is not pelta-host's).
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(entry.is_directory()) << "left behind: " << entry.path();
        EXPECT_NE(entry.path().filename().string().rfind("res", 0), 0u) << "left behind: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PluginCrash,
    ::testing::Values(
        CrashCase{"SegvInProcessRequest", "libcrash_segv_process.so", "plugin crashed: SIGSEGV in processRequest",
                  "E CrashingPlugin: about to die in processRequest"},
        CrashCase{"AbortInInitialize", "libcrash_abort_initialize.so", "plugin crashed: SIGABRT in initialize",
                  "E CrashingPlugin: about to die in initialize"},
        CrashCase{"ExitInProcessRequest", "libcrash_exit_process.so", "plugin crashed: exit(3) in processRequest",
                  "E CrashingPlugin: about to die in processRequest"},
        CrashCase{"SegvInPeltaconnect", "libcrash_segv_connect.so", "plugin crashed: SIGSEGV in peltaconnect",
                  "E CrashingPlugin: about to die in peltaconnect"}),
    [](const auto& info) { return std::string(info.param.name); });

// A sound plugin in its own process all the same: status, log and the whole call sequence come
// back to pelta-host and into result.json.
TEST(PluginCrashNeighbour, ANormalRunStillWritesItsResults) {
    TempDir dir;
    writeFile(dir / "capture.json", captureFor("com.korvan.plugin.idle"));
    const HostRun run = runHost({"-q", "run", "capture.json", "--out", "res"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json result = nlohmann::json::parse(readFile(dir / "res/result.json"));
    EXPECT_EQ(result["status"], 0);
    EXPECT_FALSE(result["log"].empty());
    ASSERT_FALSE(result["calls"].empty());
    EXPECT_EQ(result["calls"].back()["call"], "delete");
}

// `plugins` loads each library in a process of its own: one that dies while it is connected is
// one entry naming the signal, one that never returns from loading is stopped after --timeout
// and is one entry, and the others are still listed.
TEST(PluginCrashListing, ALibraryDyingOrHangingAtLoadIsOneEntry) {
    TempDir dir;
    const auto started = std::chrono::steady_clock::now();
    const HostRun run = runHost({"plugins", "--dir", PELTA_CRASH_PLUGIN_DIR, "--timeout", "3"}, dir.path());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nlibcrash_segv_connect.so\n  error: died while loading: signal 11 "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nlibcrash_hang_connect.so\n  error: did not finish loading within 3 s (stopped)\n"),
              std::string::npos)
        << run.out;
    EXPECT_GE(seconds, 3.0);
    for (const char* file : {"libcrash_segv_process.so", "libcrash_abort_initialize.so", "libcrash_exit_process.so"})
        EXPECT_NE(run.out.find(std::string("\n") + file + "\n  name: CrashingPlugin\n"), std::string::npos)
            << file << ":\n" << run.out;
    // Not one of pelta-host's plugins: nothing is known about what it reads.
    EXPECT_NE(run.out.find("  reads: unknown"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace pelta::test
