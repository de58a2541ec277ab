// `--out` never takes what is not pelta-host's: a folder is replaced only when pelta-host's own
// marker of the right kind is in it, and never when it is (or holds) the current folder or an
// input of the command. Each case prepares a folder with a user's files, runs the real binary
// and checks the one-line refusal and that every file is still there, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_fixtures.h"
#include "host_process.h"
#include "import_images.h"

namespace pelta::test {
namespace {

// Every file, link and folder below `dir` with its bytes (a link: its target), but the runner's
// own files for the captured output.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.path().filename().string().rfind(".host-", 0) == 0) continue;
        if (entry.is_symlink()) files[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) files[name] = "folder";
        else files[name] = readFile(entry.path().string());
    }
    return files;
}

// An idle capture in `dir` whose buffer file is `buffer` (relative to the capture).
void writeIdleCapture(const std::string& dir, const std::string& buffer = "sdr.yuv") {
    fs::create_directories(dir);
    json capture = idleCapture();
    capture["request"]["inputs"]["0"][0]["file"] = buffer;
    writeFile(dir + "/capture.json", capture.dump(2));
    fs::create_directories(fs::path(dir + "/" + buffer).parent_path());
    writeFile(dir + "/" + buffer, patternBytes(kYuvBytes, 4));
}

// A small 8-bit PNG that `import` takes.
void writePhoto(const std::string& path) {
    TestRgb picture{8, 8, std::vector<uint16_t>(8 * 8 * 3)};
    for (size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = static_cast<uint16_t>((i * 37) % 256);
    writeTestPng(path, picture, 8);
}

void writeMarker(const std::string& dir, const std::string& kind) { writeFile(dir + "/.pelta-host", kind + "\n"); }

struct OutCase {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    std::vector<std::string> args;
    const char* cwd;        // below the test's folder
    const char* refusal;    // in the line, after "pelta-host: <out>: "
    std::map<std::string, std::string> env = {};
};

void PrintTo(const OutCase& c, std::ostream* os) { *os << c.name; }

const char* const kRemoveOrChoose = "remove it yourself or choose another --out";

std::vector<OutCase> outCases() {
    return {
        // A folder a script of the user's wrote a result.json into, and works in.
        {"RunIntoTheCurrentFolder",
         [](const TempDir& d) {
             writeIdleCapture(d / "work");
             writeFile(d / "work/result.json", "{\"mine\": true}");
             writeFile(d / "work/notes.txt", "my notes");
         },
         {"run", "capture.json", "--out", "."}, "work", "is (or holds) the current folder; not replacing it"},
        {"RunIntoAFolderAboveTheCurrentOne",
         [](const TempDir& d) {
             writeIdleCapture(d / "top/work");
             writeMarker(d / "top", "result");
             writeFile(d / "top/notes.txt", "my notes");
         },
         {"run", "capture.json", "--out", ".."}, "top/work", "is (or holds) the current folder; not replacing it"},
        // Results of an earlier pelta-host (no marker) or a user's folder with a result.json.
        {"RunIntoAFolderWithABareResultJson",
         [](const TempDir& d) {
             writeIdleCapture(d / "cap");
             fs::create_directories(d / "mine");
             writeFile(d / "mine/result.json", "{}");
             writeFile(d / "mine/notes.txt", "my notes");
         },
         {"run", "cap/capture.json", "--out", "mine"}, "", "exists and was not written by pelta-host"},
        // A demo result holds the capture it ran and its input/: replaying it into itself.
        {"RunIntoTheFolderOfTheCaptureBeingRun",
         [](const TempDir& d) {
             writeIdleCapture(d / "demo/idle", "input/in_0_0.yuv");
             writeMarker(d / "demo/idle", "result");
             writeFile(d / "demo/idle/result.json", "{}");
         },
         {"run", "demo/idle/capture.json", "--out", "demo/idle"}, "", "capture.json, which this command reads"},
        {"RunIntoAFolderHoldingTheBufferFile",
         [](const TempDir& d) {
             writeIdleCapture(d / "cap", "../data/frames/sdr.yuv");
             writeMarker(d / "data", "result");
             writeFile(d / "data/result.json", "{}");
         },
         {"run", "cap/capture.json", "--out", "data"}, "", "sdr.yuv, which this command reads"},
        // The library a capture names and the properties file are read as much as the buffers.
        {"RunIntoTheFolderHoldingThePluginLibrary",
         [](const TempDir& d) {
             writeIdleCapture(d / "cap");
             json capture = json::parse(readFile(d / "cap/capture.json"));
             capture["library"] = "../res/libcom.korvan.plugin.idle.so";
             writeFile(d / "cap/capture.json", capture.dump(2));
             fs::create_directories(d / "res");
             writeMarker(d / "res", "result");
             fs::copy_file(binaryDir() + "/libcom.korvan.plugin.idle.so", d / "res/libcom.korvan.plugin.idle.so");
         },
         {"run", "cap/capture.json", "--out", "res"}, "", "libcom.korvan.plugin.idle.so, which this command reads"},
        {"RunIntoTheFolderHoldingThePropertiesFile",
         [](const TempDir& d) {
             writeIdleCapture(d / "cap");
             fs::create_directories(d / "res");
             writeMarker(d / "res", "result");
             writeFile(d / "res/props.txt", "persist.vendor.algoengine.swremosaic.dump=0\n");
         },
         {"run", "cap/capture.json", "--out", "res"}, "", "props.txt, which this command reads",
         {{"PELTA_PROPERTIES", "res/props.txt"}}},
        {"ImportIntoTheFolderHoldingThePropertiesFile",
         [](const TempDir& d) {
             writePhoto(d / "sdr.png");
             fs::create_directories(d / "photos");
             writeMarker(d / "photos", "capture");
             writeFile(d / "photos/props.txt", "persist.vendor.algoengine.swremosaic.dump=0\n");
         },
         {"import", "--plugin", "idle", "sdr.png", "--out", "photos"}, "", "props.txt, which this command reads",
         {{"PELTA_PROPERTIES", "photos/props.txt"}}},
        {"RunIntoACaptureFolder",
         [](const TempDir& d) {
             writeIdleCapture(d / "cap");
             writeIdleCapture(d / "other");
             writeMarker(d / "other", "capture");
         },
         {"run", "cap/capture.json", "--out", "other"}, "", "is a pelta-host capture folder, not a result folder"},
        // A marker that is a link proves nothing.
        {"RunIntoAFolderWhoseMarkerIsALink",
         [](const TempDir& d) {
             writeIdleCapture(d / "cap");
             writeFile(d / "kind.txt", "result\n");
             fs::create_directories(d / "mine");
             fs::create_symlink(d / "kind.txt", d / "mine/.pelta-host");
             writeFile(d / "mine/result.json", "{}");
         },
         {"run", "cap/capture.json", "--out", "mine"}, "", "exists and was not written by pelta-host"},
        {"RunIntoALinkToAFolder",
         [](const TempDir& d) {
             writeIdleCapture(d / "cap");
             fs::create_directories(d / "mine");
             writeFile(d / "mine/notes.txt", "my notes");
             fs::create_directory_symlink(d / "mine", d / "link");
         },
         {"run", "cap/capture.json", "--out", "link"}, "", "exists and is not a folder; not replacing it"},
        // import: a folder with a capture.json of the user's, and the photo's own folder.
        {"ImportIntoAFolderWithABareCaptureJson",
         [](const TempDir& d) {
             writePhoto(d / "sdr.png");
             fs::create_directories(d / "photos");
             writeFile(d / "photos/capture.json", "{}");
             writeFile(d / "photos/notes.txt", "my notes");
         },
         {"import", "--plugin", "idle", "sdr.png", "--out", "photos"}, "", "exists and was not written by pelta-host"},
        {"ImportIntoTheFolderOfThePhoto",
         [](const TempDir& d) {
             fs::create_directories(d / "photos");
             writeMarker(d / "photos", "capture");
             writeFile(d / "photos/capture.json", "{}");
             writePhoto(d / "photos/sdr.png");
         },
         {"import", "--plugin", "idle", "photos/sdr.png", "--out", "photos"}, "", "sdr.png, which this command reads"},
        // import-dumps: the dumps' own folder, and a folder with a capture.json of the user's.
        {"ImportDumpsIntoTheDumpFolder",
         [](const TempDir& d) {
             fs::create_directories(d / "dumps");
             writeMarker(d / "dumps", "capture");
             writeFile(d / "dumps/capture.json", "{}");
             writeFile(d / "dumps/IdlePlugin_input_64x48_roleId_2", patternBytes(kYuvBytes, 5));
         },
         {"import-dumps", "dumps", "--plugin", "idle", "--out", "dumps"}, "", "dumps, which this command reads"},
        {"ImportDumpsIntoAFolderWithABareCaptureJson",
         [](const TempDir& d) {
             fs::create_directories(d / "dumps");
             writeFile(d / "dumps/IdlePlugin_input_64x48_roleId_2", patternBytes(kYuvBytes, 5));
             fs::create_directories(d / "mine");
             writeFile(d / "mine/capture.json", "{}");
             writeFile(d / "mine/notes.txt", "my notes");
         },
         {"import-dumps", "dumps", "--plugin", "idle", "--out", "mine"}, "", "exists and was not written by pelta-host"},
        {"ImportDumpsIntoAResultFolder",
         [](const TempDir& d) {
             fs::create_directories(d / "dumps");
             writeFile(d / "dumps/IdlePlugin_input_64x48_roleId_2", patternBytes(kYuvBytes, 5));
             fs::create_directories(d / "res");
             writeMarker(d / "res", "result");
             writeFile(d / "res/result.json", "{}");
         },
         {"import-dumps", "dumps", "--plugin", "idle", "--out", "res"}, "",
         "is a pelta-host result folder, not a capture folder"},
    };
}

class OutFolderRefused : public ::testing::TestWithParam<OutCase> {};

TEST_P(OutFolderRefused, OneLineExitTwoAndEveryFileStays) {
    const OutCase& c = GetParam();
    TempDir dir;
    c.prepare(dir);
    const std::map<std::string, std::string> before = snapshot(dir.path());
    const std::string cwd = *c.cwd != '\0' ? dir / c.cwd : dir.path();

    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::map<std::string, std::string> env;
    for (const auto& [key, value] : c.env) env[key] = dir / value;
    const HostRun run = runHost(args, cwd, env);
    EXPECT_EQ(snapshot(dir.path()), before) << "a file was changed, added or removed";
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    const std::string error = withoutProgress(run.err);
    const std::string out = c.args[c.args.size() - 1];
    EXPECT_EQ(error.rfind("pelta-host: " + out + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    if (std::string(c.refusal).find("is not a folder") == std::string::npos) {
        EXPECT_NE(error.find(std::string(c.refusal).find("reads") != std::string::npos ||
                                     std::string(c.refusal).find("current folder") != std::string::npos
                                 ? "choose another --out"
                                 : kRemoveOrChoose),
                  std::string::npos)
            << error;
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), error.empty() ? std::string::npos : error.size() - 1) << "more than one line: " << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, OutFolderRefused, ::testing::ValuesIn(outCases()),
                         [](const ::testing::TestParamInfo<OutCase>& info) { return std::string(info.param.name); });

// What pelta-host wrote, it may replace: a result folder by `run`, a folder of result folders
// made by a corpus run holds marked result folders, and an empty folder may be used.
TEST(OutFolderOwn, MarkedFoldersAreReplacedAndEmptyOnesUsed) {
    TempDir dir;
    writeIdleCapture(dir / "cap");
    fs::create_directories(dir / "empty");
    ASSERT_EQ(runHost({"-q", "run", "cap/capture.json", "--out", "empty"}, dir.path()).exitCode, 0);
    EXPECT_EQ(readFile(dir / "empty/.pelta-host"), "result\n");
    writeFile(dir / "empty/stale.txt", "from the earlier run");
    const HostRun again = runHost({"-q", "run", "cap/capture.json", "--out", "empty"}, dir.path());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(fs::exists(dir / "empty/stale.txt"));
    EXPECT_TRUE(fs::exists(dir / "empty/result.json"));

    // A corpus run marks the folder it made and each result folder in it.
    writeIdleCapture(dir / "corpus/a");
    writeIdleCapture(dir / "corpus/b");
    const HostRun corpus = runHost({"-q", "run", "corpus", "--out", "results"}, dir.path());
    ASSERT_EQ(corpus.exitCode, 0) << corpus.out << corpus.err;
    EXPECT_EQ(readFile(dir / "results/.pelta-host"), "corpus\n");
    EXPECT_EQ(readFile(dir / "results/a/.pelta-host"), "result\n");
}

// Results compared with golden ones never go into the golden folder.
TEST(OutFolderGolden, ACorpusRunNeverWritesIntoTheGoldenResults) {
    TempDir dir;
    writeIdleCapture(dir / "corpus/a");
    writeIdleCapture(dir / "corpus/b");
    ASSERT_EQ(runHost({"-q", "run", "corpus", "--out", "golden"}, dir.path()).exitCode, 0);
    const std::map<std::string, std::string> before = snapshot(dir / "golden");
    const HostRun run = runHost({"-q", "run", "corpus", "--out", "golden", "--compare", "golden"}, dir.path());
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("golden/a: lies inside golden, which this command reads"), std::string::npos) << run.out;
    EXPECT_EQ(snapshot(dir / "golden"), before);
}

}  // namespace
}  // namespace pelta::test
