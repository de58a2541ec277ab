// A corpus run stopped half-way keeps what finished and nothing half-written; the next run
// sweeps what a dead run left and, with --resume, runs only what is missing or changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_fixtures.h"

namespace pelta::test {
namespace {

std::vector<std::string> summaryNames(const json& summary) {
    std::vector<std::string> names;
    for (const json& entry : summary["captures"]) names.push_back(entry["name"].get<std::string>());
    return names;
}

std::vector<std::string> temporaryFolders(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The host part of pelta-host's temporary folder names.
std::string hostTag() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    std::string tag;
    for (const char* c = name; *c != '\0' && tag.size() < 64; ++c)
        tag += std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '_' ? *c : '_';
    return tag;
}

// A process id that is certainly not running: a child that has ended and been reaped.
int deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

void writeIdle(const TempDir& dir, const std::string& name, int seed) {
    fs::create_directories(dir / ("corpus/" + name));
    writeFile(dir / ("corpus/" + name + "/capture.json"), idleCapture().dump(2));
    replaceFile(dir / ("corpus/" + name + "/sdr.yuv"), patternBytes(kYuvBytes, seed));
}

// A capture whose plugin never returns from its request.
void writeHanging(const TempDir& dir, const std::string& name) {
    fs::create_directories(dir / ("corpus/" + name));
    json hang = idleCapture();
    hang["library"] = std::string(PELTA_CRASH_PLUGIN_DIR) + "/libcrash_hang_process.so";
    hang.erase("enable");
    writeFile(dir / ("corpus/" + name + "/capture.json"), hang.dump(2));
    writeFile(dir / ("corpus/" + name + "/sdr.yuv"), patternBytes(kYuvBytes, 3));
}

// Whatever the outcome, no process of the test's runs outlives it.
struct StopLeftovers {
    const std::vector<int>& pids;
    ~StopLeftovers() {
        for (int pid : pids)
            if (processAlive(pid)) ::kill(pid, SIGKILL);
    }
};

// Waits until the run's worker and the plugin's process below it are there, with one temporary
// folder in `out`, named after `key`: the plugin of that capture is running. Fills `processes`.
void waitForPluginOf(const RunningHost& host, const std::string& out, const std::string& key,
                     std::vector<int>& processes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        processes.clear();
        for (int worker : childrenOf(host.pid())) {
            processes.push_back(worker);
            for (int plugin : childrenOf(worker)) processes.push_back(plugin);
        }
        const std::vector<std::string> temporary = temporaryFolders(out);
        if (processes.size() == 2 && temporary.size() == 1 && temporary[0].rfind(key + ".tmp-", 0) == 0) break;
    }
}

struct StopCase {
    const char* name;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CorpusStopped : public ::testing::TestWithParam<StopCase> {};

TEST_P(CorpusStopped, KeepsWhatFinishedAndResumeRunsOnlyTheRest) {
    TempDir dir;
    writeIdle(dir, "a", 1);
    writeIdle(dir, "b", 2);
    writeHanging(dir, "c");
    writeIdle(dir, "d", 4);  // never reached: the run stops in c

    RunningHost host({"-q", "run", "corpus", "--out", "out", "--allow-library-paths"}, dir.path());
    std::vector<int> processes;  // the worker and the plugin's process below it
    const StopLeftovers stopLeftovers{processes};
    waitForPluginOf(host, dir / "out", "c", processes);
    ASSERT_EQ(processes.size(), 2u) << "c's plugin process did not start";
    ASSERT_EQ(temporaryFolders(dir / "out").size(), 1u);
    EXPECT_EQ(temporaryFolders(dir / "out")[0].rfind("c.tmp-", 0), 0u) << temporaryFolders(dir / "out")[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into processRequest
    // Marked before anything ran: a run killed outright leaves a folder later runs know.
    EXPECT_EQ(readFile(dir / "out/.pelta-host"), "corpus\n");

    ASSERT_EQ(::kill(host.pid(), GetParam().signal), 0);  // the top process only, as `kill` would
    const HostRun run = host.wait();
    EXPECT_EQ(run.exitCode, 128 + GetParam().signal) << run.err;
    EXPECT_NE(run.err.find("2 of 4 captures finished and are kept (run again with --resume)"), std::string::npos)
        << run.err;
    for (int pid : processes) EXPECT_FALSE(processAlive(pid)) << pid << " lives on";
    EXPECT_TRUE(temporaryFolders(dir / "out").empty());
    EXPECT_FALSE(fs::exists(dir / "out/c"));
    EXPECT_FALSE(fs::exists(dir / "out/d"));
    for (const char* done : {"a", "b"}) {
        EXPECT_TRUE(fs::exists(dir / ("out/" + std::string(done) + "/result.json"))) << done;
        EXPECT_TRUE(fs::exists(dir / ("out/" + std::string(done) + "/summary.json"))) << done;
    }
    const json stopped = json::parse(readFile(dir / "out/summary.json"));
    EXPECT_EQ(summaryNames(stopped), (std::vector<std::string>{"a", "b"}));

    // What a run killed outright leaves: a temporary folder of a process that is gone. Swept; one
    // of a live process, one without pelta-host's marker and a link are not.
    const std::string tag = hostTag();
    const std::string stale = "x.tmp-" + tag + "-" + std::to_string(deadPid()) + "-abcdef";
    const std::string live = "y.tmp-" + tag + "-" + std::to_string(::getpid()) + "-abcdef";
    const std::string unmarked = "z.tmp-" + tag + "-" + std::to_string(deadPid()) + "-abcdef";
    const std::string link = "w.tmp-" + tag + "-" + std::to_string(deadPid()) + "-abcdef";
    for (const std::string& name : {stale, live, unmarked}) fs::create_directories(dir / ("out/" + name));
    writeFile(dir / ("out/" + stale + "/.pelta-host"), "result\n");
    writeFile(dir / ("out/" + stale + "/in_0_0.raw"), "half");
    writeFile(dir / ("out/" + live + "/.pelta-host"), "result\n");
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "elsewhere/.pelta-host", "result\n");
    fs::create_directory_symlink(dir / "elsewhere", dir / ("out/" + link));

    // Resume: c now runs (its capture changed), b's buffer changed, a is as it was.
    json idle = idleCapture();
    writeFile(dir / "corpus/c/capture.json", idle.dump(2));
    replaceFile(dir / "corpus/b/sdr.yuv", patternBytes(kYuvBytes, 5));
    const ino_t aResult = inodeOf(dir / "out/a/result.json"), bResult = inodeOf(dir / "out/b/result.json");
    const HostRun resumed = runHost({"run", "corpus", "--out", "out", "--resume"}, dir.path());
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("removed out/" + stale + ", left by a run that has ended"),
              std::string::npos)
        << resumed.err;
    EXPECT_FALSE(fs::exists(dir / ("out/" + stale)));
    for (const std::string& kept : {live, unmarked, link}) EXPECT_TRUE(fs::exists(dir / ("out/" + kept))) << kept;
    EXPECT_TRUE(fs::exists(dir / "elsewhere/.pelta-host"));
    EXPECT_NE(resumed.err.find("a: kept from the earlier run"), std::string::npos) << resumed.err;
    EXPECT_EQ(inodeOf(dir / "out/a/result.json"), aResult) << "a ran again";
    EXPECT_NE(inodeOf(dir / "out/b/result.json"), bResult) << "b's buffer changed, yet its result was kept";
    const json summary = json::parse(readFile(dir / "out/summary.json"));
    EXPECT_EQ(summaryNames(summary), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(summary["captures"][0], stopped["captures"][0]) << "a's entry is the earlier one, unchanged";
    EXPECT_NE(summary["captures"][1]["inputs_hash"], stopped["captures"][1]["inputs_hash"]);
    // b's result holds its new input.
    EXPECT_EQ(readFile(dir / "out/b/in_0_0.raw"), patternBytes(kYuvBytes, 5));
}

INSTANTIATE_TEST_SUITE_P(Signals, CorpusStopped,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Sigint", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A corpus run killed outright (SIGKILL, no chance to clean up) takes its worker and the plugin's
// process along; the worker removes the folder it was writing.
TEST(CorpusStopped, KilledOutrightItsWorkersStopAndCleanUp) {
    TempDir dir;
    writeHanging(dir, "c");
    writeIdle(dir, "d", 4);
    RunningHost host({"-q", "run", "corpus", "--out", "out", "--allow-library-paths"}, dir.path());
    std::vector<int> processes;
    const StopLeftovers stopLeftovers{processes};
    waitForPluginOf(host, dir / "out", "c", processes);
    ASSERT_EQ(processes.size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::kill(host.pid(), SIGKILL), 0);
    host.wait();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto anyAlive = [&] {
        for (int pid : processes)
            if (processAlive(pid)) return true;
        return false;
    };
    while (anyAlive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(anyAlive()) << "a worker or the plugin's process outlived the run";
    EXPECT_TRUE(temporaryFolders(dir / "out").empty());
    EXPECT_EQ(readFile(dir / "out/.pelta-host"), "corpus\n");
}

// A single run sweeps only what an ended run left for its own folder.
TEST(CorpusStopped, ASingleRunSweepsOnlyItsOwnFoldersLeftovers) {
    TempDir dir;
    writeIdle(dir, "a", 1);
    const std::string tag = hostTag();
    const std::string mine = "res.tmp-" + tag + "-" + std::to_string(deadPid()) + "-abcdef";
    const std::string old = "res.tmp-" + tag + "-" + std::to_string(deadPid()) + "-ghijkl.old";
    const std::string other = "other.tmp-" + tag + "-" + std::to_string(deadPid()) + "-abcdef";
    for (const std::string& name : {mine, old, other}) {
        fs::create_directories(dir / ("out/" + name));
        writeFile(dir / ("out/" + name + "/.pelta-host"), "result\n");
    }
    const HostRun run = runHost({"-q", "run", "corpus/a/capture.json", "--out", "out/res"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(dir / ("out/" + mine)));
    EXPECT_FALSE(fs::exists(dir / ("out/" + old)));
    EXPECT_TRUE(fs::exists(dir / ("out/" + other)));
    EXPECT_TRUE(fs::exists(dir / "out/res/result.json"));
}

// A plugin that writes into its input and then starts a process that outlives the request: the
// page it wrote is shared again, yet it was written; the result holds the written byte, never a
// link to the capture's file.
TEST(ChangedInputs, AWriteIsSeenEvenWhenThePluginForksAfterIt) {
    TempDir dir;
    constexpr uint32_t kW = 6144, kH = 4096;  // 37.7 MB: memory of its own mapping
    json capture = {{"library", std::string(PELTA_CRASH_PLUGIN_DIR) + "/libcrash_write_input_and_fork.so"},
                    {"createInfo", {{"initSize", {kW, kH}}}},
                    {"request",
                     {{"form", "buffers"},
                      {"inputs", {{"0", {{{"format", 35}, {"width", kW}, {"height", kH}, {"file", "in.yuv"}}}}}},
                      {"outputs", {{"0", {{{"format", 35}, {"width", 64}, {"height", 48}}}}}}}}};
    writeFile(dir / "capture.json", capture.dump(2));
    const std::string input = patternBytes(size_t{kW} * kH * 3 / 2, 7);
    writeFile(dir / "in.yuv", input);
    const HostRun run = runHost({"run", "capture.json", "--out", "res", "--no-previews"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("1 of 1 input changed"), std::string::npos) << run.out;
    const std::string result = readFile(dir / "res/in_0_0.raw");
    ASSERT_EQ(result.size(), input.size());
    EXPECT_EQ(static_cast<uint8_t>(result[100]), static_cast<uint8_t>(input[100] + 1));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "res/in_0_0.raw").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(readFile(dir / "in.yuv"), input) << "the capture's file was written";
}

// The hash covers the plugin too: a rebuilt library runs every capture again.
TEST(CorpusResume, ARebuiltPluginRunsEverythingAgain) {
    TempDir dir;
    writeIdle(dir, "a", 1);
    fs::create_directories(dir / "plugins");
    fs::copy_file(binaryDir() + "/libcom.korvan.plugin.idle.so", dir / "plugins/libcom.korvan.plugin.idle.so");
    json capture = idleCapture();
    capture["library"] = dir / "plugins/libcom.korvan.plugin.idle.so";
    writeFile(dir / "corpus/a/capture.json", capture.dump(2));
    ASSERT_EQ(runHost({"-q", "run", "corpus", "--out", "out", "--allow-library-paths"}, dir.path()).exitCode, 0);
    const HostRun same = runHost({"run", "corpus", "--out", "out", "--resume", "--allow-library-paths"}, dir.path());
    EXPECT_NE(same.err.find("a: kept from the earlier run"), std::string::npos) << same.err;
    // The same code with one more byte at the end: another file as far as the hash goes.
    replaceFile(dir / "plugins/libcom.korvan.plugin.idle.so", readFile(dir / "plugins/libcom.korvan.plugin.idle.so") + std::string(1, '\0'));
    const HostRun rebuilt = runHost({"run", "corpus", "--out", "out", "--resume", "--allow-library-paths"}, dir.path());
    EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
    EXPECT_EQ(rebuilt.err.find("kept from the earlier run"), std::string::npos) << rebuilt.err;
}

}  // namespace
}  // namespace pelta::test
