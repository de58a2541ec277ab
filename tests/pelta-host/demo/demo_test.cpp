// `pelta-host demo` as a user runs it: the real binary in a subprocess, every sample checked.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_fixtures.h"
#include "host_process.h"

namespace pelta::test {
namespace {

// One row of the summary table: its columns (separated by two or more spaces), or nothing.
std::vector<std::string> summaryRow(const std::string& out, const std::string& plugin, const std::string& capture) {
    return findTableRow(out, [&](const std::vector<std::string>& cells) {
        return cells.size() == 5 && cells[0] == plugin && cells[1] == capture;
    });
}

bool isPng(const std::string& path) { return fs::exists(path) && readFile(path).substr(0, 4) == "\x89PNG"; }

// `pelta-host demo` runs once for all the demo checks: it is the slowest thing these tests do.
class PeltaHostDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new TempDir;
        sRun = new HostRun(runHost({"demo", "--out", *sDir / "demo"}, sDir->path()));
    }
    static void TearDownTestSuite() {
        delete sRun;
        delete sDir;
        sRun = nullptr;
        sDir = nullptr;
    }
    static std::string demoFile(const std::string& rel) { return *sDir / ("demo/" + rel); }
    static TempDir* sDir;
    static HostRun* sRun;
};
TempDir* PeltaHostDemo::sDir = nullptr;
HostRun* PeltaHostDemo::sRun = nullptr;

TEST_F(PeltaHostDemo, RunsEveryDemoAndPrintsTheSummary) {
    ASSERT_EQ(sRun->exitCode, 0) << sRun->out << sRun->err;
    EXPECT_NE(sRun->out.find("plugin"), std::string::npos);
    std::vector<std::string> idle = summaryRow(sRun->out, "com.korvan.plugin.idle", "idle");
    ASSERT_EQ(idle.size(), 5u) << sRun->out;
    EXPECT_EQ(idle[2], "0");
    EXPECT_EQ(idle[3], "enabled, input dumped (1 file)");
    json result = json::parse(readFile(demoFile("idle/result.json")));
    EXPECT_EQ(result["status"], 0);
    EXPECT_EQ(result["enabled"], true);
    EXPECT_TRUE(fs::exists(demoFile("idle/dumps/IdlePlugin_input_640x480_roleId_0")));
    EXPECT_TRUE(isPng(demoFile("idle/in_0_0.png")));
}

// --plugin runs that plugin's samples only; a name that is not a plugin is a command-line mistake.
TEST(PeltaHostDemoPlugin, RunsOnlyThatPluginsSamples) {
    TempDir dir;
    const HostRun run = runHost({"demo", "--plugin", "idle", "--out", dir / "demo"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(summaryRow(run.out, "com.korvan.plugin.idle", "idle").size(), 5u) << run.out;
    EXPECT_EQ(run.out.find("com.korvan.plugin.gainmap"), std::string::npos) << run.out;
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(dir / "demo"))
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string>{"idle"});
    // The folder the demo made, and each sample's result folder, are marked as pelta-host's.
    EXPECT_EQ(readFile(dir / "demo/.pelta-host"), "demo\n");
    EXPECT_EQ(readFile(dir / "demo/idle/.pelta-host"), "result\n");

    const HostRun wrong = runHost({"demo", "--plugin", "idel", "--out", dir / "other"}, dir.path());
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_FALSE(fs::exists(dir / "other"));
}

// Every sample leaves the capture it ran beside its results; replayed with `run`, it gives the
// same buffers byte for byte, the same status and metadata and, for the gain map, the same
// Ultra HDR file. The deflicker sample's capture holds its frames before correction.
TEST_F(PeltaHostDemo, EverySampleReplaysToTheSameBytes) {
    ASSERT_EQ(sRun->exitCode, 0) << sRun->out << sRun->err;
    int replayed = 0;
    for (const auto& sample : fs::directory_iterator(demoFile(""))) {
        if (!fs::exists(sample.path() / "result.json")) continue;
        const std::string name = sample.path().filename().string();
        ASSERT_TRUE(fs::exists(sample.path() / "capture.json")) << name;
        const std::string out = *sDir / ("replay/" + name);
        const HostRun run = runHost({"-q", "run", (sample.path() / "capture.json").string(), "--out", out}, sDir->path());
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        ++replayed;
        const json demo = json::parse(readFile((sample.path() / "result.json").string()));
        const json again = json::parse(readFile(out + "/result.json"));
        EXPECT_EQ(again["status"], demo["status"]) << name;
        for (const char* side : {"inputs", "outputs"}) {
            EXPECT_EQ(again[side].size(), demo[side].size()) << name << " " << side;
            for (const auto& [port, images] : demo[side].items()) {
                for (size_t i = 0; i < images.size(); ++i) {
                    const std::string file = images[i]["file"];
                    EXPECT_EQ(readFile(out + "/" + file), readFile((sample.path() / file).string())) << name << " " << file;
                    EXPECT_EQ(again[side][port][i]["metadata"], images[i]["metadata"]) << name << " " << file;
                }
            }
        }
        if (fs::exists(sample.path() / "ultrahdr.jpg")) {
            EXPECT_EQ(readFile(out + "/ultrahdr.jpg"), readFile((sample.path() / "ultrahdr.jpg").string())) << name;
        }
    }
    EXPECT_GE(replayed, 2) << "no demo sample had a result";

    // Corrected in the result, as handed to the plugin in the capture.
    int differing = 0;
    for (int k = 0; k < 5; ++k)
        differing += readFile(demoFile("deflicker/input/in_0_" + std::to_string(k) + ".raw16")) !=
                     readFile(demoFile("deflicker/in_0_" + std::to_string(k) + ".raw"));
    EXPECT_EQ(differing, 3) << "the three short frames are corrected in the result only";
}

// A corpus run: a folder searched for capture.json files (two demo samples, one a level deeper,
// whose results go to a flat key: phone-a/idle -> phone-a__idle), two at a time, then again
// against the first results as golden. A golden map with one sample
// off by 3 and a golden tag with another value are found and named; --tolerance lets the sample
// difference pass.
TEST_F(PeltaHostDemo, CorpusRunComparesWithGoldenResults) {
    ASSERT_EQ(sRun->exitCode, 0) << sRun->out << sRun->err;
    const std::string corpus = *sDir / "corpus", golden = *sDir / "golden", fresh = *sDir / "fresh";
    for (const auto& [sample, place] : {std::pair<std::string, std::string>{"idle", "phone-a/idle"},
                                        {"gainmap-ratio", "gainmap-ratio"}}) {
        fs::create_directories(corpus + "/" + place);
        fs::copy(demoFile(sample + "/capture.json"), corpus + "/" + place + "/capture.json");
        fs::copy(demoFile(sample + "/input"), corpus + "/" + place + "/input");
    }
    const HostRun first = runHost({"-q", "run", corpus, "--out", golden, "--jobs", "2"}, sDir->path());
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    for (const char* key : {"phone-a__idle", "gainmap-ratio"}) {
        EXPECT_FALSE(findTableRow(first.out, [&](const std::vector<std::string>& cells) {
                         return cells.size() == 3 && cells[0] == key && cells[1] == "0";
                     }).empty())
            << key << "\n" << first.out;
        EXPECT_TRUE(fs::exists(golden + "/" + key + "/result.json")) << key;
    }

    auto compare = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"-q", "run", corpus, "--out", fresh, "--compare", golden};
        args.insert(args.end(), extra.begin(), extra.end());
        fs::remove_all(fresh);
        return runHost(args, sDir->path());
    };
    auto rowOf = [](const HostRun& run, const std::string& sample) {
        return findTableRow(run.out, [&](const std::vector<std::string>& cells) { return cells[0] == sample; });
    };
    const HostRun same = compare({});
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_EQ(rowOf(same, "gainmap-ratio").back(), "identical") << same.out;
    EXPECT_EQ(rowOf(same, "phone-a__idle").back(), "identical") << same.out;

    // One map sample of the golden result 3 codes higher: max 3, and the PSNR of that one error.
    const std::string mapFile = golden + "/gainmap-ratio/out_0_0.raw";
    std::string map = readFile(mapFile);
    ASSERT_FALSE(map.empty());
    const size_t at = map.size() / 2;
    const uint8_t value = static_cast<uint8_t>(map[at]);
    map[at] = static_cast<char>(value < 250 ? value + 3 : value - 3);
    writeFile(mapFile, map);
    // In the map's own 8-bit codes: mean and PSNR over its samples, the box that one pixel.
    const json map0 = json::parse(readFile(golden + "/gainmap-ratio/result.json"))["outputs"]["0"][0];
    const size_t width = map0["width"].get<size_t>(), stride = map0["stride"].get<size_t>();
    const size_t samples = width * map0["height"].get<size_t>();
    ASSERT_LT(at % stride, width);
    const double psnr = 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / 9.0);
    char expected[160];
    std::snprintf(expected, sizeof expected, "out_0_0.raw max 3 (8-bit), mean %.4g, PSNR %.1f dB, box %zu,%zu 1x1",
                  3.0 / static_cast<double>(samples), psnr, at % stride, at / stride);
    const HostRun pixel = compare({});
    EXPECT_EQ(pixel.exitCode, 1) << pixel.out;
    EXPECT_EQ(rowOf(pixel, "gainmap-ratio").back(), expected) << pixel.out;
    EXPECT_EQ(rowOf(pixel, "phone-a__idle").back(), "identical") << pixel.out;
    EXPECT_EQ(compare({"--tolerance", "3"}).exitCode, 0);
    EXPECT_EQ(compare({"--tolerance", "2"}).exitCode, 1);

    // A tag the golden result holds with another value fails whatever the tolerance.
    json result = json::parse(readFile(golden + "/phone-a__idle/result.json"));
    result["inputs"]["0"][0]["metadata"]["korvan.snapshot.imageName"] = {{"u8", {65, 0}}};
    writeFile(golden + "/phone-a__idle/result.json", result.dump(2));
    const HostRun tag = compare({"--tolerance", "3"});
    EXPECT_EQ(tag.exitCode, 1) << tag.out;
    EXPECT_EQ(rowOf(tag, "phone-a__idle").back(), "in_0_0.raw tag korvan.snapshot.imageName \"A\" -> absent")
        << tag.out;
}

// The gain-map demo: one row per input path, each with its inputs' previews, the 320 x 240 map
// (raw and PNG) and the published record in the summary.
struct GainMapRowCase {
    const char* capture;
    const char* path;          // start of the decision
    const char* inputPreview;  // preview of the HDR input
    bool fixedMetadata;        // the linear-YUV and RAW paths publish boost 5 (the default maxHdrBoost)
    const char* toneMapped;    // the tone-mapped preview of a P010 input, or nullptr
};

void PrintTo(const GainMapRowCase& c, std::ostream* os) { *os << c.capture; }

class PeltaHostGainMapDemo : public PeltaHostDemo, public ::testing::WithParamInterface<GainMapRowCase> {};

constexpr uint32_t kMapWidth = 320, kMapHeight = 240;

TEST_P(PeltaHostGainMapDemo, RowReportsPathMapAndMetadata) {
    const GainMapRowCase& c = GetParam();
    ASSERT_EQ(sRun->exitCode, 0) << sRun->out << sRun->err;
    std::vector<std::string> row = summaryRow(sRun->out, "com.korvan.plugin.gainmap", "-");
    if (row.size() == 5 && row[2] == "skipped") GTEST_SKIP() << "the gain-map plugin is not built";
    row = summaryRow(sRun->out, "com.korvan.plugin.gainmap", c.capture);
    ASSERT_EQ(row.size(), 5u) << sRun->out;
    EXPECT_EQ(row[2], "0");
    const std::string& decision = row[3];
    EXPECT_EQ(decision.rfind(std::string(c.path) + ", map 320x240 levels ", 0), 0u) << decision;

    // A map with content, not a flat or untouched buffer.
    int lo = -1, hi = -1;
    const size_t levels = decision.find(" levels ");
    ASSERT_NE(levels, std::string::npos);
    ASSERT_EQ(std::sscanf(decision.c_str() + levels, " levels %d-%d", &lo, &hi), 2) << decision;
    EXPECT_LT(lo + 32, hi) << decision;

    const std::string dir = std::string(c.capture) + "/";
    EXPECT_EQ(readFile(demoFile(dir + "out_0_0.raw")).size(), size_t{kMapWidth} * kMapHeight);
    EXPECT_TRUE(isPng(demoFile(dir + "out_0_0.png")));
    EXPECT_TRUE(isPng(demoFile(dir + c.inputPreview)));
    EXPECT_TRUE(isPng(demoFile(dir + "out_0_0_boost.png")));  // every path publishes a record
    if (c.toneMapped != nullptr) {
        EXPECT_TRUE(isPng(demoFile(dir + c.toneMapped)));
    }

    // The record in the output's metadata is the one the summary shows.
    json out = json::parse(readFile(demoFile(dir + "result.json")))["outputs"]["0"][0];
    const json& record = out["metadata"]["com.korvan.ultraHDR.metadata"]["gainmap_record"];
    ASSERT_TRUE(record.is_object()) << out.dump();
    EXPECT_EQ(record["version"], "1.0");
    float v[7];
    const char* fields[] = {"max_content_boost", "min_content_boost", "gamma",           "offset_sdr",
                            "offset_hdr",        "hdr_capacity_min",  "hdr_capacity_max"};
    for (size_t i = 0; i < 7; ++i) v[i] = record[fields[i]].get<float>();
    char expected[160];
    std::snprintf(expected, sizeof(expected),
                  "metadata v1.0 boost %.4g/%.4g gamma %.4g offset %.4g/%.4g capacity %.4g/%.4g",
                  double(v[0]), double(v[1]), double(v[2]), double(v[3]), double(v[4]), double(v[5]), double(v[6]));
    EXPECT_NE(decision.find(expected), std::string::npos) << decision << "\nexpected " << expected;
    if (c.fixedMetadata) {
        EXPECT_NE(decision.find("metadata v1.0 boost 5/1 gamma 1 offset 0/0 capacity 1/5"), std::string::npos)
            << decision;
    } else {
        // The ratio path measures the boost: the sun is brighter than SDR white, but not unbounded.
        EXPECT_GT(v[0], 1.5f);
        EXPECT_LE(v[0], 8.0f);
        EXPECT_FLOAT_EQ(v[6], v[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PeltaHostGainMapDemo,
    ::testing::Values(
        GainMapRowCase{"gainmap-ratio", "ratio path", "in_1_0.png", false, "in_1_0_tonemapped.png"},
        GainMapRowCase{"gainmap-linear-box", "linear-YUV path (box average)", "in_2_0.png", true, nullptr},
        GainMapRowCase{"gainmap-linear-maxrgb", "linear-YUV path (MaxRGB)", "in_2_0.png", true, nullptr},
        GainMapRowCase{"gainmap-linear-p010", "linear-YUV path (P010)", "in_2_0.png", true, "in_2_0_tonemapped.png"},
        GainMapRowCase{"gainmap-raw", "RAW path", "in_3_0.png", true, nullptr}),
    [](const ::testing::TestParamInfo<GainMapRowCase>& info) {
        std::string name = info.param.capture;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// One plugin's demo samples at a time, each run once per test process when a test first needs it:
// the tests that look at one plugin's samples do not pay for every plugin's.
class PeltaHostPluginDemo : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        sRuns.clear();
        delete sDir;
        sDir = nullptr;
    }
    // The plugin's demo run (short name: idle, gainmap, deflicker, rawhdr-anchor).
    static const HostRun& demoRun(const std::string& plugin) {
        if (sDir == nullptr) sDir = new TempDir;
        auto it = sRuns.find(plugin);
        if (it == sRuns.end())
            it = sRuns.emplace(plugin, runHost({"demo", "--plugin", plugin, "--out", *sDir / ("demo-" + plugin)},
                                               sDir->path()))
                     .first;
        return it->second;
    }
    // A file of a sample's result folder, "gainmap-ratio/ultrahdr.jpg": its plugin's demo is run first.
    static std::string demoFile(const std::string& rel) {
        const std::string sample = rel.substr(0, rel.find('/'));
        const std::string plugin = sample.rfind("gainmap", 0) == 0 ? "gainmap" : sample;
        demoRun(plugin);
        return *sDir / ("demo-" + plugin + "/" + rel);
    }
    static TempDir* sDir;
    static std::map<std::string, HostRun> sRuns;
};
TempDir* PeltaHostPluginDemo::sDir = nullptr;
std::map<std::string, HostRun> PeltaHostPluginDemo::sRuns;

// The two 8-bit linear-YUV variants get the same input and differ only in the maxRGB setting read
// when the library loads: different maps prove the library was loaded afresh with each setting.
TEST_F(PeltaHostPluginDemo, LinearYuvVariantsFollowTheirLoadTimeSetting) {
    const HostRun& ran = demoRun("gainmap");
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    if (!fs::exists(demoFile("gainmap-linear-box"))) GTEST_SKIP() << "the gain-map plugin is not built";
    EXPECT_EQ(readFile(demoFile("gainmap-linear-box/in_2_0.raw")),
              readFile(demoFile("gainmap-linear-maxrgb/in_2_0.raw")));
    EXPECT_NE(readFile(demoFile("gainmap-linear-box/out_0_0.raw")),
              readFile(demoFile("gainmap-linear-maxrgb/out_0_0.raw")));
    const std::string boxLog = json::parse(readFile(demoFile("gainmap-linear-box/result.json")))["log"].dump();
    const std::string maxRgbLog = json::parse(readFile(demoFile("gainmap-linear-maxrgb/result.json")))["log"].dump();
    EXPECT_EQ(boxLog.find("processMaxRGB"), std::string::npos);
    EXPECT_NE(maxRgbLog.find("processMaxRGB"), std::string::npos);
}

// ultrahdr.jpg: written for the gain-map result with an SDR input (the ratio sample) and for no
// other; `pelta-host ultrahdr` assembles the same bytes again from the finished folder, and
// refuses, with the reason, what is not such a result.
TEST_F(PeltaHostPluginDemo, UltraHdrFileForTheResultWithAnSdrInput) {
    const HostRun& ran = demoRun("gainmap");
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    if (!fs::exists(demoFile("gainmap-ratio"))) GTEST_SKIP() << "the gain-map plugin is not built";
    const std::string written = readFile(demoFile("gainmap-ratio/ultrahdr.jpg"));
    ASSERT_GT(written.size(), 1000u);
    EXPECT_EQ(written.substr(0, 2), "\xFF\xD8");
    for (const char* other : {"idle", "gainmap-linear-box", "gainmap-linear-p010", "gainmap-raw"})
        EXPECT_FALSE(fs::exists(demoFile(std::string(other) + "/ultrahdr.jpg"))) << other;

    const std::string again = *sDir / "again.jpg";
    HostRun run = runHost({"ultrahdr", demoFile("gainmap-ratio"), "--out", again}, sDir->path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("gain map 320x240"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(again), written);

    const std::string coarse = *sDir / "coarse.jpg";
    run = runHost({"ultrahdr", demoFile("gainmap-ratio"), "--out", coarse, "--jpeg-quality", "60"}, sDir->path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(readFile(coarse).size(), written.size());

    // Without --out the file goes into the folder; the folder's other files stay as they were.
    const std::string copy = *sDir / "ratio-copy";
    fs::copy(demoFile("gainmap-ratio"), copy, fs::copy_options::recursive);
    fs::remove(copy + "/ultrahdr.jpg");
    run = runHost({"-q", "ultrahdr", copy}, sDir->path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(copy + "/ultrahdr.jpg"), written);
    EXPECT_FALSE(fs::exists(copy + "/ultrahdr.jpg.tmp"));

    // A result without the record: nothing written, the reason on one line, exit code 1.
    run = runHost({"ultrahdr", demoFile("idle"), "--out", *sDir / "idle.jpg"}, sDir->path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no com.korvan.ultraHDR.metadata record was published"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(*sDir / "idle.jpg"));
    run = runHost({"ultrahdr", demoFile("gainmap-raw")}, sDir->path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no SDR input (port 0)"), std::string::npos) << run.err;

    // Not a result folder, a buffer file named outside the folder, a quality out of range.
    run = runHost({"ultrahdr", *sDir / "nowhere"}, sDir->path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("result.json: cannot be read"), std::string::npos) << run.err;
    const std::string escape = *sDir / "escape";
    fs::copy(demoFile("gainmap-ratio"), escape, fs::copy_options::recursive);
    fs::remove(escape + "/ultrahdr.jpg");
    json result = json::parse(readFile(escape + "/result.json"));
    result["inputs"]["0"][0]["file"] = "../gainmap-ratio/in_0_0.raw";
    writeFile(escape + "/result.json", result.dump());
    run = runHost({"ultrahdr", escape}, sDir->path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("inputs.0[0].file: must name a file inside the result folder"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(escape + "/ultrahdr.jpg"));
    run = runHost({"ultrahdr", demoFile("gainmap-ratio"), "--jpeg-quality", "0"}, sDir->path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("--jpeg-quality"), std::string::npos) << run.err;
}


// preview is the one marked.
TEST_F(PeltaHostPluginDemo, AnchorPicksASharpReferenceFrameAndExplainsWhy) {
    const HostRun& ran = demoRun("rawhdr-anchor");
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    std::vector<std::string> row = summaryRow(ran.out, "com.korvan.plugin.rawhdranchor", "-");
    if (row.size() == 5 && row[2] == "skipped") GTEST_SKIP() << "the anchor plugin is not built";
    row = summaryRow(ran.out, "com.korvan.plugin.rawhdranchor", "rawhdr-anchor");
    ASSERT_EQ(row.size(), 5u) << ran.out;
    EXPECT_EQ(row[2], "0");
    const std::string& decision = row[3];
    int chosen = -1;
    ASSERT_EQ(std::sscanf(decision.c_str(), "anchor %d:", &chosen), 1) << decision;
    EXPECT_TRUE(chosen == 2 || chosen == 4) << decision;  // the sharp frames at EV 0
    EXPECT_NE(decision.find(": best score of frames 0/2/4 at EV +0; scores "), std::string::npos) << decision;

    // Scores per frame, in burst order: the chosen one is the best at EV 0, frame 0 well below it.
    const char* evs[] = {"+0", "-2", "+0", "+2", "+0"};
    float scores[5] = {};
    for (int i = 0; i < 5; ++i) {
        const std::string key = " " + std::to_string(i) + ":";
        const size_t at = decision.find(key, decision.find("scores"));
        ASSERT_NE(at, std::string::npos) << decision;
        char ev[8] = {};
        ASSERT_EQ(std::sscanf(decision.c_str() + at + key.size(), "%f(EV%3[^)])", &scores[i], ev), 2) << decision;
        EXPECT_STREQ(ev, evs[i]);
    }
    EXPECT_GE(scores[chosen], scores[2]);
    EXPECT_GE(scores[chosen], scores[4]);
    EXPECT_LT(scores[0] * 2, scores[chosen]);

    json inputs = json::parse(readFile(demoFile("rawhdr-anchor/result.json")))["inputs"]["0"];
    ASSERT_EQ(inputs.size(), 5u);
    for (const json& input : inputs) EXPECT_EQ(input["metadata"]["mtk.mfnr.bssGoldenIndex"]["i32"], json::array({chosen}));

    std::vector<std::string> marked;
    int previews = 0;
    for (const auto& entry : fs::directory_iterator(demoFile("rawhdr-anchor"))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame_", 0) != 0) continue;
        ++previews;
        EXPECT_TRUE(isPng(entry.path().string())) << name;
        if (name.find("_chosen") != std::string::npos) marked.push_back(name);
    }
    EXPECT_EQ(previews, 5);
    EXPECT_EQ(marked, std::vector<std::string>{"frame_" + std::to_string(chosen) + "_ev+0_chosen.png"});
}

// Bad input: one line naming the file and the field, a non-zero exit, and no output at all.

}  // namespace
}  // namespace pelta::test
