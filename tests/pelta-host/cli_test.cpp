// pelta-host as a user runs it: the real binary in a subprocess, a folder of its own per case.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_process.h"

namespace pelta::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The default input is 64x48 with stride 64 and scanline 48, so it carries no padding: 64 * 48 =
// 3072 bytes of full-size plane plus half of that again gives 4608. The size checks in badCases()
// spell out 4608 as text, so changing these numbers means changing those messages and the sizes in
// idleCapture() too.
constexpr uint32_t kWidth = 64, kHeight = 48;
constexpr size_t kYuvBytes = kWidth * kHeight * 3 / 2;  // stride 64, two planes

// The tests look for plugin libraries beside the pelta-host binary, as lib<name>.so, so this
// folder serves both for lookups by path and for checking whether a plugin was built.
std::string binaryDir() { return fs::path(PELTA_HOST_BINARY).parent_path().string(); }

// Deterministic bytes, so a file read back can be compared in full. The values repeat every 251
// bytes, which does not line up with the 64-byte rows: with seed 1, row 0 starts at 13 and row 1
// (i = 64) at (448 + 13) % 251 = 210. A shifted or repeated row therefore shows up as a
// difference.
std::string patternBytes(size_t n, int seed) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 13) % 251);
    return bytes;
}

// A small request for the idle plugin with its input in sdr.yuv.
json idleCapture() {
    // Tests take this valid capture and change one thing at a time, so each part is there for some
    // assertion. Both enable tags are 1 so that isEnabled answers true, and the dump property is
    // the integer 1 so that a dump is written. The output leaves out stride and scanline on
    // purpose: the log then shows them as 32 and 24, the width and height.
    return json::parse(R"({
      "library": "com.korvan.plugin.idle",
      "properties": { "persist.vendor.algoengine.swremosaic.dump": "1" },
      "createInfo": { "frameworkCameraId": 3, "operationMode": 36868, "initSize": [64, 48], "roleId": 2,
                      "instanceName": "cli-test" },
      "enable": { "metadata": { "com.korvan.pelta2.preAnchorProc": { "i32": [1] },
                                "korvan.mfnr.enabled": { "u8": [1] } } },
      "request": {
        "form": "buffers", "frameNumber": 7, "timestamp": 123,
        "inputs": { "0": [ { "format": 35, "width": 64, "height": 48, "stride": 64, "scanline": 48, "planes": 2,
                             "file": "sdr.yuv", "roleId": 2,
                             "metadata": { "korvan.snapshot.imageName": { "text": "IMG_1.jpg" },
                                           "android.sensor.exposureTime": { "i64": [10000000] },
                                           "com.korvan.ultraHDR.residualGain": { "f32": [0.5] } } } ] },
        "outputs": { "0": [ { "format": 538982489, "width": 32, "height": 24 } ] }
      },
      "flush": true
    })");
}

// One folder holds the capture and its input, and also serves as the working directory of the run.
// The capture names its input as plain sdr.yuv, so both files have to stay in this folder under
// these names.
struct CaptureDir {
    TempDir dir;
    std::string capturePath() const { return dir / "capture.json"; }
    // Writes both files, replacing what is there. The default input is exactly the 4608 bytes that
    // idleCapture() declares; a byte more or less is refused by the program, as ShortBufferFile
    // and LongBufferFile check.
    void write(const json& capture, const std::string& input = patternBytes(kYuvBytes, 1)) const {
        writeFile(capturePath(), capture.dump(2));
        writeFile(dir / "sdr.yuv", input);
    }
};

// Keeps the order of the recorded calls, so comparing the returned list checks the sequence as
// well as which calls were made. The result is const here, so it must already contain "calls", and
// each entry must have a string under "call".
std::vector<std::string> callNames(const json& result) {
    std::vector<std::string> names;
    for (const json& call : result["calls"]) names.push_back(call["call"].get<std::string>());
    return names;
}

// Matches a piece of one line, so time stamps or other text around it do not matter, but a piece
// cannot span two lines. A missing log arrives here as JSON null, which iterates as empty and
// gives false, so the caller's expectation fails normally.
bool anyLineContains(const json& lines, const std::string& piece) {
    for (const json& line : lines)
        if (line.get<std::string>().find(piece) != std::string::npos) return true;
    return false;
}

// The full path of a successful run: one capture with dump, enable query, buffers form and flush,
// then checks on the console, result.json, the dump, the logs and the buffer files in turn. The
// other run tests cover only what differs from this.
TEST(PeltaHostRun, IdleCaptureWritesDumpBuffersAndLog) {
    CaptureDir c;
    const std::string input = patternBytes(kYuvBytes, 1);
    c.write(idleCapture(), input);
    const std::string out = c.dir / "out";

    HostRun run = runHost({"run", c.capturePath(), "--out", out}, c.dir.path());
    // ASSERT, because everything below reads files that a failed run does not leave; the message
    // carries stderr to show why it failed.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("com.korvan.plugin.idle: status 0"), std::string::npos) << run.out;

    json result = json::parse(readFile(out + "/result.json"));
    EXPECT_EQ(result["library"], "com.korvan.plugin.idle");
    EXPECT_EQ(result["name"], "com.korvan.plugin.idle");
    EXPECT_EQ(result["enabled"], true);
    EXPECT_EQ(result["status"], 0);
    // isEnabled is in the list because the capture has an "enable" section, and flushRequest
    // because "flush" is true. FramesFormWithoutDumpOrQuery removes both and expects the two calls
    // to vanish.
    EXPECT_EQ(callNames(result), (std::vector<std::string>{"create", "initialize", "isEnabled", "needPreProcess",
                                                           "processRequest", "flushRequest", "destroy", "delete"}));
    for (const json& call : result["calls"]) EXPECT_FALSE(call.contains("exception")) << call.dump();

    // The dump the property asked for, below the result's dump root, holding the input's planes.
    const std::string dumpName = "IdlePlugin_input_64x48_roleId_2";
    // ASSERT guards the element 0 accesses that follow.
    ASSERT_EQ(result["dumps"].size(), 1u) << result["dumps"].dump();
    EXPECT_EQ(result["dumps"][0]["name"], dumpName);
    // With the default dump root the path is relative to the result folder;
    // DumpRootFromEnvironment shows the other case, where it is the full path.
    EXPECT_EQ(result["dumps"][0]["path"], "dumps/" + dumpName);
    EXPECT_EQ(result["dumps"][0]["written"], true);
    // The whole file can be compared because stride equals width and scanline equals height: there
    // is no padding that a dump of the planes could drop.
    EXPECT_EQ(readFile(out + "/dumps/" + dumpName), input);

    // The plugin's own log lines, as the Android log recorded them.
    EXPECT_TRUE(anyLineContains(result["log"], "I VuAlgoEngine: "));
    // The capture's operationMode 36868 is 9 * 4096 + 4, which the plugin logs in hex as 0x9004.
    EXPECT_TRUE(anyLineContains(
        result["log"], "[IdlePlugin] init framework camera id = 3, initSize = [64x48], opmode:0x9004, roleId:2"));
    // The -1 is what the plugin logs when the capture does not set the force property; the two 1
    // values come from the tags in the "enable" metadata.
    EXPECT_TRUE(anyLineContains(result["log"], "[IdlePlugin]isEnable:1 preAnchorProc:1, forceEnable:-1, mfnrTagValue:1"));
    EXPECT_TRUE(anyLineContains(result["log"], "input size: [64x48] stride: 64 scanline: 48 format: 35;output stride: "
                                               "32 scanline: 24 format: 538982489"));
    EXPECT_TRUE(anyLineContains(result["log"], "[IdlePlugin] Done"));
    EXPECT_TRUE(anyLineContains(result["hostLog"], "[IdlePlugin] init framework camera id = 3"));

    // Buffers after the request, in the capture layout, with previews and their metadata.
    EXPECT_EQ(readFile(out + "/in_0_0.raw"), input);
    // The idle plugin leaves its output untouched, so the buffer comes back as 32 * 24 = 768 zero
    // bytes, one per pixel. This also pins that output buffers start out zeroed.
    EXPECT_EQ(readFile(out + "/out_0_0.raw"), std::string(32 * 24, '\0'));
    // The first four bytes of the PNG signature are enough to tell that a preview was encoded. The
    // hex escape ends after 89 because P is not a hex digit.
    for (const char* png : {"/in_0_0.png", "/out_0_0.png"}) EXPECT_EQ(readFile(out + png).substr(0, 4), "\x89PNG");
    const json& in = result["inputs"]["0"][0];
    EXPECT_EQ(in["file"], "in_0_0.raw");
    EXPECT_EQ(in["format"], 35);
    EXPECT_EQ(in["width"], 64);
    EXPECT_EQ(in["stride"], 64);
    EXPECT_EQ(in["scanline"], 48);
    EXPECT_EQ(in["roleId"], 2);
    // A "text" value in the capture is stored as u8 with a terminating zero, so nine characters
    // come back as ten numbers.
    EXPECT_EQ(in["metadata"]["korvan.snapshot.imageName"]["u8"],
              json::array({'I', 'M', 'G', '_', '1', '.', 'j', 'p', 'g', 0}));
    // The capture names android.sensor.exposureTime, but the result lists this standard tag under
    // its numeric id, whereas the vendor tags around it keep their names.
    EXPECT_EQ(in["metadata"]["0xE0000"]["i64"], json::array({10000000}));
    // 0.5 is exact in a 32-bit float, so it survives the round trip and can be compared for
    // equality. A value such as 0.1 would not.
    EXPECT_EQ(in["metadata"]["com.korvan.ultraHDR.residualGain"]["f32"], json::array({0.5}));
    // The reference is const, so this lookup needs the key to be present: the result has to write
    // physicalMetadata as null, not leave it out.
    EXPECT_TRUE(in["physicalMetadata"].is_null());
    EXPECT_EQ(result["outputs"]["0"][0]["format"], 538982489);

    // Nothing but the result folder is left beside it.
    for (const auto& entry : fs::directory_iterator(c.dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("out.tmp"), std::string::npos) << entry.path();
}

// The counterpart of the first test: the optional sections are removed and the request goes
// through the frames form, so the result must show null, empty lists and a shorter call sequence
// where the first test had values.
TEST(PeltaHostRun, FramesFormWithoutDumpOrQuery) {
    CaptureDir c;
    json capture = idleCapture();
    capture["properties"]["persist.vendor.algoengine.swremosaic.dump"] = "true";  // not the integer 1
    capture.erase("enable");
    capture.erase("flush");
    capture["request"]["form"] = "frames";
    // Needed for a valid capture, since the frames form refuses outputs; OutputsInFramesForm in
    // badCases() checks that refusal.
    capture["request"].erase("outputs");
    capture["request"]["inputs"]["0"][0]["format"] = "YUV420";  // the name of 35
    c.write(capture);
    const std::string out = c.dir / "out";

    HostRun run = runHost({"run", c.capturePath(), "--out", out}, c.dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json result = json::parse(readFile(out + "/result.json"));
    // Null means that the question was not asked, which is different from false, the answer of a
    // plugin that was asked and declined.
    EXPECT_TRUE(result["enabled"].is_null());
    EXPECT_EQ(result["status"], 0);
    EXPECT_EQ(result["inputs"]["0"][0]["format"], 35);
    EXPECT_TRUE(result["outputs"].empty());
    EXPECT_EQ(callNames(result), (std::vector<std::string>{"create", "initialize", "needPreProcess",
                                                           "processRequest", "destroy", "delete"}));
    // needPreProcess reaches isEnabled with the request's own metadata, which lacks the tags.
    EXPECT_EQ(result["calls"][2]["result"], false);
    EXPECT_TRUE(anyLineContains(result["log"], "input width: 64, height: 48, stride: 64, scanline: 48"));
    EXPECT_TRUE(result["dumps"].empty());
    EXPECT_FALSE(fs::exists(out + "/dumps/IdlePlugin_input_64x48_roleId_2"));
}

// The idle plugin reads its force switch when the library is loaded: the answers below are only
// right when the capture's properties are in place before dlopen.
TEST(PeltaHostRun, PropertiesAreSetBeforeTheLibraryLoads) {
    // Force 0 disables even with the tags set, 5 enables even without them, and -1 leaves the
    // decision to the tags. The last two rows share -1 and differ only in the tags, which shows
    // that the tags really decide there.
    struct Case {
        const char* force;
        bool withTags;
        bool enabled;
    } cases[] = {{"0", true, false}, {"5", false, true}, {"-1", true, true}, {"-1", false, false}};
    for (const Case& k : cases) {
        // A fresh folder per case, together with a new process per run, means that neither files
        // nor an already loaded library carry over from the previous case.
        CaptureDir c;
        json capture = idleCapture();
        capture["properties"]["persist.vendor.camera.algoengine.idle.enable"] = k.force;
        // Only the metadata is emptied. The "enable" section stays, so isEnabled is still called
        // and the result is false, not null.
        if (!k.withTags) capture["enable"]["metadata"] = json::object();
        c.write(capture);
        HostRun run = runHost({"run", c.capturePath(), "--out", c.dir / "out"}, c.dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        json result = json::parse(readFile(c.dir / "out/result.json"));
        EXPECT_EQ(result["enabled"], k.enabled) << "force " << k.force << ", tags " << k.withTags;
        EXPECT_TRUE(anyLineContains(result["log"], std::string("forceEnable:") + k.force)) << k.force;
    }
}

// Without --out the result goes to pelta-out/ plus the capture's name without its extension, below
// the working directory.
TEST(PeltaHostRun, DefaultFolderAndReplacingAnEarlierResult) {
    CaptureDir c;
    c.write(idleCapture());
    const std::string out = c.dir / "pelta-out/capture";
    fs::create_directories(out);
    // This file is what sets the folder apart from the one in
    // NeverReplacesAFolderThatIsNotAResult, which has no result.json and is refused.
    writeFile(out + "/result.json", "{}");  // an earlier result
    writeFile(out + "/stale.txt", "from an earlier run");

    HostRun run = runHost({"run", "capture.json"}, c.dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(out + "/result.json"));
    EXPECT_TRUE(fs::exists(out + "/dumps/IdlePlugin_input_64x48_roleId_2"));
    // The earlier folder is replaced as a whole. If new files were merely written over old ones,
    // stale.txt would survive and be mistaken for part of this run.
    EXPECT_FALSE(fs::exists(out + "/stale.txt"));
    EXPECT_EQ(json::parse(readFile(out + "/result.json"))["status"], 0);
}

// PELTA_DUMP_ROOT moves the dumps out of the result folder: the file lies directly below the given
// root, no dumps folder is created under out, and result.json gives the full path.
TEST(PeltaHostRun, DumpRootFromEnvironment) {
    CaptureDir c;
    c.write(idleCapture());
    const std::string root = c.dir / "elsewhere";
    HostRun run = runHost({"run", c.capturePath(), "--out", c.dir / "out"}, c.dir.path(), {{"PELTA_DUMP_ROOT", root}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(root + "/IdlePlugin_input_64x48_roleId_2"));
    EXPECT_FALSE(fs::exists(c.dir / "out/dumps"));
    json result = json::parse(readFile(c.dir / "out/result.json"));
    ASSERT_EQ(result["dumps"].size(), 1u) << result["dumps"].dump();
    EXPECT_EQ(result["dumps"][0]["path"], root + "/IdlePlugin_input_64x48_roleId_2");
}

// The example captures shipped with pelta-host run as they are (those whose plugin is built).
TEST(PeltaHostRun, ExampleCaptures) {
    int ran = 0;
    for (const auto& entry : fs::directory_iterator(PELTA_HOST_EXAMPLES)) {
        if (entry.path().extension() != ".json") continue;
        json capture = json::parse(readFile(entry.path().string()));
        std::string library = capture["library"].get<std::string>();
        // A library given with a slash is a path and is run regardless. A bare name stands for
        // lib<name>.so beside the binary, and its example is skipped when that file was not built.
        if (library.find('/') == std::string::npos &&
            !fs::exists(binaryDir() + "/lib" + library + ".so"))
            continue;
        // Results go to a temporary folder, so the examples folder is not filled with output.
        TempDir dir;
        HostRun run = runHost({"run", entry.path().string(), "--out", dir / "out"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << entry.path() << ": " << run.err;
        json result = json::parse(readFile(dir / "out/result.json"));
        EXPECT_EQ(result["status"], 0) << entry.path();
        ++ran;
    }
    // Without this lower bound the test would pass even if the loop had skipped every example.
    EXPECT_GE(ran, 1);  // at least the idle example
}

TEST(PeltaHostInfo, PrintsTheProvider) {
    TempDir dir;
    HostRun run = runHost({"info", "com.korvan.plugin.idle"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("name:    com.korvan.plugin.idle\n"), std::string::npos) << run.out;
    // The expected text has to match the program's output letter for letter, including the
    // spelling PluginWraper and the padding after the colon.
    EXPECT_NE(run.out.find("type:    PluginWraper\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("version: 2\n"), std::string::npos) << run.out;

    // The same library given as a path instead of a bare name, the second form that info accepts.
    HostRun byPath = runHost({"info", binaryDir() + "/libcom.korvan.plugin.idle.so"}, dir.path());
    EXPECT_EQ(byPath.exitCode, 0) << byPath.err;
    EXPECT_NE(byPath.out.find("com.korvan.plugin.idle"), std::string::npos);
}

TEST(PeltaHostInfo, RefusesALibraryWithoutEntryPoint) {
    TempDir dir;
    const std::string lib = binaryDir() + "/libcom.korvan.debug.so";
    HostRun run = runHost({"info", lib}, dir.path());
    EXPECT_NE(run.exitCode, 0);
    // The path appears twice, once as the subject of the message and once inside the reason.
    // Comparing all of stderr also ensures that nothing else was printed.
    EXPECT_EQ(run.err, "pelta-host: " + lib + ": " + lib + " has no peltaconnect: not a plugin library\n");
}

// The demo builds its own input, so no capture is written here. It puts each plugin's result in a
// subfolder named after the short name in the summary, hence demo/idle, and its frame is 640x480
// with role 0.
TEST(PeltaHostDemo, RunsTheIdleDemoAndPrintsTheSummary) {
    TempDir dir;
    HostRun run = runHost({"demo", "--out", dir / "demo"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("plugin"), std::string::npos);
    EXPECT_NE(run.out.find("com.korvan.plugin.idle  idle"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("enabled, input dumped (1 file)"), std::string::npos) << run.out;
    json result = json::parse(readFile(dir / "demo/idle/result.json"));
    EXPECT_EQ(result["status"], 0);
    EXPECT_EQ(result["enabled"], true);
    EXPECT_TRUE(fs::exists(dir / "demo/idle/dumps/IdlePlugin_input_640x480_roleId_0"));
    EXPECT_EQ(readFile(dir / "demo/idle/in_0_0.png").substr(0, 4), "\x89PNG");
}

// Bad input: one line naming the file and the field, a non-zero exit, and no output at all.
struct BadCase {
    const char* name;
    // Changes the capture, files in the case's folder, or both. May be null, as in MalformedJson,
    // where there is no parsed capture to change.
    std::function<void(json&, const TempDir&)> mutate;
    std::string expectedStart;  // after "pelta-host: "
    std::string expectedPiece;
    const char* rawJson = nullptr;  // written instead of the capture when set
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Returns a reference into the capture, so assigning through it edits the capture itself. It needs
// request.inputs.0 to be in place, which holds for idleCapture().
json& input0(json& c) { return c["request"]["inputs"]["0"][0]; }

std::vector<BadCase> badCases() {
    return {
        {"MalformedJson", nullptr, "capture.json: malformed JSON at line 3, column 26: syntax error", "",
         "{\n  \"library\": \"com.korvan.plugin.idle\",\n  \"request\": { \"inputs\": }\n}"},
        {"MissingBufferFile", [](json& c, const TempDir&) { input0(c)["file"] = "nope.yuv"; },
         "capture.json: request.inputs.0[0].file: ", "nope.yuv does not exist"},
        {"ShortBufferFile", [](json&, const TempDir& d) { writeFile(d / "sdr.yuv", std::string(1000, 'x')); },
         "capture.json: request.inputs.0[0].file: ", "sdr.yuv is 1000 bytes, expected 4608"},
        {"LongBufferFile", [](json&, const TempDir& d) { writeFile(d / "sdr.yuv", std::string(kYuvBytes + 1, 'x')); },
         "capture.json: request.inputs.0[0].file: ", "sdr.yuv is 4609 bytes, expected 4608"},
        {"UnknownFormat", [](json& c, const TempDir&) { input0(c)["format"] = 99; },
         "capture.json: request.inputs.0[0].format: ", "unknown pixel format 99"},
        {"UnknownFormatName", [](json& c, const TempDir&) { input0(c)["format"] = "NV12"; },
         "capture.json: request.inputs.0[0].format: ", "unknown pixel format \"NV12\""},
        {"UnknownTag",
         [](json& c, const TempDir&) { input0(c)["metadata"]["korvan.no.such.tag"] = {{"i32", {1}}}; },
         "capture.json: request.inputs.0[0].metadata[\"korvan.no.such.tag\"]: ", "unknown tag"},
        {"WrongTagType",
         [](json& c, const TempDir&) { c["enable"]["metadata"]["korvan.mfnr.enabled"] = {{"i32", {1}}}; },
         "capture.json: enable.metadata[\"korvan.mfnr.enabled\"]: ", "the tag carries u8, not i32"},
        {"WrongStandardTagType",
         [](json& c, const TempDir&) { input0(c)["metadata"]["android.sensor.exposureTime"] = {{"f32", {1.0}}}; },
         "capture.json: request.inputs.0[0].metadata[\"android.sensor.exposureTime\"]: ", "carries i64, not f32"},
        {"UnknownType",
         [](json& c, const TempDir&) { input0(c)["metadata"]["korvan.mfnr.enabled"] = {{"u16", {1}}}; },
         "capture.json: request.inputs.0[0].metadata[\"korvan.mfnr.enabled\"]: ", "unknown type \"u16\""},
        {"ByteOutOfRange",
         [](json& c, const TempDir&) { input0(c)["metadata"]["korvan.mfnr.enabled"] = {{"u8", {300}}}; },
         "capture.json: request.inputs.0[0].metadata[\"korvan.mfnr.enabled\"].u8[0]: ", "out of range 0..255"},
        {"AbsurdSize",
         [](json& c, const TempDir&) {
             // 65536 * 65536 is 2^32, which becomes 0 in 32-bit arithmetic, so this case also
             // catches a pixel count that wraps and slips under the limit.
             input0(c)["width"] = 65536;
             input0(c)["height"] = 65536;
             // The old stride of 64 and scanline of 48 would be too small for the new size and
             // could be reported in place of the width.
             input0(c).erase("stride");
             input0(c).erase("scanline");
         },
         "capture.json: request.inputs.0[0].width: ", "65536x65536 is more than 268435456 pixels"},
        {"StrideBelowRow",
         [](json& c, const TempDir&) {
             // Stride counts bytes, not pixels: 150 is more than the width of 100 but less than
             // the 200 bytes of a row at two bytes per pixel. A check against the width alone
             // would let it through.
             c["request"]["outputs"]["0"][0] = {{"format", 32}, {"width", 100}, {"height", 10}, {"stride", 150}};
         },
         "capture.json: request.outputs.0[0].stride: ", "150 bytes is less than a row of 200 bytes"},
        {"ScanlineBelowHeight", [](json& c, const TempDir&) { input0(c)["scanline"] = 40; },
         "capture.json: request.inputs.0[0].scanline: ", "40 rows is less than the height 48"},
        {"PlanesMismatch", [](json& c, const TempDir&) { input0(c)["planes"] = 3; },
         "capture.json: request.inputs.0[0].planes: ", "YUV420 has 2 plane(s), not 3"},
        {"NegativeWidth", [](json& c, const TempDir&) { input0(c)["width"] = -64; },
         "capture.json: request.inputs.0[0].width: ", "out of range"},
        {"PortNotANumber",
         [](json& c, const TempDir&) { c["request"]["inputs"] = {{"first", c["request"]["inputs"]["0"]}}; },
         "capture.json: request.inputs.first: ", "a port must be a number"},
        {"UnknownForm", [](json& c, const TempDir&) { c["request"]["form"] = "pixels"; },
         "capture.json: request.form: ", "\"pixels\" is neither"},
        {"OutputsInFramesForm", [](json& c, const TempDir&) { c["request"]["form"] = "frames"; },
         "capture.json: request.outputs: ", "carries no outputs"},
        {"MissingRequest", [](json& c, const TempDir&) { c.erase("request"); }, "capture.json: request: ",
         "missing"},
        {"MisspeltField", [](json& c, const TempDir&) { input0(c)["widht"] = 64; },
         "capture.json: request.inputs.0[0].widht: ", "unknown field"},
        {"PropertyTooLong",
         [](json& c, const TempDir&) { c["properties"]["persist.vendor.camera.x"] = std::string(92, 'a'); },
         "capture.json: properties.persist.vendor.camera.x: ", "at most 91"},
        {"LibraryNotBuilt", [](json& c, const TempDir&) { c["library"] = "com.korvan.plugin.nothere"; },
         "capture.json: library: ", "libcom.korvan.plugin.nothere.so does not exist"},
        {"LibraryDoesNotLoad",
         [](json& c, const TempDir& d) {
             // The file exists, so the failure has to come from loading it, unlike
             // LibraryNotBuilt, where the file is not found.
             writeFile(d / "fake.so", "not an ELF file");
             c["library"] = "fake.so";
         },
         "capture.json: library: cannot load ", "fake.so"},
        {"LibraryWithoutEntryPoint",
         [](json& c, const TempDir&) { c["library"] = binaryDir() + "/libcom.korvan.debug.so"; },
         "capture.json: library: ", "has no peltaconnect"},
    };
}

class PeltaHostBadCapture : public ::testing::TestWithParam<BadCase> {};

// Runs each row of badCases() as a test of its own and checks the same contract for all: non-zero
// exit, one line on stderr, nothing written.
TEST_P(PeltaHostBadCapture, OneClearLineNoOutput) {
    const BadCase& bad = GetParam();
    CaptureDir c;
    json capture = idleCapture();
    writeFile(c.dir / "sdr.yuv", patternBytes(kYuvBytes, 1));
    // The order matters: sdr.yuv is already there, so a case can overwrite it, and the capture is
    // written afterwards with the changes in it. CaptureDir::write would not do here, since it
    // writes the input last and would undo a shortened or lengthened file.
    if (bad.mutate) bad.mutate(capture, c.dir);
    writeFile(c.capturePath(), bad.rawJson != nullptr ? std::string(bad.rawJson) : capture.dump(2));
    // The parent folder does not exist either, so the check for results below also catches a run
    // that creates parent folders before it has validated the capture.
    const std::string out = c.dir / "results/out";

    HostRun run = runHost({"run", c.capturePath(), "--out", out}, c.dir.path());
    EXPECT_NE(run.exitCode, 0);
    const std::string prefix = "pelta-host: " + bad.expectedStart;
    EXPECT_EQ(run.err.compare(0, prefix.size(), prefix), 0) << run.err;
    EXPECT_NE(run.err.find(bad.expectedPiece), std::string::npos) << run.err;
    // Must come before the newline check: for an empty string, find gives npos and size() - 1
    // wraps to the same value, so that check would pass with no message at all.
    ASSERT_FALSE(run.err.empty());
    // The first newline being the last character means exactly one complete line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
    EXPECT_FALSE(fs::exists(c.dir / "results")) << "output appeared for bad input";
    EXPECT_FALSE(fs::exists(c.dir / "pelta-out"));
}

// The row's name becomes the end of the test name, so names must be unique and made of letters and
// digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, PeltaHostBadCapture, ::testing::ValuesIn(badCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// A plain file at the output path is refused and keeps its content, even though the capture itself
// is valid.
TEST(PeltaHostBadInput, OutputPathIsAFile) {
    CaptureDir c;
    c.write(idleCapture());
    writeFile(c.dir / "out", "not a folder");
    HostRun run = runHost({"run", c.capturePath(), "--out", c.dir / "out"}, c.dir.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err, "pelta-host: " + (c.dir / "out") + ": exists and is not a folder; not replacing it\n");
    EXPECT_EQ(readFile(c.dir / "out"), "not a folder");
    EXPECT_FALSE(fs::exists(c.dir / "out/dumps"));
}

// The output is the folder holding the capture and its input, so replacing it would delete the
// user's own files. The two checks at the end make sure that both are still there.
TEST(PeltaHostBadInput, NeverReplacesAFolderThatIsNotAResult) {
    CaptureDir c;
    c.write(idleCapture());
    HostRun run = runHost({"run", "capture.json", "--out", "."}, c.dir.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("is not a pelta-host result folder; not replacing it"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(c.capturePath()));
    EXPECT_TRUE(fs::exists(c.dir / "sdr.yuv"));
}

// The message names the path as given and is compared in full, and the output folder must not
// appear.
TEST(PeltaHostBadInput, MissingCaptureFile) {
    TempDir dir;
    HostRun run = runHost({"run", dir / "absent.json", "--out", dir / "out"}, dir.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err, "pelta-host: " + (dir / "absent.json") + ": no such capture file\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace pelta::test
