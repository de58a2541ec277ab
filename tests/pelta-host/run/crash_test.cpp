// A plugin that dies must not take pelta-host with it: small libraries built for this test crash,
// abort or call exit() at load, in initialize or in processRequest; pelta-host names the signal
// and the call, shows the plugin's last log lines, exits 4 and leaves no folder behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <vector>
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

// `info` loads the library in a process of its own, as `run` does: a library that dies while it
// is connected is reported as a crash (exit 4, not the signal's own exit status), one that never
// returns is stopped after --timeout and is reported the same way.
TEST(PluginCrashInfo, ALibraryDyingOrHangingAtLoadIsACrashReport) {
    TempDir dir;
    const HostRun died = runHost({"info", std::string(PELTA_CRASH_PLUGIN_DIR) + "/libcrash_segv_connect.so"},
                                 dir.path());
    EXPECT_TRUE(died.exitedNormally) << died.err;
    EXPECT_EQ(died.exitCode, 4) << died.err;
    EXPECT_NE(died.err.find("pelta-host: plugin crashed: SIGSEGV in peltaconnect\n"), std::string::npos) << died.err;
    EXPECT_NE(died.err.find("E CrashingPlugin: about to die in peltaconnect"), std::string::npos) << died.err;

    const auto started = std::chrono::steady_clock::now();
    const HostRun hung = runHost(
        {"info", std::string(PELTA_CRASH_PLUGIN_DIR) + "/libcrash_hang_connect.so", "--timeout", "2"}, dir.path());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(hung.exitCode, 4) << hung.err;
    EXPECT_NE(hung.err.find("pelta-host: plugin hung: did not finish loading within 2 s in peltaconnect; stopped"),
              std::string::npos)
        << hung.err;
    EXPECT_GE(seconds, 2.0);

    const HostRun sound = runHost({"info", std::string(PELTA_CRASH_PLUGIN_DIR) + "/libcrash_segv_process.so"},
                                  dir.path());
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_NE(sound.out.find("name:    CrashingPlugin\n"), std::string::npos) << sound.out;
}

struct InterruptCase {
    const char* name;
    int signal;
    int exitCode;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class RunInterrupted : public ::testing::TestWithParam<InterruptCase> {};

// SIGINT or SIGTERM while the plugin runs (this one never returns from processRequest): the
// plugin's process is stopped, the temporary result folder and the folders the run made above it
// go, and pelta-host exits with 128 + the signal.
TEST_P(RunInterrupted, StopsThePluginAndRemovesWhatTheRunMade) {
    const InterruptCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "capture.json", captureFor(std::string(PELTA_CRASH_PLUGIN_DIR) + "/libcrash_hang_process.so"));
    RunningHost host({"-q", "run", "capture.json", "--out", "made/by/run/res"}, dir.path());

    // Wait until the plugin's process has made the temporary folder, so the plugin is running.
    auto tempFolderThere = [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir / "made/by/run", ec))
            if (entry.path().filename().string().rfind("res.tmp-", 0) == 0) return true;
        return false;
    };
    std::vector<int> plugin;
    // Whatever the outcome, no plugin process of this test outlives it.
    struct StopLeftovers {
        const std::vector<int>& pids;
        ~StopLeftovers() {
            for (int pid : pids)
                if (processAlive(pid)) ::kill(pid, SIGKILL);
        }
    } stopLeftovers{plugin};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while ((plugin.empty() || !tempFolderThere()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        plugin = childrenOf(host.pid());
    }
    ASSERT_EQ(plugin.size(), 1u) << "the plugin's process did not start";
    ASSERT_TRUE(tempFolderThere());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into processRequest

    ASSERT_EQ(::kill(host.pid(), c.signal), 0);
    const HostRun run = host.wait();
    EXPECT_TRUE(run.exitedNormally) << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find("pelta-host: interrupted by "), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "made")) << "left behind: the folders the run made";
    EXPECT_FALSE(processAlive(plugin[0])) << "the plugin's process " << plugin[0] << " lives on";
    EXPECT_TRUE(fs::exists(dir / "capture.json"));
}

INSTANTIATE_TEST_SUITE_P(Signals, RunInterrupted,
                         ::testing::Values(InterruptCase{"Sigterm", SIGTERM, 143}, InterruptCase{"Sigint", SIGINT, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture names code that runs. In a corpus only the plugins beside pelta-host run unless
// --allow-library-paths is given; a plugin named by name is run either way.
TEST(CorpusLibraryPaths, OnlyPluginsBesidePeltaHostUnlessAllowed) {
    TempDir dir;
    fs::create_directories(dir / "corpus/foreign");
    fs::create_directories(dir / "corpus/own");
    writeFile(dir / "corpus/foreign/capture.json",
              captureFor(std::string(PELTA_CRASH_PLUGIN_DIR) + "/libcrash_segv_process.so"));
    writeFile(dir / "corpus/own/capture.json", captureFor("com.korvan.plugin.idle"));

    const HostRun refused = runHost({"-q", "run", "corpus", "--out", "results"}, dir.path());
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    EXPECT_NE(refused.out.find("libcrash_segv_process.so is not beside pelta-host, and a capture's library is code "
                               "that runs; give --allow-library-paths"),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(fs::exists(dir / "results/foreign"));
    EXPECT_TRUE(fs::exists(dir / "results/own/result.json"));

    // Allowed: the library runs (and crashes, as it is made to).
    const HostRun allowed = runHost({"-q", "run", "corpus", "--out", "again", "--allow-library-paths"}, dir.path());
    EXPECT_EQ(allowed.exitCode, 4) << allowed.out << allowed.err;
    EXPECT_NE(allowed.out.find("plugin crashed: SIGSEGV in processRequest"), std::string::npos) << allowed.out;
}

}  // namespace
}  // namespace pelta::test
