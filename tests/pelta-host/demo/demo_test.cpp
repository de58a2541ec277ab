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
    std::vector<std::string> idle = summaryRow(sRun->out, "idle", "idle");
    ASSERT_EQ(idle.size(), 5u) << sRun->out;
    EXPECT_EQ(idle[2], "0");
    EXPECT_EQ(idle[3], "enabled, passed through, 1 dump written");
    json result = json::parse(readFile(demoFile("idle/result.json")));
    EXPECT_EQ(result["status"], 0);
    EXPECT_EQ(result["enabled"], true);
    EXPECT_TRUE(fs::exists(demoFile("idle/dumps/IdlePlugin_input_640x480_roleId_0")));
    EXPECT_TRUE(isPng(demoFile("idle/in_0_0.png")));
    // The table stays readable in a 120-column terminal.
    size_t widest = 0, start = 0;
    for (size_t end; (end = sRun->out.find('\n', start)) != std::string::npos; start = end + 1)
        widest = std::max(widest, end - start);
    EXPECT_LE(widest, 120u) << sRun->out;
}

// summary.json at the top lists every sample the table shows, with the same decision line; each
// sample's own folder holds its one-entry summary.
TEST_F(PeltaHostDemo, SummaryJsonListsEverySampleAsTheTableDoes) {
    ASSERT_EQ(sRun->exitCode, 0) << sRun->out << sRun->err;
    const json summary = json::parse(readFile(demoFile("summary.json")));
    EXPECT_EQ(summary["schema"], "pelta-host summary 1");
    EXPECT_EQ(summary["command"], "demo");
    ASSERT_GE(summary["captures"].size(), 2u);
    for (const json& entry : summary["captures"]) {
        const std::string name = entry["name"];
        SCOPED_TRACE(name);
        std::vector<std::string> row;
        for (const char* plugin : {"idle", "gainmap", "deflicker", "rawhdr-anchor"})
            if (row.empty()) row = summaryRow(sRun->out, plugin, name);
        ASSERT_EQ(row.size(), 5u) << sRun->out;
        EXPECT_EQ(entry["line"], row[3]);
        EXPECT_EQ(entry["status"], 0);
        EXPECT_EQ(entry["exit"], 0);
        EXPECT_TRUE(entry["capture"].is_null());
        EXPECT_TRUE(entry["decision"].is_object());
        EXPECT_TRUE(fs::exists(demoFile(entry["folder"].get<std::string>() + "/result.json")));
        const json own = json::parse(readFile(demoFile(name + "/summary.json")));
        ASSERT_EQ(own["captures"].size(), 1u);
        EXPECT_EQ(own["captures"][0]["folder"], ".");
        EXPECT_EQ(own["captures"][0]["decision"], entry["decision"]);
    }
}

// The deflicker sample: the frames made with banding (1, 2 and 4) are the ones changed, their
// banding falls from about the amplitude they were made with to almost none, and each changed
// frame has a preview of how it went in; the row profiles for a chart are in result.json.
TEST_F(PeltaHostDemo, DeflickerDecisionShowsBandingBeforeAndAfter) {
    ASSERT_EQ(sRun->exitCode, 0) << sRun->out << sRun->err;
    if (!fs::exists(demoFile("deflicker"))) GTEST_SKIP() << "the deflicker plugin is not built";
    const json own = json::parse(readFile(demoFile("deflicker/summary.json")));
    const json& d = own["captures"][0]["decision"];
    const double made[5] = {0.0, 0.25, 0.2, 0.0, 0.25};  // the amplitudes the demo's burst is made with
    ASSERT_EQ(d["frames"], 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(d["changed"][i], made[i] > 0);
        EXPECT_NEAR(d["banding_before"][i].get<double>(), made[i], 0.02);
        EXPECT_LT(d["banding_after"][i].get<double>(), 0.01);
        EXPECT_EQ(fs::exists(demoFile("deflicker/in_0_" + std::to_string(i) + "_before.png")), made[i] > 0);
    }
    EXPECT_EQ(d["anchor"], 2);
    EXPECT_EQ(d["reference"], 0);
    const json profiles = json::parse(readFile(demoFile("deflicker/result.json")))["analysis"]["row_profiles"];
    EXPECT_EQ(profiles["before"].size(), 5u);
    EXPECT_EQ(profiles["after"].size(), 5u);
    // 480 rows, at most 256 points: two rows a point.
    EXPECT_EQ(profiles["bin_rows"], 2);
    EXPECT_EQ(profiles["before"][0].size(), 240u);
}

// --plugin runs that plugin's samples only; a name that is not a plugin is a command-line mistake.
TEST(PeltaHostDemoPlugin, RunsOnlyThatPluginsSamples) {
    TempDir dir;
    const HostRun run = runHost({"demo", "--plugin", "idle", "--out", dir / "demo"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(summaryRow(run.out, "idle", "idle").size(), 5u) << run.out;
    EXPECT_EQ(run.out.find("gainmap"), std::string::npos) << run.out;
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

// A corpus run: a folder searched for capture.json files (three demo samples, one a level deeper,
// whose results go to a flat key: phone-a/idle -> phone-a__idle), two at a time, then again
// against the first results as golden (the deflicker sample, whose EXIF text holds the time the
// plugin took, is identical too). A golden map with one sample
// off by 3 and a golden tag with another value are found and named; --tolerance lets the sample
// difference pass.
TEST_F(PeltaHostDemo, CorpusRunComparesWithGoldenResults) {
    ASSERT_EQ(sRun->exitCode, 0) << sRun->out << sRun->err;
    const std::string corpus = *sDir / "corpus", golden = *sDir / "golden", fresh = *sDir / "fresh";
    for (const auto& [sample, place] : {std::pair<std::string, std::string>{"idle", "phone-a/idle"},
                                        {"gainmap-ratio", "gainmap-ratio"}, {"deflicker", "deflicker"}}) {
        fs::create_directories(corpus + "/" + place);
        fs::copy(demoFile(sample + "/capture.json"), corpus + "/" + place + "/capture.json");
        fs::copy(demoFile(sample + "/input"), corpus + "/" + place + "/input");
    }
    const HostRun first = runHost({"-q", "run", corpus, "--out", golden, "--jobs", "2"}, sDir->path());
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    for (const char* key : {"phone-a__idle", "gainmap-ratio"}) {
        EXPECT_FALSE(findTableRow(first.out, [&](const std::vector<std::string>& cells) {
                         return cells.size() == 4 && cells[0] == key && cells[1] == "0";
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
    EXPECT_EQ(rowOf(same, "deflicker").back(), "identical") << same.out;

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
    const HostRun passing = compare({"--tolerance", "3"});
    EXPECT_EQ(passing.exitCode, 0);
    EXPECT_EQ(rowOf(passing, "gainmap-ratio").back(), std::string(expected) + " (within tolerance)") << passing.out;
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
// (raw and PNG), and the path, map size and the published record's boosts in the decision.
struct GainMapRowCase {
    const char* capture;
    const char* path;          // the path the decision names, first on its line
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
    std::vector<std::string> row = summaryRow(sRun->out, "gainmap", "-");
    if (row.size() == 5 && row[2] == "skipped") GTEST_SKIP() << "the gain-map plugin is not built";
    row = summaryRow(sRun->out, "gainmap", c.capture);
    ASSERT_EQ(row.size(), 5u) << sRun->out;
    EXPECT_EQ(row[2], "0");
    const std::string& line = row[3];
    EXPECT_EQ(line.rfind(std::string(c.path) + ", map 320x240, boost ", 0), 0u) << line;

    const std::string dir = std::string(c.capture) + "/";
    const std::string map = readFile(demoFile(dir + "out_0_0.raw"));
    EXPECT_EQ(map.size(), size_t{kMapWidth} * kMapHeight);
    EXPECT_TRUE(isPng(demoFile(dir + "out_0_0.png")));
    EXPECT_TRUE(isPng(demoFile(dir + c.inputPreview)));
    EXPECT_TRUE(isPng(demoFile(dir + "out_0_0_boost.png")));  // every path publishes a record
    if (c.toneMapped != nullptr) {
        EXPECT_TRUE(isPng(demoFile(dir + c.toneMapped)));
    }

    // A map with content, not a flat or untouched buffer; the histogram counts every map pixel,
    // spread over several bins.
    const auto [lo, hi] = std::minmax_element(map.begin(), map.end(), [](char a, char b) {
        return static_cast<uint8_t>(a) < static_cast<uint8_t>(b);
    });
    EXPECT_LT(static_cast<uint8_t>(*lo) + 32, static_cast<uint8_t>(*hi));
    const json decision = json::parse(readFile(demoFile(dir + "summary.json")))["captures"][0]["decision"];
    EXPECT_EQ(decision["path"], c.path);
    EXPECT_EQ(decision["map_size"], json::array({kMapWidth, kMapHeight}));
    uint64_t counted = 0, bins = 0;
    for (const json& n : decision["boost_histogram"]["counts"]) {
        counted += n.get<uint64_t>();
        bins += n.get<uint64_t>() > 0 ? 1 : 0;
    }
    EXPECT_EQ(counted, uint64_t{kMapWidth} * kMapHeight);
    EXPECT_GE(bins, 4u);
    const std::string jpeg = dir + "ultrahdr.jpg";
    if (fs::exists(demoFile(jpeg))) EXPECT_EQ(decision["ultrahdr_bytes"], readFile(demoFile(jpeg)).size());
    else EXPECT_TRUE(decision["ultrahdr_bytes"].is_null());

    // The boosts are the published record's, as result.json shows it.
    json out = json::parse(readFile(demoFile(dir + "result.json")))["outputs"]["0"][0];
    const json& record = out["metadata"]["com.korvan.ultraHDR.metadata"]["gainmap_record"];
    ASSERT_TRUE(record.is_object()) << out.dump();
    EXPECT_EQ(record["version"], "1.0");
    const float maxBoost = record["max_content_boost"].get<float>(), minBoost = record["min_content_boost"].get<float>();
    EXPECT_NEAR(decision["max_boost"].get<double>(), maxBoost, 1e-6);
    EXPECT_NEAR(decision["min_boost"].get<double>(), minBoost, 1e-6);
    char boosts[64];
    std::snprintf(boosts, sizeof boosts, "boost %.2fx-%.2fx", double(minBoost), double(maxBoost));
    EXPECT_NE(line.find(boosts), std::string::npos) << line << "\nexpected " << boosts;
    if (c.fixedMetadata) {
        EXPECT_EQ(maxBoost, 5.0f);
        EXPECT_EQ(minBoost, 1.0f);
    } else {
        // The ratio path measures the boost: the sun is brighter than SDR white, but not unbounded.
        EXPECT_GT(maxBoost, 1.5f);
        EXPECT_LE(maxBoost, 8.0f);
        EXPECT_FLOAT_EQ(record["hdr_capacity_max"].get<float>(), maxBoost);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PeltaHostGainMapDemo,
    ::testing::Values(
        GainMapRowCase{"gainmap-ratio", "ratio", "in_1_0.png", false, "in_1_0_tonemapped.png"},
        GainMapRowCase{"gainmap-linear-box", "linear-yuv", "in_2_0.png", true, nullptr},
        GainMapRowCase{"gainmap-linear-maxrgb", "linear-yuv", "in_2_0.png", true, nullptr},
        GainMapRowCase{"gainmap-linear-p010", "linear-yuv", "in_2_0.png", true, "in_2_0_tonemapped.png"},
        GainMapRowCase{"gainmap-raw", "raw", "in_3_0.png", true, nullptr}),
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


// The anchor sample: the chosen frame is a sharp one at the reference EV, the decision gives it and
// the runner-up with their scores from the library's selection block, and of the frame previews
// only the chosen one is marked.
TEST_F(PeltaHostPluginDemo, AnchorPicksASharpReferenceFrameAndExplainsWhy) {
    const HostRun& ran = demoRun("rawhdr-anchor");
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    std::vector<std::string> row = summaryRow(ran.out, "rawhdr-anchor", "-");
    if (row.size() == 5 && row[2] == "skipped") GTEST_SKIP() << "the anchor plugin is not built";
    row = summaryRow(ran.out, "rawhdr-anchor", "rawhdr-anchor");
    ASSERT_EQ(row.size(), 5u) << ran.out;
    EXPECT_EQ(row[2], "0");
    const json d = json::parse(readFile(demoFile("rawhdr-anchor/summary.json")))["captures"][0]["decision"];
    const int chosen = d["anchor"].get<int>();
    EXPECT_TRUE(chosen == 2 || chosen == 4) << d.dump();  // the sharp frames at EV 0
    EXPECT_EQ(d["runner_up"], chosen == 2 ? 4 : 2) << d.dump();
    EXPECT_EQ(d["library_choice"], chosen);
    EXPECT_EQ(d["evs"], json::array({0.0, -2.0, 0.0, 2.0, 0.0}));
    // Scores per frame, in burst order: the chosen one is the best at EV 0, frame 0 (blurred) well below it.
    ASSERT_EQ(d["scores"].size(), 5u);
    const auto score = [&](int i) { return d["scores"][i].get<double>(); };
    EXPECT_GE(score(chosen), score(2));
    EXPECT_GE(score(chosen), score(4));
    EXPECT_LT(score(0) * 2, score(chosen));
    char line[96];
    const int second = d["runner_up"].get<int>();
    std::snprintf(line, sizeof line, "anchor %d (%.5f), runner-up %d (%.5f)", chosen, score(chosen), second, score(second));
    EXPECT_EQ(row[3], line);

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

}  // namespace
}  // namespace pelta::test
