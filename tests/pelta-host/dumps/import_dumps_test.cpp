// `pelta-host import-dumps` as a camera engineer uses it: a request runs with the plugin's dump
// switch on, its dump files become a capture again, and the replay must hand the plugin the same
// bytes and get the same result as the request the dumps came from. The requests are the demo's
// samples (the deflicker burst is banded synthetically over a known clean scene), some rewritten
// with padded strides and scanlines so that the layout has to be read from the file sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_process.h"

namespace pelta::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kDeflickerDump = "vendor.debug.camera.deflicker.enable.dump";
constexpr const char* kGainMapDump = "persist.vendor.camera.algoengine.gainmap.dump";
constexpr const char* kIdleDump = "persist.vendor.algoengine.swremosaic.dump";
constexpr uint32_t kYuv420 = 35, kP010 = 54, kRaw16 = 32;

json readJson(const std::string& path) { return json::parse(readFile(path)); }

// Two files' bytes, compared without printing them: where they first differ.
::testing::AssertionResult sameFile(const std::string& a, const std::string& b) {
    const std::string x = readFile(a), y = readFile(b);
    if (x == y && !x.empty()) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
    return ::testing::AssertionFailure() << a << " (" << x.size() << " bytes) and " << b << " (" << y.size()
                                         << " bytes) differ from byte " << at;
}

// The demo's samples, each plugin's made once per test process, when a test first needs one.
class ImportDumps : public ::testing::Test {
protected:
    static void TearDownTestSuite() { demos.clear(); }

    // The result folder of the demo sample `name` ("deflicker", "gainmap-ratio", "idle").
    static std::string sample(const std::string& name) {
        const std::string plugin = name.substr(0, name.find('-'));
        auto it = demos.find(plugin);
        if (it == demos.end()) {
            auto dir = std::make_unique<TempDir>();
            const HostRun run = runHost({"-q", "demo", "--plugin", plugin, "--out", "demo"}, dir->path());
            EXPECT_EQ(run.exitCode, 0) << run.err;
            it = demos.emplace(plugin, std::move(dir)).first;
        }
        return *it->second / ("demo/" + name);
    }

    // The sample's capture with `properties` added, written into `dir` with its buffer files
    // named by absolute path, and run into `dir`/`out`.
    static void runWith(const TempDir& dir, const std::string& name, const json& properties, const std::string& out,
                        const std::function<void(json&)>& change = {}) {
        json capture = readJson(sample(name) + "/capture.json");
        for (auto& [port, images] : capture["request"]["inputs"].items())
            for (json& image : images)
                if (image.contains("file")) image["file"] = sample(name) + "/" + image["file"].get<std::string>();
        for (auto& [key, value] : properties.items()) capture["properties"][key] = value;
        if (change) change(capture);
        writeFile(dir / (out + ".json"), capture.dump(2));
        const HostRun run = runHost({"-q", "run", dir / (out + ".json"), "--out", dir / out}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    static HostRun importDumps(const TempDir& dir, const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-q", "import-dumps"};
        all.insert(all.end(), args.begin(), args.end());
        return runHost(all, dir.path());
    }

    static HostRun replay(const TempDir& dir, const std::string& capture, const std::string& out) {
        return runHost({"-q", "run", dir / (capture + "/capture.json"), "--out", dir / out}, dir.path());
    }

    static std::map<std::string, std::unique_ptr<TempDir>> demos;
};

std::map<std::string, std::unique_ptr<TempDir>> ImportDumps::demos;

// Rewrites one input of a capture with a wider row pitch and more rows per plane; the padding
// holds a pattern the plugin must never read into its result.
void padImage(json& image, const std::string& newFile, uint32_t stride, uint32_t scanline) {
    const std::string bytes = readFile(image["file"].get<std::string>());
    const uint32_t oldStride = image["stride"], height = image["height"];
    const uint32_t format = image["format"];
    const bool twoPlanes = format == kYuv420 || format == kP010 || format == 17;
    std::string padded;
    auto copyPlane = [&](size_t from, uint32_t rows, uint32_t paddedRows) {
        for (uint32_t y = 0; y < paddedRows; ++y) {
            std::string row(stride, static_cast<char>(0xA5));
            if (y < rows) row.replace(0, oldStride, bytes, from + size_t{y} * oldStride, oldStride);
            padded += row;
        }
    };
    copyPlane(0, height, scanline);
    if (twoPlanes) copyPlane(size_t{oldStride} * height, (height + 1) / 2, (scanline + 1) / 2);
    writeFile(newFile, padded);
    image["file"] = newFile;
    image["stride"] = stride;
    image["scanline"] = scanline;
    image.erase("bufferSize");
}

// The banded burst: its frames are dumped before and after the jobs; the capture made of the
// dumps holds the frames as the plugin was handed them, marks the frames the output dumps show
// corrected, and replays to the corrected frames and the anchor of the original request.
TEST_F(ImportDumps, DeflickerBurstReplaysToTheCorrectedFramesOfTheRun) {
    TempDir dir;
    runWith(dir, "deflicker", {{kDeflickerDump, "1"}}, "phone");
    const json phone = readJson(dir / "phone/result.json");
    ASSERT_EQ(phone["dumps"].size(), 10u);
    for (const json& dump : phone["dumps"]) {
        ASSERT_TRUE(dump.contains("preview")) << dump.dump();
        EXPECT_TRUE(fs::exists(dir / ("phone/" + dump["preview"].get<std::string>())));
    }

    const HostRun imported = importDumps(dir, {"phone/dumps", "--plugin", "deflicker", "--out", "cap",
                                               "--exposure-ms", "10,2.5,2.5,10,2.5", "--property",
                                               std::string(kDeflickerDump) + "=1"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.out.find("banded frames: 1, 2, 4 (the frames the output dumps changed)"), std::string::npos)
        << imported.out;
    const json capture = readJson(dir / "cap/capture.json");
    EXPECT_EQ(capture["library"], "com.korvan.plugin.vudeflicker");
    EXPECT_EQ(capture["createInfo"]["frameworkCameraId"], 1);  // camera code W
    const json& frames = capture["request"]["inputs"]["0"];
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i]["format"], kRaw16);
        // The frames as the original request handed them to the plugin, before correction.
        EXPECT_TRUE(sameFile(dir / ("cap/" + frames[i]["file"].get<std::string>()),
                             sample("deflicker") + "/input/in_0_" + std::to_string(i) + ".raw16"))
            << "frame " << i;
    }

    const HostRun run = replay(dir, "cap", "replay");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json replayed = readJson(dir / "replay/result.json");
    for (int i = 0; i < 5; ++i) {
        const std::string name = "in_0_" + std::to_string(i) + ".raw";
        EXPECT_TRUE(sameFile(dir / ("replay/" + name), dir / ("phone/" + name))) << name;
    }
    // With the dump switch on in the capture, the replay's own dumps are the phone's, name for
    // name and byte for byte.
    size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "phone/dumps")) {
        if (!entry.is_regular_file() || entry.path().extension() == ".png") continue;
        const std::string relative = fs::relative(entry.path(), dir / "phone/dumps").string();
        EXPECT_TRUE(sameFile(entry.path().string(), dir / ("replay/dumps/" + relative))) << relative;
        ++compared;
    }
    EXPECT_EQ(compared, 10u);
    ASSERT_EQ(replayed["results"].size(), 1u);
    const std::string exif = phone["results"][0]["exifInfo"];
    const std::string replayedExif = replayed["results"][0]["exifInfo"];
    // Everything but the time the run took.
    auto withoutTime = [](std::string text) { return text.erase(text.find("costTime:"), text.find(" exptime") - text.find("costTime:")); };
    EXPECT_EQ(withoutTime(replayedExif), withoutTime(exif));
    // The anchor the plugin chose, as it wrote it into the first frame's metadata.
    EXPECT_EQ(replayed["inputs"]["0"][0]["metadata"]["korvan.anchor.info"],
              phone["inputs"]["0"][0]["metadata"]["korvan.anchor.info"]);
}

// What the dump names cannot say is asked for, and the errors name the dump concerned.
TEST_F(ImportDumps, DeflickerRunsWithoutOutputDumpsOrWithAFrameMissing) {
    TempDir dir;
    runWith(dir, "deflicker", {{kDeflickerDump, "1"}}, "phone");
    const std::string dumps = dir / "phone/dumps/data/vendor/camera/DeFlk";
    fs::create_directories(dir / "inputs-only");
    fs::create_directories(dir / "gap");
    for (const auto& entry : fs::directory_iterator(dumps)) {
        const std::string name = entry.path().filename().string();
        if (name.find("_input_") != std::string::npos && name.find(".png") == std::string::npos) {
            fs::copy_file(entry.path(), dir / ("inputs-only/" + name));
            if (name.find("_2.RGGB") == std::string::npos) fs::copy_file(entry.path(), dir / ("gap/" + name));
        }
    }

    HostRun run = importDumps(dir, {"inputs-only", "--plugin", "deflicker", "--out", "cap"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("has no output dumps to tell which frames were corrected; name the banded frames with "
                           "--banded"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "cap"));

    run = importDumps(dir, {"inputs-only", "--plugin", "deflicker", "--out", "cap", "--banded", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("banded frames: 2 (as given)"), std::string::npos) << run.out;
    run = replay(dir, "cap", "replay");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only frame 2 was corrected: the others are as they came in.
    for (int i = 0; i < 5; ++i) {
        const std::string in = readFile(sample("deflicker") + "/input/in_0_" + std::to_string(i) + ".raw16");
        const std::string out = readFile(dir / ("replay/in_0_" + std::to_string(i) + ".raw"));
        if (i == 2) EXPECT_TRUE(out != in);
        else EXPECT_TRUE(out == in) << "frame " << i;
    }

    run = importDumps(dir, {"gap", "--plugin", "deflicker", "--out", "cap2", "--banded", "1"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("the input dump of frame 2 of run 0_IMG_20261216_deflicker_W is missing"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "cap2"));

    run = importDumps(dir, {"inputs-only", "--plugin", "deflicker", "--out", "cap3", "--exposure-ms", "10,2.5"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--exposure-ms: 2 exposure times for a burst of 5 frames"), std::string::npos) << run.err;
}

// Two runs' dumps in one folder make two captures, one folder each below --out, which a corpus
// run replays together.
TEST_F(ImportDumps, SeveralRunsMakeOneCaptureEach) {
    TempDir dir;
    runWith(dir, "deflicker", {{kDeflickerDump, "1"}}, "phone");
    fs::create_directories(dir / "two");
    for (const auto& entry : fs::recursive_directory_iterator(dir / "phone/dumps")) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.find(".png") != std::string::npos) continue;
        fs::copy_file(entry.path(), dir / ("two/" + name));
        // The same burst again as the plugin's next run, under another image name.
        std::string next = name;
        next.replace(0, next.find("_IMG_20261216_deflicker"), "1");
        next.replace(next.find("IMG_20261216_deflicker"), 22, "IMG_2");
        fs::copy_file(entry.path(), dir / ("two/" + next));
    }
    const HostRun run = importDumps(dir, {"two", "--plugin", "deflicker", "--out", "caps"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "caps/0_IMG_20261216_deflicker_W/capture.json"));
    ASSERT_TRUE(fs::exists(dir / "caps/1_IMG_2_W/capture.json"));
    EXPECT_NE(run.out.find("2 captures below caps"), std::string::npos) << run.out;
    // The image name reaches the plugin again, so the replay's own dumps carry it.
    const json capture = readJson(dir / "caps/1_IMG_2_W/capture.json");
    EXPECT_EQ(capture["request"]["inputs"]["0"][0]["metadata"]["korvan.snapshot.imageName"]["u8"],
              json::array({'I', 'M', 'G', '_', '2', 0}));

    const HostRun corpus = runHost({"-q", "run", dir / "caps", "--out", dir / "results"}, dir.path());
    EXPECT_EQ(corpus.exitCode, 0) << corpus.err;
    EXPECT_TRUE(sameFile(dir / "results/1_IMG_2_W/in_0_1.raw", dir / "phone/in_0_1.raw"));
}

// Several captures are written whole or not at all: a run whose dumps are inconsistent fails the
// command, and neither its good neighbour nor the folder is left behind, while an earlier import
// in that folder stays as it was.
TEST_F(ImportDumps, SeveralCapturesAreWrittenWholeOrNotAtAll) {
    TempDir dir;
    runWith(dir, "deflicker", {{kDeflickerDump, "1"}}, "phone");
    const std::string dumps = dir / "phone/dumps/data/vendor/camera/DeFlk";
    fs::create_directories(dir / "good");
    fs::create_directories(dir / "bad");
    for (const auto& entry : fs::directory_iterator(dumps)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".png") != std::string::npos) continue;
        fs::copy_file(entry.path(), dir / ("good/" + name));
        fs::copy_file(entry.path(), dir / ("bad/" + name));
        std::string next = name;
        next.replace(0, 1, "1");  // the plugin's next run
        fs::copy_file(entry.path(), dir / ("good/" + next));
        fs::copy_file(entry.path(), dir / ("bad/" + next));
    }
    // In the second run of "bad", frame 3's output dump is cut to other rows: not the same buffer.
    const std::string cut = dir / "bad/1_IMG_20261216_deflicker_W_DeFlk_output_640x480_3.RGGB";
    fs::rename(cut, dir / "bad/1_IMG_20261216_deflicker_W_DeFlk_output_640x240_3.RGGB");

    HostRun run = importDumps(dir, {"bad", "--plugin", "deflicker", "--out", "new/caps"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(withoutProgress(run.err).find("1_IMG_20261216_deflicker_W_DeFlk_output_640x240_3.RGGB: is 640x240 at "
                                            "stride 2560, but its input dump "),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir / "new"));  // not even the parent it would have made

    run = importDumps(dir, {"good", "--plugin", "deflicker", "--out", "caps"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json set = readJson(dir / "caps/captures.json");
    ASSERT_EQ(set["captures"].size(), 2u);
    const std::string before = readFile(dir / "caps/1_IMG_20261216_deflicker_W/capture.json");
    run = importDumps(dir, {"bad", "--plugin", "deflicker", "--out", "caps"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(readFile(dir / "caps/1_IMG_20261216_deflicker_W/capture.json"), before);
    EXPECT_TRUE(fs::exists(dir / "caps/0_IMG_20261216_deflicker_W/capture.json"));

    // A copy of one frame's dump elsewhere in the tree is refused, not silently chosen.
    fs::create_directories(dir / "good/copy");
    fs::copy_file(dir / "good/0_IMG_20261216_deflicker_W_DeFlk_input_640x480_2.RGGB",
                  dir / "good/copy/0_IMG_20261216_deflicker_W_DeFlk_input_640x480_2.RGGB");
    run = importDumps(dir, {"good", "--plugin", "deflicker", "--out", "caps2"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("a second dump of frame 2 of run 0_IMG_20261216_deflicker_W"), std::string::npos) << run.err;
}

// The user's choices win over what the dumps suggest.
TEST_F(ImportDumps, OptionsWinOverWhatTheDumpsSuggest) {
    TempDir dir;
    runWith(dir, "gainmap-ratio", {{kGainMapDump, "1"}}, "phone");
    const HostRun run = importDumps(dir, {"phone/dumps", "--plugin", "gainmap", "--out", "cap", "--sdr-format", "nv21",
                                          "--camera-id", "5", "--property",
                                          "persist.vendor.camera.algoengine.gainmap.policy=0x102"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json capture = readJson(dir / "cap/capture.json");
    EXPECT_EQ(capture["request"]["inputs"]["0"][0]["format"], 17);
    EXPECT_EQ(capture["createInfo"]["frameworkCameraId"], 5);
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.policy"], "0x102");
}

// A dump root outside the result folder is not the run's to write into: its dumps get no preview.
TEST_F(ImportDumps, DumpsOutsideTheResultFolderGetNoPreview) {
    TempDir dir;
    json capture = readJson(sample("idle") + "/capture.json");
    capture["request"]["inputs"]["0"][0]["file"] = sample("idle") + "/" +
                                                   capture["request"]["inputs"]["0"][0]["file"].get<std::string>();
    capture["properties"][kIdleDump] = "1";
    writeFile(dir / "c.json", capture.dump(2));
    const HostRun run = runHost({"-q", "run", dir / "c.json", "--out", dir / "out"}, dir.path(),
                                {{"PELTA_DUMP_ROOT", dir / "root"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json result = readJson(dir / "out/result.json");
    ASSERT_EQ(result["dumps"].size(), 1u);
    EXPECT_FALSE(result["dumps"][0].contains("preview"));
    EXPECT_TRUE(fs::exists(dir / "root/IdlePlugin_input_640x480_roleId_0"));
    EXPECT_FALSE(fs::exists(dir / "root/IdlePlugin_input_640x480_roleId_0.png"));
}

// The gain map's ratio path with the SDR and P010 inputs in padded buffers: the dumps keep the
// padding, import-dumps reads stride and scanline back from the file sizes, and the replay makes
// the same map and the same Ultra HDR file. What the dumps cannot carry (the P010's transfer and
// range) is given on the command line.
TEST_F(ImportDumps, GainMapWithPaddedBuffersReplaysToTheSameMap) {
    TempDir dir;
    // Row pitches and plane heights as allocators round them: SDR 768 x 512 rows, P010 1536 x 480.
    const std::vector<std::pair<uint32_t, uint32_t>> padding = {{768, 512}, {1536, 480}};
    runWith(dir, "gainmap-ratio", {{kGainMapDump, "1"}}, "phone", [&](json& capture) {
        for (uint32_t port = 0; port < 2; ++port) {
            json& image = capture["request"]["inputs"][std::to_string(port)][0];
            padImage(image, dir / ("padded_" + std::to_string(port)), padding[port].first, padding[port].second);
        }
    });
    const json phone = readJson(dir / "phone/result.json");
    EXPECT_EQ(phone["inputs"]["0"][0]["stride"], 768);

    const HostRun imported =
        importDumps(dir, {"phone/dumps", "--plugin", "gainmap", "--out", "cap", "--transfer", "hlg", "--property",
                          "persist.vendor.camera.algoengine.gainmap.fullrange=0"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const json capture = readJson(dir / "cap/capture.json");
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.policy"], "0x1");
    EXPECT_EQ(capture["properties"]["persist.vendor.camera.algoengine.gainmap.hdrtf"], "1");
    EXPECT_TRUE(!capture["request"].contains("outputs") || capture["request"]["outputs"].empty());
    for (uint32_t port = 0; port < 2; ++port) {
        const json& image = capture["request"]["inputs"][std::to_string(port)][0];
        EXPECT_EQ(image["format"], port == 0 ? kYuv420 : kP010);
        EXPECT_EQ(image["stride"], padding[port].first) << "port " << port;
        EXPECT_EQ(image["scanline"], padding[port].second) << "port " << port;
        EXPECT_TRUE(sameFile(dir / ("cap/" + image["file"].get<std::string>()), dir / ("padded_" + std::to_string(port))));
    }

    const HostRun run = replay(dir, "cap", "replay");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(sameFile(dir / "replay/out_0_0.raw", dir / "phone/out_0_0.raw"));
    EXPECT_EQ(readJson(dir / "replay/result.json")["outputs"]["0"][0]["metadata"], phone["outputs"]["0"][0]["metadata"]);
    EXPECT_TRUE(sameFile(dir / "replay/ultrahdr.jpg", dir / "phone/ultrahdr.jpg"));
    // Every raw dump of the original run got a preview; the map's is the map's own preview.
    for (const char* name : {"gainmap_in_yuv420_640x480", "gainmap_in_p010_640x480", "gainmap_out_320x240"})
        EXPECT_TRUE(fs::exists(dir / ("phone/dumps/" + std::string(name) + ".png"))) << name;
    EXPECT_TRUE(sameFile(dir / "phone/dumps/gainmap_out_320x240.png", dir / "phone/out_0_0.png"));
}

// The idle plugin's input dump names no format: the file's size tells it (here P010, whose size
// would also fit other formats with more padding), and the roleId comes from the name.
TEST_F(ImportDumps, IdleDumpFormatComesFromItsSize) {
    TempDir dir;
    runWith(dir, "idle", {{kIdleDump, "1"}}, "phone", [&](json& capture) {
        json& image = capture["request"]["inputs"]["0"][0];
        // A P010 input of the same size, roleId 3.
        image["format"] = kP010;
        image["stride"] = 1280;
        image["roleId"] = 3;
        std::string words(size_t{1280} * 720, '\0');
        for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<char>((i * 7) >> 3);
        writeFile(dir / "p010", words);
        image["file"] = dir / "p010";
        capture["request"]["outputs"]["0"][0]["format"] = kP010;
        capture["request"]["outputs"]["0"][0]["stride"] = 1280;
    });
    // The dump's preview is read with the layout the size gives: the same picture as the buffer's.
    EXPECT_TRUE(sameFile(dir / "phone/dumps/IdlePlugin_input_640x480_roleId_3.png", dir / "phone/in_0_0.png"));
    const HostRun imported = importDumps(dir, {"phone/dumps", "--plugin", "idle", "--out", "cap"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const json capture = readJson(dir / "cap/capture.json");
    const json& image = capture["request"]["inputs"]["0"][0];
    EXPECT_EQ(image["format"], kP010);
    EXPECT_EQ(image["stride"], 1280);
    EXPECT_EQ(image["roleId"], 3);
    EXPECT_EQ(capture["createInfo"]["roleId"], 3);
    EXPECT_TRUE(sameFile(dir / ("cap/" + image["file"].get<std::string>()), dir / "p010"));
    const HostRun run = replay(dir, "cap", "replay");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readJson(dir / "replay/result.json")["enabled"], true);

    // The same dump name from two sessions in two sub-folders: two captures, neither lost.
    fs::create_directories(dir / "sessions/a");
    fs::create_directories(dir / "sessions/b");
    fs::copy_file(dir / "phone/dumps/IdlePlugin_input_640x480_roleId_3", dir / "sessions/a/IdlePlugin_input_640x480_roleId_3");
    fs::copy_file(dir / "phone/dumps/IdlePlugin_input_640x480_roleId_3", dir / "sessions/b/IdlePlugin_input_640x480_roleId_3");
    const HostRun both = importDumps(dir, {"sessions", "--plugin", "idle", "--out", "both"});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_TRUE(fs::exists(dir / "both/640x480_roleId_3/capture.json"));
    EXPECT_TRUE(fs::exists(dir / "both/640x480_roleId_3-2/capture.json"));

    // Told otherwise, it is read as what it is told.
    const HostRun asRaw = importDumps(dir, {"phone/dumps", "--plugin", "idle", "--out", "raw", "--format", "RAW16"});
    ASSERT_EQ(asRaw.exitCode, 0) << asRaw.err;
    EXPECT_EQ(readJson(dir / "raw/capture.json")["request"]["inputs"]["0"][0]["format"], kRaw16);
}

// Mistakes a user makes: a folder without the plugin's dumps, a dump cut short, an option for
// another plugin. One line each, exit 2, nothing written.
TEST_F(ImportDumps, MistakesAreOneLineAndWriteNothing) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "short");
    writeFile(dir / "short/gainmap_in_yuv420_640x480", std::string(640 * 480, 'x'));  // the luma plane only
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"empty", "--plugin", "gainmap"}, "holds no input dump of the gain-map plugin"},
        {{"empty", "--plugin", "idle"}, "holds no dump of the idle plugin"},
        {{"short", "--plugin", "gainmap"}, "gainmap_in_yuv420_640x480: 307200 bytes do not make a YUV420 640x480 image"},
        {{"short", "--plugin", "gainmap", "--banded", "1"}, "--banded: only for --plugin deflicker"},
        {{"short", "--plugin", "idle", "--transfer", "pq"}, "--transfer: only for --plugin gainmap"},
        {{"missing", "--plugin", "idle"}, "missing: is not a folder"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", "cap"});
        const HostRun run = importDumps(dir, args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        const std::string errors = withoutProgress(run.err);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_FALSE(fs::exists(dir / "cap"));
    }
}

}  // namespace
}  // namespace pelta::test
