// `pelta-host run` and the command line as a user meets them: the real binary in a subprocess, a
// folder of its own per case.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_fixtures.h"
#include "host_process.h"

namespace pelta::test {
namespace {

// These tests start the real pelta-host binary in a subprocess and judge it from outside, by its
// exit code, its two output streams and the files it leaves. A case starts from a known-good idle
// capture or a small hand-written one, changes what it is about, runs in its own temporary folder
// and reads back result.json, summary.json, dumps and raw buffers. Wrong input goes through
// parameterized tables that share one test body per table. Later cases run whole corpus folders,
// with links, locked folders and shared dump roots. The ordering that matters is that input files
// exist before the run and results are read after it.
TEST(PeltaHostRun, IdleCaptureWritesDumpBuffersAndLog) {
    CaptureDir c;
    // The same string is written as the input file and kept for comparison. It is 4608 bytes long:
    // 64 x 48 luma bytes are 3072, and the half-size chroma plane adds 1536.
    const std::string input = patternBytes(kYuvBytes, 1);
    c.write(idleCapture(), input);
    const std::string out = c.dir / "out";

    HostRun run = runHost({"run", c.capturePath(), "--out", out}, c.dir.path());
    // An assertion, not an expectation, because everything below parses files that exist only
    // after a successful run.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // withoutProgress takes out the progress lines, so an empty rest means the run gave no warning
    // and no error. The progress itself is checked further down on the unfiltered text.
    EXPECT_EQ(withoutProgress(run.err), "");
    EXPECT_NE(run.out.find("com.korvan.plugin.idle: status 0"), std::string::npos) << run.out;
    // What the plugin decided, on its own line and in summary.json, which names the capture file.
    EXPECT_NE(run.out.find("\nidle: enabled, passed through, 1 dump written\n"), std::string::npos) << run.out;
    const json summary = json::parse(readFile(out + "/summary.json"));
    ASSERT_EQ(summary["captures"].size(), 1u);
    EXPECT_EQ(summary["command"], "run");
    // For a single capture the name comes from the result folder, here "out", and the folder is
    // "." because summary.json lies inside that very folder. In a corpus run both are the
    // capture's key instead.
    EXPECT_EQ(summary["captures"][0]["name"], "out");
    EXPECT_EQ(summary["captures"][0]["folder"], ".");
    EXPECT_EQ(summary["captures"][0]["capture"], c.capturePath());
    EXPECT_EQ(summary["captures"][0]["kind"], "idle");
    EXPECT_EQ(summary["captures"][0]["decision"]["dumps"], 1);
    // Progress goes with the errors; standard output holds only the summary a script reads.
    EXPECT_NE(run.err.find("  .. processRequest (buffers) on com.korvan.plugin.idle\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("  .. "), std::string::npos) << run.out;

    // Left non-const on purpose of the lookups below: operator[] on a missing key of a non-const
    // object yields null, so an absent field turns up as a failed comparison. On a const object a
    // missing key is a broken precondition.
    json result = json::parse(readFile(out + "/result.json"));
    EXPECT_EQ(result["library"], "com.korvan.plugin.idle");
    EXPECT_EQ(result["name"], "com.korvan.plugin.idle");
    EXPECT_EQ(result["enabled"], true);
    EXPECT_EQ(result["status"], 0);
    // Enabled, so needPreProcess answers true and the engine's pre-process handshake runs around
    // the request.
    EXPECT_EQ(callNames(result),
              (std::vector<std::string>{"create", "initialize", "isEnabled", "needPreProcess", "preProcess",
                                        "processRequest", "postProcess", "flushRequest", "destroy", "delete"}));
    // Looks at every recorded call, including create and delete, and prints the whole record of
    // one that carries an exception.
    for (const json& call : result["calls"]) EXPECT_FALSE(call.contains("exception")) << call.dump();
    EXPECT_TRUE(anyLineContains(result["log"], "[IdlePlugin] preprocess Done with mPreprocess:1")) << result["log"];
    EXPECT_TRUE(anyLineContains(result["log"], "[IdlePlugin] postProcess Done")) << result["log"];

    // The dump the property asked for, below the result's dump root, holding the input's planes.
    const std::string dumpName = "IdlePlugin_input_64x48_roleId_2";
    // Stops here unless there is exactly one dump, so that the checks on element 0 do not add
    // misleading failures of their own.
    ASSERT_EQ(result["dumps"].size(), 1u) << result["dumps"].dump();
    EXPECT_EQ(result["dumps"][0]["name"], dumpName);
    EXPECT_EQ(result["dumps"][0]["path"], "dumps/" + dumpName);
    EXPECT_EQ(result["dumps"][0]["written"], true);
    // The dump can be compared byte for byte with the input file because the stride equals the
    // width (64) and the scanline equals the height (48): there is no padding that one of them
    // could hold and the other leave out.
    EXPECT_EQ(readFile(out + "/dumps/" + dumpName), input);

    // The plugin's own log lines, as the Android log recorded them.
    EXPECT_TRUE(anyLineContains(result["log"], "I VuAlgoEngine: "));
    EXPECT_TRUE(anyLineContains(
        result["log"], "[IdlePlugin] init framework camera id = 3, initSize = [64x48], opmode:0x9004, roleId:2"));
    EXPECT_TRUE(anyLineContains(result["log"], "[IdlePlugin]isEnable:1 preAnchorProc:1, forceEnable:-1, mfnrTagValue:1"));
    EXPECT_TRUE(anyLineContains(result["log"], "input size: [64x48] stride: 64 scanline: 48 format: 35;output stride: "
                                               "32 scanline: 24 format: 538982489"));
    EXPECT_TRUE(anyLineContains(result["log"], "[IdlePlugin] Done"));
    // The same plugin message must turn up in two separate records, log and hostLog. Checking only
    // one would not notice that the other had stopped being filled.
    EXPECT_TRUE(anyLineContains(result["hostLog"], "[IdlePlugin] init framework camera id = 3"));

    // Buffers after the request, in the capture layout, with previews and their metadata.
    EXPECT_EQ(readFile(out + "/in_0_0.raw"), input);
    // The output reads back as 768 zero bytes, 24 rows of stride 32. This goes with the "passed
    // through" of the summary line: the request succeeds, yet no image content arrives in the
    // output buffer.
    EXPECT_EQ(readFile(out + "/out_0_0.raw"), std::string(32 * 24, '\0'));
    // Checks only the first four bytes of the PNG signature, enough to tell that a real PNG was
    // written. The hex escape ends at the P, which is not a hex digit, so the literal is four
    // characters long.
    for (const char* png : {"/in_0_0.png", "/out_0_0.png"}) EXPECT_EQ(readFile(out + png).substr(0, 4), "\x89PNG");
    // Ports are JSON object keys and therefore text: "0" is the port, and the number 0 after it is
    // the buffer's place on that port.
    const json& in = result["inputs"]["0"][0];
    EXPECT_EQ(in["file"], "in_0_0.raw");
    EXPECT_EQ(in["format"], 35);
    EXPECT_EQ(in["width"], 64);
    EXPECT_EQ(in["stride"], 64);
    EXPECT_EQ(in["scanline"], 48);
    EXPECT_EQ(in["roleId"], 2);
    EXPECT_EQ(in["metadata"]["korvan.snapshot.imageName"]["text"], "IMG_1.jpg");
    // Exposure times in Android metadata are nanoseconds, so this is 10 ms. json::array spells out
    // that a list of one value is expected, as tag values are lists even when they hold a single
    // number.
    EXPECT_EQ(in["metadata"]["android.sensor.exposureTime"]["i64"], json::array({10000000}));
    // 0.5 has an exact binary form, so it survives the way through a 32-bit float and can be
    // compared for equality. A value such as 0.1 would come back slightly different.
    EXPECT_EQ(in["metadata"]["com.korvan.ultraHDR.residualGain"]["f32"], json::array({0.5}));
    // The key has to be there with a null value: the reference is const, so a lookup would not
    // create it.
    EXPECT_TRUE(in["physicalMetadata"].is_null());
    EXPECT_EQ(result["outputs"]["0"][0]["format"], 538982489);

    // Nothing but the result folder is left beside it.
    for (const auto& entry : fs::directory_iterator(c.dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("out.tmp"), std::string::npos) << entry.path();
}

// Takes the optional parts out of the idle capture and checks what disappears with them. Without
// "enable" there is no isEnabled call of the host's own and the answer is null, without "flush"
// there is no flushRequest, and as needPreProcess answers false, preProcess and postProcess are
// not called either. Six of the ten calls of the full capture remain.
TEST(PeltaHostRun, FramesFormWithoutDumpOrQuery) {
    CaptureDir c;
    json capture = idleCapture();
    // The property is set, but to a text the dump switch does not take as on, so the run must end
    // with an empty dump list and no dump file, which the last two checks confirm.
    capture["properties"]["persist.vendor.algoengine.swremosaic.dump"] = "true";  // not the integer 1
    capture.erase("enable");
    capture.erase("flush");
    capture["request"]["form"] = "frames";
    // Has to go together with the change of form: a capture in the frames form that still has
    // outputs is refused as bad input, as the OutputsInFramesForm case shows.
    capture["request"].erase("outputs");
    capture["request"]["inputs"]["0"][0]["format"] = "YUV420";  // the name of 35
    c.write(capture);
    const std::string out = c.dir / "out";

    HostRun run = runHost({"run", c.capturePath(), "--out", out}, c.dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json result = json::parse(readFile(out + "/result.json"));
    EXPECT_TRUE(result["enabled"].is_null());
    EXPECT_EQ(result["status"], 0);
    // The capture gave the format by name, while the result reports the number, so the name was
    // resolved on the way in.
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
    // One row for each way the switch and the tags can meet. "0" turns the plugin off although the
    // tags ask for it, "5" turns it on without them, and "-1" leaves the decision to the tags,
    // which is why it appears twice with opposite answers.
    struct Case {
        const char* force;
        // When false, the metadata of the enable query is emptied but the query itself stays, so
        // isEnabled is still asked and "enabled" is a real true or false, not null.
        bool withTags;
        bool enabled;
    } cases[] = {{"0", true, false}, {"5", false, true}, {"-1", true, true}, {"-1", false, false}};
    for (const Case& k : cases) {
        CaptureDir c;
        json capture = idleCapture();
        capture["properties"]["persist.vendor.camera.algoengine.idle.enable"] = k.force;
        if (!k.withTags) capture["enable"]["metadata"] = json::object();
        c.write(capture);
        HostRun run = runHost({"run", c.capturePath(), "--out", c.dir / "out"}, c.dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        json result = json::parse(readFile(c.dir / "out/result.json"));
        EXPECT_EQ(result["enabled"], k.enabled) << "force " << k.force << ", tags " << k.withTags;
        // The plugin logs the value it holds, so this shows that the property reached it. The
        // enabled flag alone could be right by chance, for instance when "-1" with tags and a
        // forced "5" both give true.
        EXPECT_TRUE(anyLineContains(result["log"], std::string("forceEnable:") + k.force)) << k.force;
    }
}

// Without --out the result goes to pelta-out/ plus the capture's file name without its extension,
// below the current folder: capture.json gives pelta-out/capture. The second run finds a result
// already there and must replace it as a whole.
TEST(PeltaHostRun, DefaultFolderAndReplacingAnEarlierResult) {
    CaptureDir c;
    c.write(idleCapture());
    const std::string out = c.dir / "pelta-out/capture";
    ASSERT_EQ(runHost({"-q", "run", "capture.json"}, c.dir.path()).exitCode, 0);  // an earlier result
    // A result folder carries this small marker file, and its exact text is fixed here. Changing
    // the text changes what earlier result folders look like to the program.
    EXPECT_EQ(readFile(out + "/.pelta-host"), "result\n");
    // A file no run writes. If the second run only wrote over the files it knows, this one would
    // survive and mix old content into the new result.
    writeFile(out + "/stale.txt", "from an earlier run");

    HostRun run = runHost({"run", "capture.json"}, c.dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(out + "/result.json"));
    EXPECT_TRUE(fs::exists(out + "/dumps/IdlePlugin_input_64x48_roleId_2"));
    EXPECT_FALSE(fs::exists(out + "/stale.txt"));
    EXPECT_EQ(json::parse(readFile(out + "/result.json"))["status"], 0);
}

// With PELTA_DUMP_ROOT set, dumps leave the result folder altogether: no out/dumps is created, and
// the path in result.json is the full one below that root and not the relative "dumps/..." of an
// ordinary run.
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

// A gain-map request whose JPEG dumps meet a full disk (the dump files are links to /dev/full):
// pelta-host runs to its end, and the request's status, map and metadata are those of the same
// request without dumps.
TEST(PeltaHostRun, GainMapJpegDumpOnAFullDiskLeavesTheResultAsWithoutDumps) {
    // Skips, and does not fail, where the plugin or the device is missing. GTEST_SKIP returns from
    // the function it stands in, so both checks have to be in the test body and not in a helper.
    if (!fs::exists(binaryDir() + "/libcom.korvan.plugin.gainmap.so")) GTEST_SKIP() << "the gain-map plugin is not built";
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // Two inputs of the same 64 x 48 picture size: port 0 with one byte per sample and stride 64,
    // port 1 with two bytes per sample and therefore stride 128. The capture has no "properties",
    // so the run without dumps has no switch set at all.
    const json capture = json::parse(R"({
      "library": "com.korvan.plugin.gainmap",
      "createInfo": { "frameworkCameraId": 0, "operationMode": 0, "initSize": [64, 48] },
      "request": {
        "form": "buffers",
        "inputs": { "0": [ { "format": 35, "width": 64, "height": 48, "stride": 64, "scanline": 48, "planes": 2,
                             "file": "sdr.yuv",
                             "metadata": { "com.korvan.ultraHDR.residualGain": { "f32": [0.5, 2] } } } ],
                    "1": [ { "format": 54, "width": 64, "height": 48, "stride": 128, "scanline": 48, "planes": 2,
                             "file": "hdr.p010" } ] },
        "outputs": { "0": [ { "format": 538982489, "width": 32, "height": 24, "stride": 64 } ] }
      }
    })");
    // What one run leaves for the comparison, copied into memory because the temporary folder
    // belongs to the lambda and does not outlast it.
    struct Run {
        json result;
        std::string map;
    };
    // Runs the capture once. Folder layout, links and dump root are the same for both calls, so
    // the JPEG property is the only thing that can make the two results differ. The lambda returns
    // a value, which rules out ASSERT macros inside it: they return nothing, so only EXPECT and
    // ADD_FAILURE are used.
    auto runCapture = [&capture](bool jpegDumps) {
        CaptureDir c;
        json withSettings = capture;
        // The capture has no properties object yet. Indexing the non-const copy creates it, and
        // the shared capture outside the lambda stays as it was.
        if (jpegDumps) withSettings["properties"]["persist.vendor.camera.algoengine.gainmap.dumpToJpeg"] = "1";
        c.write(withSettings, patternBytes(kYuvBytes, 3));
        // Two bytes per sample and a half-size chroma plane: 64 x 2 x 48 x 3 / 2 is 9216 bytes,
        // the size that stride 128 and scanline 48 call for. A file of another length would be
        // refused before the plugin ran.
        writeFile(c.dir / "hdr.p010", patternBytes(kWidth * 2 * kHeight * 3 / 2, 5));
        const std::string root = c.dir / "dumps";
        fs::create_directories(root);
        // The link stands at the very name the plugin's dump uses. /dev/full can be opened, but
        // writes to it fail with "no space left", so the error strikes in the middle of writing
        // the JPEG and not when the file is opened.
        fs::create_symlink("/dev/full", root + "/_sdr.jpg");
        fs::create_symlink("/dev/full", root + "/_hdr.jpg");
        HostRun run = runHost({"run", c.capturePath(), "--out", c.dir / "out"}, c.dir.path(), {{"PELTA_DUMP_ROOT", root}});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        Run r;
        // Returns a Run whose result is still null. The caller tests for that before it indexes
        // the JSON, so a crashed host is reported with its own error text and not as a JSON
        // exception.
        if (!fs::exists(c.dir / "out/result.json")) {
            ADD_FAILURE() << "no result.json; pelta-host said: " << run.err;
            return r;
        }
        r.result = json::parse(readFile(c.dir / "out/result.json"));
        r.map = readFile(c.dir / "out/out_0_0.raw");
        // With dumps, the links that took the failed writes are gone; without, nobody touched them.
        EXPECT_EQ(fs::exists(fs::symlink_status(root + "/_sdr.jpg")), !jpegDumps);
        // symlink_status looks at the link itself. A plain fs::exists would follow it to
        // /dev/full, which exists whatever happens to the link.
        EXPECT_EQ(fs::exists(fs::symlink_status(root + "/_hdr.jpg")), !jpegDumps);
        return r;
    };
    const Run plain = runCapture(false);
    const Run dumped = runCapture(true);
    // Both results are const, and indexing a const null value throws, so a run without a result
    // has to end the test here.
    ASSERT_FALSE(plain.result.is_null());
    ASSERT_FALSE(dumped.result.is_null());
    EXPECT_EQ(plain.result["status"], 0);
    EXPECT_EQ(dumped.result["status"], plain.result["status"]);
    EXPECT_EQ(dumped.map, plain.map);
    // The file holds whole rows with their padding: stride 64 times 24 rows is 1536 bytes,
    // although the map is only 32 pixels wide.
    EXPECT_EQ(plain.map.size(), 64u * 24u);
    EXPECT_EQ(dumped.result["outputs"]["0"][0]["metadata"], plain.result["outputs"]["0"][0]["metadata"]);
    EXPECT_TRUE(plain.result["outputs"]["0"][0]["metadata"].contains("com.korvan.ultraHDR.metadata"));
    EXPECT_TRUE(anyLineContains(dumped.result["log"], "_sdr.jpg failed: Output file write error"));
    EXPECT_TRUE(anyLineContains(dumped.result["log"], "_hdr.jpg failed: Output file write error"));
    // Shows that the comparison run really went without dumps. If both had tried to write them,
    // equal results would prove nothing.
    EXPECT_FALSE(anyLineContains(plain.result["log"], "JPEG dump"));
}

// The example captures shipped with pelta-host run as they are (those whose plugin is built).
TEST(PeltaHostRun, ExampleCaptures) {
    // Counts the captures that really ran. The loop may skip every example when no plugin is
    // built, and without the count the test would then pass without having tested anything.
    int ran = 0;
    for (const auto& entry : fs::directory_iterator(PELTA_HOST_EXAMPLES)) {
        if (entry.path().extension() != ".json") continue;
        json capture = json::parse(readFile(entry.path().string()));
        std::string library = capture["library"].get<std::string>();
        // A library without a slash is a plugin name, looked up as lib<name>.so beside the binary,
        // and the example is skipped when that file is missing. A library given as a path is not
        // filtered and has to run.
        if (library.find('/') == std::string::npos &&
            !fs::exists(binaryDir() + "/lib" + library + ".so"))
            continue;
        // A fresh folder for each example keeps the results apart and out of the examples folder,
        // which is only read.
        TempDir dir;
        HostRun run = runHost({"run", entry.path().string(), "--out", dir / "out"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << entry.path() << ": " << run.err;
        json result = json::parse(readFile(dir / "out/result.json"));
        EXPECT_EQ(result["status"], 0) << entry.path();
        ++ran;
    }
    EXPECT_GE(ran, 1);  // at least the idle example
}

// Help text is looked for on standard output only. --jpeg-quality has to appear in the help of
// each of the three subcommands, so adding the option to one of them does not pass for the others.
TEST(PeltaHostHelp, NamesTheUltraHdrCommandAndTheQualityOption) {
    TempDir dir;
    HostRun top = runHost({"--help"}, dir.path());
    EXPECT_NE(top.out.find("ultrahdr"), std::string::npos) << top.out;
    for (const char* command : {"run", "demo", "ultrahdr"}) {
        HostRun help = runHost({command, "--help"}, dir.path());
        EXPECT_NE(help.out.find("--jpeg-quality"), std::string::npos) << command << ": " << help.out;
    }
}

// The anchor demo: a sharp frame at the reference exposure is chosen (never the blurred frame 0),
// every frame carries the index, the summary gives the library's scores, and the chosen frame's

struct BadCase {
    // Becomes the end of the test's name, so it must be unique within the table and consist of
    // letters and digits; GoogleTest refuses duplicates and names with spaces or punctuation.
    const char* name;
    // Breaks one thing, either in the capture held in memory or in the files of the case's folder.
    // It is null for rows that bring their own text in rawJson.
    std::function<void(json&, const TempDir&)> mutate;
    // Must match from the first character, so it fixes which file and which field the message
    // blames, down to the port and the index of the buffer.
    std::string expectedStart;  // after "pelta-host: "
    // Looked for anywhere in the message. It is kept apart from the start because some messages
    // have a path of the temporary folder between the two.
    std::string expectedPiece;
    // Needed for texts that a json object cannot hold, such as duplicate keys, cut-off input or
    // bytes that are not UTF-8.
    const char* rawJson = nullptr;  // written instead of the capture when set
    // Used by the rows where nothing known is close enough, to make sure that no far-fetched "did
    // you mean" is offered.
    const char* absentPiece = nullptr;  // must not be in the line when set
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Returns a reference into the capture, so the rows can change, add or erase fields in place. The
// capture must still have its request and port 0 when this is called.
json& input0(json& c) { return c["request"]["inputs"]["0"][0]; }
json& output0(json& c) { return c["request"]["outputs"]["0"][0]; }

// Builds the table of bad captures. Unless a row brings its own text, it starts from the valid
// idle capture and spoils a single aspect, so the message can only be about that. A new row needs
// a message specific enough that an earlier check in the host could not produce it by accident.
std::vector<BadCase> badCases() {
    // The first row pins the reported position. In its third line two spaces, "request":, a space,
    // the brace, a space, "inputs": and one more space take up 25 characters, so the closing brace
    // where a value belongs is at column 26.
    return {
        {"MalformedJson", nullptr, "capture.json: malformed JSON at line 3, column 26: syntax error", "",
         "{\n  \"library\": \"com.korvan.plugin.idle\",\n  \"request\": { \"inputs\": }\n}"},
        // The parser would keep one of the two widths without a word.
        {"DuplicateKey", nullptr, "capture.json: request.inputs.0[0].width: duplicate key \"width\"",
         "given twice in one object",
         R"({"library": "com.korvan.plugin.idle", "createInfo": {"initSize": [64, 48]},
             "request": {"form": "buffers",
                         "inputs": {"0": [{"format": 35, "width": 64, "height": 48, "width": 32}]},
                         "outputs": {"0": [{"format": 35, "width": 64, "height": 48}]}}})"},
        {"DuplicateTopLevelKey", nullptr, "capture.json: library: duplicate key \"library\"", "",
         R"({"library": "com.korvan.plugin.idle", "library": "com.korvan.plugin.gainmap",
             "request": {"form": "frames", "inputs": {"0": [{"format": 35, "width": 64, "height": 48}]}}})"},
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
             // 65536 x 65536 is 2 to the power 32, which would wrap to 0 in 32-bit arithmetic and
             // look harmless. The limit in the message, 268435456, is 16384 x 16384.
             input0(c)["width"] = 65536;
             input0(c)["height"] = 65536;
             // The idle capture's stride and scanline are far too small for the new size. They are
             // removed so that the complaint is about the pixel count and not about one of them.
             input0(c).erase("stride");
             input0(c).erase("scanline");
         },
         "capture.json: request.inputs.0[0].width: ", "65536x65536 is more than 268435456 pixels"},
        {"StrideBelowRow",
         [](json& c, const TempDir&) {
             // Replaces the whole output, so no field of the idle output interferes. Format 32
             // takes two bytes per sample here, so 100 pixels need a row of 200 bytes and a stride
             // of 150 is too short.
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
        // A misspelt field or tag names the nearest known one at that place.
        {"MisspeltFieldSuggestsTheNearest", [](json& c, const TempDir&) { input0(c)["strdie"] = 64; },
         "capture.json: request.inputs.0[0].strdie: ", "unknown field \"strdie\" (did you mean \"stride\"?)"},
        {"MisspeltTopLevelField",
         [](json& c, const TempDir&) { c["propreties"] = c["properties"]; c.erase("properties"); },
         "capture.json: propreties: ", "unknown field \"propreties\" (did you mean \"properties\"?)"},
        {"MisspeltCreateInfoField", [](json& c, const TempDir&) { c["createInfo"]["operationMod"] = 0; },
         "capture.json: createInfo.operationMod: ", "(did you mean \"operationMode\"?)"},
        {"MisspeltRequestField", [](json& c, const TempDir&) { c["request"]["frameNubmer"] = 1; },
         "capture.json: request.frameNubmer: ", "(did you mean \"frameNumber\"?)"},
        {"FieldNearNothingKnown", [](json& c, const TempDir&) { input0(c)["colourSpace"] = "bt709"; },
         "capture.json: request.inputs.0[0].colourSpace: ", "unknown field \"colourSpace\"", nullptr, "did you mean"},
        {"MisspeltVendorTag",
         [](json& c, const TempDir&) { c["enable"]["metadata"]["korvan.mfnr.enabeld"] = {{"u8", {1}}}; },
         "capture.json: enable.metadata[\"korvan.mfnr.enabeld\"]: ",
         "unknown tag \"korvan.mfnr.enabeld\" (did you mean \"korvan.mfnr.enabled\"?)"},
        {"MisspeltAndroidTag",
         [](json& c, const TempDir&) { input0(c)["metadata"]["android.sensor.exposureTiem"] = {{"i64", {1}}}; },
         "capture.json: request.inputs.0[0].metadata[\"android.sensor.exposureTiem\"]: ",
         "(did you mean \"android.sensor.exposureTime\"?)"},
        {"MisspeltAndroidMacroTag",
         [](json& c, const TempDir&) { input0(c)["metadata"]["ANDROID_SENSOR_TIMESTMP"] = {{"i64", {1}}}; },
         "capture.json: request.inputs.0[0].metadata[\"ANDROID_SENSOR_TIMESTMP\"]: ",
         "(did you mean \"ANDROID_SENSOR_TIMESTAMP\"?)"},
        {"TagNearNothingKnown",
         [](json& c, const TempDir&) { input0(c)["metadata"]["korvan.no.such.tag"] = {{"i32", {1}}}; },
         "capture.json: request.inputs.0[0].metadata[\"korvan.no.such.tag\"]: ", "unknown tag", nullptr,
         "did you mean"},
        {"PropertyTooLong",
         [](json& c, const TempDir&) { c["properties"]["persist.vendor.camera.x"] = std::string(92, 'a'); },
         "capture.json: properties.persist.vendor.camera.x: ", "at most 91"},
        {"LibraryNotBuilt", [](json& c, const TempDir&) { c["library"] = "com.korvan.plugin.nothere"; },
         "capture.json: library: ", "libcom.korvan.plugin.nothere.so does not exist"},
        {"LibraryDoesNotLoad",
         [](json& c, const TempDir& d) {
             // The file has to exist in the capture's folder, so that the lookup succeeds and the
             // failure comes from loading it. The row before covers a library that is not there at
             // all.
             writeFile(d / "fake.so", "not an ELF file");
             c["library"] = "fake.so";
         },
         "capture.json: library: cannot load ", "fake.so"},
        {"LibraryWithoutEntryPoint",
         [](json& c, const TempDir&) { c["library"] = binaryDir() + "/libcom.korvan.debug.so"; },
         "capture.json: library: ", "has no peltaconnect"},

        // Buffer files that are missing, not files, or not the size of the planes.
        {"MissingOutputBufferFile", [](json& c, const TempDir&) { output0(c)["file"] = "absent.raw"; },
         "capture.json: request.outputs.0[0].file: ", "absent.raw does not exist"},
        {"BufferFileIsAFolder",
         [](json& c, const TempDir& d) {
             // Creates something that does exist under the given name, which separates "is not a
             // regular file" from the "does not exist" of the missing-file rows.
             std::filesystem::create_directory(d / "frames");
             input0(c)["file"] = "frames";
         },
         "capture.json: request.inputs.0[0].file: ", "frames is not a regular file"},
        {"EmptyFileName", [](json& c, const TempDir&) { input0(c)["file"] = ""; },
         "capture.json: request.inputs.0[0].file: ", "empty file name"},
        {"EmptyBufferFile", [](json&, const TempDir& d) { writeFile(d / "sdr.yuv", ""); },
         "capture.json: request.inputs.0[0].file: ", "sdr.yuv is 0 bytes, expected 4608"},
        {"FileWithoutTheStridePadding", [](json& c, const TempDir&) { input0(c)["stride"] = 80; },
         "capture.json: request.inputs.0[0].file: ", "sdr.yuv is 4608 bytes, expected 5760 (2 plane(s) of stride 80)"},
        {"FileWithoutTheScanlinePadding", [](json& c, const TempDir&) { input0(c)["scanline"] = 50; },
         "capture.json: request.inputs.0[0].file: ", "sdr.yuv is 4608 bytes, expected 4800"},

        // Sizes that contradict each other.
        {"BufferSizeBelowThePlanes", [](json& c, const TempDir&) { input0(c)["bufferSize"] = 4607; },
         "capture.json: request.inputs.0[0].bufferSize: ", "4607 bytes cannot hold the planes' 4608 bytes"},
        {"StrideSplitsASample",
         [](json& c, const TempDir&) {
             // A row of 10 two-byte samples is 20 bytes, so a stride of 21 passes the check for
             // being long enough and fails only because it is odd and would split a sample.
             c["request"]["outputs"]["0"][0] = {{"format", "RAW16"}, {"width", 10}, {"height", 4}, {"stride", 21}};
         },
         "capture.json: request.outputs.0[0].stride: ", "21 bytes is not a whole number of 2-byte samples"},
        {"PlanesNotANumber", [](json& c, const TempDir&) { input0(c)["planes"] = "two"; },
         "capture.json: request.inputs.0[0].planes: ", "must be an integer, not a string"},

        // Pixel formats.
        {"FormatZero", [](json& c, const TempDir&) { input0(c)["format"] = 0; },
         "capture.json: request.inputs.0[0].format: ", "unknown pixel format 0"},
        {"FormatNegative", [](json& c, const TempDir&) { input0(c)["format"] = -35; },
         "capture.json: request.inputs.0[0].format: ", "out of range"},
        {"FormatNotAnInteger", [](json& c, const TempDir&) { input0(c)["format"] = 35.5; },
         "capture.json: request.inputs.0[0].format: ", "must be an integer, not a number"},
        {"FormatOfAnOutput", [](json& c, const TempDir&) { output0(c)["format"] = 1; },
         "capture.json: request.outputs.0[0].format: ", "unknown pixel format 1"},

        // Metadata: unknown tags, wrong types, malformed entries.
        {"UnknownPhysicalTag",
         [](json& c, const TempDir&) { input0(c)["physicalMetadata"] = {{"android.no.such", {{"i64", {1}}}}}; },
         "capture.json: request.inputs.0[0].physicalMetadata[\"android.no.such\"]: ", "unknown tag"},
        {"WrongTypeOfAnI64Tag",
         [](json& c, const TempDir&) { input0(c)["metadata"]["android.sensor.exposureTime"] = {{"i32", {1}}}; },
         "capture.json: request.inputs.0[0].metadata[\"android.sensor.exposureTime\"]: ", "carries i64, not i32"},
        {"TextForAnIntegerTag",
         [](json& c, const TempDir&) {
             input0(c)["metadata"]["com.korvan.pelta2.preAnchorProc"] = {{"text", "one"}};
         },
         "capture.json: request.inputs.0[0].metadata[\"com.korvan.pelta2.preAnchorProc\"]", "i32"},
        {"TagValuesNotAnArray",
         [](json& c, const TempDir&) { input0(c)["metadata"]["korvan.mfnr.enabled"] = {{"u8", 1}}; },
         "capture.json: request.inputs.0[0].metadata[\"korvan.mfnr.enabled\"]", "must be an array"},
        {"TagEntryNotAnObject",
         [](json& c, const TempDir&) { input0(c)["metadata"]["korvan.mfnr.enabled"] = json::array({1}); },
         "capture.json: request.inputs.0[0].metadata[\"korvan.mfnr.enabled\"]: ", "must be an object with one type key"},
        {"TagWithTwoTypes",
         [](json& c, const TempDir&) {
             // Each type key is valid by itself; having two leaves open which one counts. The
             // entry is refused and neither is picked.
             input0(c)["metadata"]["korvan.mfnr.enabled"] = {{"u8", {1}}, {"i32", {1}}};
         },
         "capture.json: request.inputs.0[0].metadata[\"korvan.mfnr.enabled\"]: ", "must be an object with one type key"},
        {"TagValueNotANumber",
         [](json& c, const TempDir&) { c["enable"]["metadata"]["com.korvan.pelta2.preAnchorProc"] = {{"i32", {"1"}}}; },
         "capture.json: enable.metadata[\"com.korvan.pelta2.preAnchorProc\"].i32[0]: ", "integer"},
        {"MetadataNotAnObject", [](json& c, const TempDir&) { input0(c)["metadata"] = json::array(); },
         "capture.json: request.inputs.0[0].metadata: ", "must be an object, not an array"},

        // Requests without buffers.
        {"EmptyInputMap", [](json& c, const TempDir&) { c["request"]["inputs"] = json::object(); },
         "capture.json: request.inputs: ", "no input buffers"},
        {"EmptyInputPort", [](json& c, const TempDir&) { c["request"]["inputs"]["0"] = json::array(); },
         "capture.json: request.inputs.0: ", "no buffers on the port"},
        // Without outputs the plugin is asked for them; the idle plugin asks for none.
        {"MissingOutputsThePluginDoesNotAskFor", [](json& c, const TempDir&) { c["request"].erase("outputs"); },
         "capture.json: request.outputs: ", "the plugin's customizeOutBufferFormats asked for none"},
        {"EmptyOutputPort", [](json& c, const TempDir&) { c["request"]["outputs"]["0"] = json::array(); },
         "capture.json: request.outputs.0: ", "no buffers on the port"},
        {"InputsNotAnObject", [](json& c, const TempDir&) { c["request"]["inputs"] = json::array(); },
         "capture.json: request.inputs: ", "must be an object"},

        // Absurd sizes.
        {"ZeroWidth", [](json& c, const TempDir&) { input0(c)["width"] = 0; },
         "capture.json: request.inputs.0[0].width: ", "must be at least 1"},
        {"ZeroHeight", [](json& c, const TempDir&) { output0(c)["height"] = 0; },
         "capture.json: request.outputs.0[0].height: ", "must be at least 1"},
        {"NegativeHeight", [](json& c, const TempDir&) { input0(c)["height"] = -1; },
         "capture.json: request.inputs.0[0].height: ", "out of range"},
        {"WidthBeyond32Bits", [](json& c, const TempDir&) { input0(c)["width"] = 4294967296LL; },
         "capture.json: request.inputs.0[0].width: ", "out of range"},
        {"HugeWidthOneRow",
         [](json& c, const TempDir&) {
             // 4294967295 is the largest value that still fits 32 bits, so it passes the range
             // check that stops 4294967296 in the row above. With a single row, the pixel count is
             // what refuses it.
             output0(c) = {{"format", "RAW16"}, {"width", 4294967295LL}, {"height", 1}};
         },
         "capture.json: request.outputs.0[0].width: ", "4294967295x1 is more than 268435456 pixels"},
        {"PlanesOverflow64Bits",
         [](json& c, const TempDir&) {
             // Width and height are tiny, and the stride is even, so the earlier checks pass.
             // Stride times scanline is just below 2 to the power 64, and the additional half-size
             // chroma plane carries the sum beyond it; the size check must not be fooled by a
             // wrapped total.
             output0(c) = {{"format", "P010"}, {"width", 2}, {"height", 2}, {"stride", 4294967294LL},
                           {"scanline", 4294967295LL}};
         },
         "capture.json: request.outputs.0[0].stride: ", "more than 1073741824"},
        {"RowTimesBytesBeyondTheLimit",
         [](json& c, const TempDir&) {
             // 16384 x 16384 is exactly the permitted pixel count, so that check passes. At stride
             // 65536 the first plane alone takes 1073741824 bytes, exactly the byte limit, and the
             // chroma plane adds half as much again.
             output0(c) = {{"format", "P010"}, {"width", 16384}, {"height", 16384}, {"stride", 65536}};
         },
         "capture.json: request.outputs.0[0].stride: ", "more than 1073741824"},
        {"HugeBufferSize", [](json& c, const TempDir&) { input0(c)["bufferSize"] = 4294967295LL; },
         "capture.json: request.inputs.0[0].bufferSize: ", "4294967295 is more than 1073741824"},
        {"NegativeInitSize", [](json& c, const TempDir&) { c["createInfo"]["initSize"] = {64, -48}; },
         "capture.json: createInfo.initSize[1]: ", "out of range"},

        // Fields that are not numbers (or not of their kind).
        {"WidthAsText", [](json& c, const TempDir&) { input0(c)["width"] = "64"; },
         "capture.json: request.inputs.0[0].width: ", "must be an integer, not a string"},
        {"WidthWithAFraction", [](json& c, const TempDir&) { input0(c)["width"] = 64.5; },
         "capture.json: request.inputs.0[0].width: ", "must be an integer, not a number"},
        {"StrideNull", [](json& c, const TempDir&) { input0(c)["stride"] = nullptr; },
         "capture.json: request.inputs.0[0].stride: ", "must be an integer, not null"},
        {"FrameNumberAsText", [](json& c, const TempDir&) { c["request"]["frameNumber"] = "seven"; },
         "capture.json: request.frameNumber: ", "must be an integer, not a string"},
        {"NegativeTimestamp", [](json& c, const TempDir&) { c["request"]["timestamp"] = -1; },
         "capture.json: request.timestamp: ", "out of range"},
        {"RoleIdAsBoolean", [](json& c, const TempDir&) { input0(c)["roleId"] = true; },
         "capture.json: request.inputs.0[0].roleId: ", "must be an integer, not a boolean"},
        {"FlushAsText", [](json& c, const TempDir&) { c["flush"] = "yes"; }, "capture.json: flush: ",
         "must be true or false"},
        {"InitSizeNotAPair", [](json& c, const TempDir&) { c["createInfo"]["initSize"] = {64}; },
         "capture.json: createInfo.initSize: ", "must be [width, height]"},
        {"CameraIdAsText", [](json& c, const TempDir&) { c["createInfo"]["frameworkCameraId"] = "back"; },
         "capture.json: createInfo.frameworkCameraId: ", "must be an integer, not a string"},

        // Text that is not a capture.
        {"TruncatedJson", nullptr, "capture.json: malformed JSON at line 2", "", "{\n  \"library\": \"com.korvan"},
        {"TrailingGarbage", nullptr, "capture.json: malformed JSON at line 1", "",
         "{\"library\": \"com.korvan.plugin.idle\"} trailing"},
        {"EmptyCaptureFile", nullptr, "capture.json: malformed JSON at line 1, column 1", "", ""},
        {"TopLevelArray", nullptr, "capture.json: ", "must be an object", "[1, 2]"},
        {"NumberBeyondDouble", nullptr, "capture.json: malformed JSON", "1e400",
         "{\"library\": \"com.korvan.plugin.idle\", \"request\": {\"frameNumber\": 1e400}}"},
        {"InvalidUtf8", nullptr, "capture.json: malformed JSON at line 1", "",
         "{\"library\": \"com.korvan.plugin.\xff\"}"},

        // Libraries that are not plugins.
        {"LibraryNameEmpty", [](json& c, const TempDir&) { c["library"] = ""; }, "capture.json: library: ",
         "empty library name"},
        {"LibraryNotText", [](json& c, const TempDir&) { c["library"] = 42; }, "capture.json: library: ",
         "must be a string"},
        {"LibraryPathMissing", [](json& c, const TempDir&) { c["library"] = "./plugins/libcom.korvan.plugin.x.so"; },
         "capture.json: library: ", "plugins/libcom.korvan.plugin.x.so does not exist"},
        {"LibraryIsAFolder",
         [](json& c, const TempDir& d) {
             // The path exists and ends in .so, so a test for existence alone would let it
             // through; the loader has to be the one that refuses it.
             std::filesystem::create_directory(d / "libfolder.so");
             c["library"] = "libfolder.so";
         },
         "capture.json: library: cannot load ", "libfolder.so"},
        {"LibraryIsAnExecutable", [](json& c, const TempDir&) { c["library"] = PELTA_HOST_BINARY; },
         "capture.json: library: cannot load ", "pelta-host"},
    };
}

// The fixture has no state of its own. It only gives the suite its name and carries the table row
// as parameter.
class PeltaHostBadCapture : public ::testing::TestWithParam<BadCase> {};

// What is in a folder, but the runner's own files for the captured stdout and stderr.
std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    // Walks the tree recursively, so a file written into an existing subfolder is noticed as well
    // as a new entry at the top.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = entry.path().lexically_relative(dir).string();
        // rfind with position 0 is a starts-with test. As names are relative to the folder, only
        // entries at its top whose name begins with ".host-" are left out.
        if (name.rfind(".host-", 0) != 0) names.push_back(name);
    }
    // Directory iteration has no defined order. Sorting makes two listings of an unchanged folder
    // equal as vectors.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs one row of the table and holds it to the same contract as all the others: exit code 2, a
// single line on standard error that starts with the place of the mistake, and a folder left
// exactly as it was.
TEST_P(PeltaHostBadCapture, OneClearLineNoOutput) {
    const BadCase& bad = GetParam();
    CaptureDir c;
    json capture = idleCapture();
    // Written before the row's change is applied, because several rows overwrite this file with a
    // shorter, longer or empty one. The other way round, their broken file would be replaced by a
    // good one.
    writeFile(c.dir / "sdr.yuv", patternBytes(kYuvBytes, 1));
    if (bad.mutate) bad.mutate(capture, c.dir);
    // rawJson wins when it is set, and the capture in memory is then ignored. Otherwise the
    // changed capture is written out indented.
    writeFile(c.capturePath(), bad.rawJson != nullptr ? std::string(bad.rawJson) : capture.dump(2));
    // The parent folder "results" does not exist either, so the test also notices a host that
    // creates the parents of its output folder before it has checked the input.
    const std::string out = c.dir / "results/out";
    // Taken after the last input file is in place and directly before the run, so that any
    // difference afterwards is the host's doing.
    const std::vector<std::string> before = folderEntries(c.dir.path());

    HostRun run = runHost({"run", c.capturePath(), "--out", out}, c.dir.path());
    // 2 is the bad-input exit; a signal (128 + n) or a sanitizer's report (exit 1 with its own
    // lines) is not.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // Nothing written anywhere: no result folder, no temporary one, no dumps.
    EXPECT_EQ(folderEntries(c.dir.path()), before);
    const std::string prefix = "pelta-host: " + bad.expectedStart;
    const std::string error = withoutProgress(run.err);
    EXPECT_EQ(error.compare(0, prefix.size(), prefix), 0) << run.err;
    EXPECT_NE(error.find(bad.expectedPiece), std::string::npos) << run.err;
    if (bad.absentPiece != nullptr) {
        EXPECT_EQ(error.find(bad.absentPiece), std::string::npos) << run.err;
    }
    // Must come before the check for one line. For an empty string find gives npos, and size() - 1
    // wraps round to that same value, so the comparison would hold and an absent message would
    // pass as one line.
    ASSERT_FALSE(error.empty());
    // The first line break being the last character means exactly one line, ended properly.
    EXPECT_EQ(error.find('\n'), error.size() - 1) << "more than one line: " << run.err;
    EXPECT_FALSE(fs::exists(c.dir / "results")) << "output appeared for bad input";
    // pelta-out is the folder used without --out. It must not appear here either, although another
    // folder was named.
    EXPECT_FALSE(fs::exists(c.dir / "pelta-out"));
}

// ValuesIn copies the rows, so the temporary vector may go away. The lambda turns each row's name
// into the test's name, which makes a single case selectable with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, PeltaHostBadCapture, ::testing::ValuesIn(badCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// The output path is taken by an ordinary file. The host has to say so in exactly one line and
// leave the content alone, since it cannot know whose file it is.
TEST(PeltaHostBadInput, OutputPathIsAFile) {
    CaptureDir c;
    c.write(idleCapture());
    writeFile(c.dir / "out", "not a folder");
    HostRun run = runHost({"run", c.capturePath(), "--out", c.dir / "out"}, c.dir.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(withoutProgress(run.err), "pelta-host: " + (c.dir / "out") + ": exists and is not a folder; not replacing it\n");
    EXPECT_EQ(readFile(c.dir / "out"), "not a folder");
    EXPECT_FALSE(fs::exists(c.dir / "out/dumps"));
}

// The output folder given is the current folder, which also holds the capture and its input.
// Replacing it would delete the very files the run reads, so both are checked to be still there
// after the refusal.
TEST(PeltaHostBadInput, NeverReplacesAFolderThatIsNotAResult) {
    CaptureDir c;
    c.write(idleCapture());
    HostRun run = runHost({"run", "capture.json", "--out", "."}, c.dir.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("is (or holds) the current folder; not replacing it"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(c.capturePath()));
    EXPECT_TRUE(fs::exists(c.dir / "sdr.yuv"));
}

// A 4.3-megapixel RAW16 frame: its preview is area-averaged to half size unless --full-previews.
TEST(PeltaHostRun, BigFramesGetReducedPreviewsUnlessFullAreAsked) {
    TempDir dir;
    const uint32_t width = 2400, height = 1800;
    std::string frame(size_t{width} * height * 2, '\0');
    // Fills only the second byte of each sample. Read as little-endian, that gives values from 4 x
    // 256 = 1024 to 10 x 256 = 2560 in a pattern that repeats every seven samples, so the frame is
    // neither black nor flat.
    for (size_t i = 0; i < frame.size() / 2; ++i) frame[2 * i + 1] = static_cast<char>(4 + (i % 7));
    writeFile(dir / "frame.raw16", frame);
    // Gives no stride or scanline, so the host has to assume rows without padding: 2400 x 2 bytes
    // times 1800 rows is 8640000 bytes, the length of the file written above.
    json capture = {{"library", "com.korvan.plugin.idle"},
                    {"createInfo", {{"initSize", {width, height}}}},
                    {"request",
                     {{"form", "frames"},
                      {"inputs", {{"0", {{{"format", 32}, {"width", width}, {"height", height}, {"file", "frame.raw16"}}}}}}}}};
    writeFile(dir / "capture.json", capture.dump());
    // Reads the picture size straight from the PNG header. The signature takes 8 bytes and the
    // first chunk's length and type 4 each, which puts the width at offset 16 and the height at
    // 20.
    auto pngSize = [](const std::string& png) {
        auto be32 = [&](size_t at) {
            // PNG stores numbers with the highest byte first. The cast to uint8_t comes before the
            // widening, as a char above 127 may be negative and would fill the upper bits with
            // ones.
            return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                   uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
        };
        // A missing or cut-off file gives 0 x 0. That matches no expected size, so the check fails
        // cleanly and does not read past the end.
        return png.size() > 24 ? std::make_pair(be32(16), be32(20)) : std::make_pair(0u, 0u);
    };
    ASSERT_EQ(runHost({"-q", "run", "capture.json", "--out", "small"}, dir.path()).exitCode, 0);
    // Half of 2400 x 1800 in each direction. Nothing in the command asks for this; it is the
    // default for a frame of this size.
    EXPECT_EQ(pngSize(readFile(dir / "small/in_0_0.png")), std::make_pair(1200u, 900u));
    ASSERT_EQ(runHost({"-q", "run", "capture.json", "--out", "full", "--full-previews"}, dir.path()).exitCode, 0);
    EXPECT_EQ(pngSize(readFile(dir / "full/in_0_0.png")), std::make_pair(width, height));
    EXPECT_EQ(readFile(dir / "full/in_0_0.raw"), frame);  // the buffer itself is never reduced
}

// Command-line mistakes are like capture errors: one line, exit 2, nothing on standard output.
struct CommandLineCase {
    // Used as the end of the test's name, with the same limits as in the table of bad captures.
    const char* name;
    std::vector<std::string> args;
    // Only a part of the message. For the option rows it is just the option's name, so the test
    // does not depend on how the rest of the sentence is worded.
    const char* expectedPiece;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class PeltaHostCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Checks standard output for emptiness as well, so a script that reads it never mistakes a usage
// error for a result. The position of the first line break proves that the message is a single
// line.
TEST_P(PeltaHostCommandLine, MistakeIsOneLineExitTwo) {
    TempDir dir;
    const HostRun run = runHost(GetParam().args, dir.path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("pelta-host: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(GetParam().expectedPiece), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, PeltaHostCommandLine,
    ::testing::Values(
        CommandLineCase{"UnknownCommand", {"frobnicate"}, "unknown command \"frobnicate\"; commands: info, run"},
        CommandLineCase{"MistypedCommand", {"rnu", "capture.json"}, "unknown command \"rnu\" (did you mean \"run\"?)"},
        CommandLineCase{"MissingArgument", {"run"}, "CAPTURE is required"},
        CommandLineCase{"BadOptionValue", {"run", "--jpeg-quality", "300", "capture.json"}, "--jpeg-quality"},
        CommandLineCase{"UnknownOption", {"demo", "--fast"}, "--fast"},
        CommandLineCase{"BadImportPlugin", {"import", "--plugin", "hdr", "a.png", "--out", "cap"}, "--plugin"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeltaHostHelp, ListsTheEnvironmentAndExitCodes) {
    TempDir dir;
    const HostRun run = runHost({"--help"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The equals sign belongs to what is searched for. PELTA_LOG alone would also be found inside
    // PELTA_LOG_LEVEL and PELTA_LOG_GROUP, and its own entry could go missing unnoticed.
    for (const char* variable : {"PELTA_LOG=", "PELTA_LOG_LEVEL=", "PELTA_LOG_GROUP=", "PELTA_DEBUG_MASK=",
                                 "PELTA_PROPERTIES=", "PELTA_DUMP_ROOT="})
        EXPECT_NE(run.out.find(variable), std::string::npos) << variable << " missing from:\n" << run.out;
    EXPECT_NE(run.out.find("4 the plugin crashed"), std::string::npos) << run.out;
}


// The complete message is compared, not a part of it, so a second line or a following error would
// fail the test. The output folder must not have been created on the way.
TEST(PeltaHostBadInput, MissingCaptureFile) {
    TempDir dir;
    HostRun run = runHost({"run", dir / "absent.json", "--out", dir / "out"}, dir.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(withoutProgress(run.err), "pelta-host: " + (dir / "absent.json") + ": no such capture file\n");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// A property nothing reads is set as asked but warned about, with the nearest property that is
// read: a misspelt switch would otherwise change nothing without a word.
struct UnreadPropertyCase {
    const char* name;
    // Added to the idle capture's own properties, which keep their correct values. The properly
    // spelt dump switch is therefore still in force beside the misspelt one.
    const char* property;
    // Compared as a whole, so the row also settles whether a suggestion is made: the "NearNothing"
    // text ends straight after "plugin".
    const char* warning;  // the whole line after "pelta-host: warning: capture.json: properties: "
};

void PrintTo(const UnreadPropertyCase& c, std::ostream* os) { *os << c.name; }

class PeltaHostUnreadProperty : public ::testing::TestWithParam<UnreadPropertyCase> {};

// Runs the idle capture twice in separate folders, once as it is and once with the additional
// property, and takes the first as the measure for the second. The unread property may cost a
// warning, but neither the exit code nor the outcome.
TEST_P(PeltaHostUnreadProperty, WarnsAndRunsAsWithoutIt) {
    const UnreadPropertyCase& c = GetParam();
    CaptureDir plain;
    plain.write(idleCapture());
    const HostRun baseline = runHost({"run", plain.capturePath(), "--out", plain.dir / "out"}, plain.dir.path());
    ASSERT_EQ(baseline.exitCode, 0) << baseline.err;

    CaptureDir typo;
    json capture = idleCapture();
    capture["properties"][c.property] = "1";
    typo.write(capture);
    const HostRun run = runHost({"run", typo.capturePath(), "--out", typo.dir / "out"}, typo.dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Equality with one line means that the capture's other properties drew no warning.
    EXPECT_EQ(withoutProgress(run.err),
              std::string("pelta-host: warning: capture.json: properties: ") + c.warning + "\n");

    // The run itself is the one without the stray property.
    const json before = json::parse(readFile(plain.dir / "out/result.json"));
    const json after = json::parse(readFile(typo.dir / "out/result.json"));
    // Chosen fields are compared and not the whole documents, which have to differ: the second
    // result lists the additional property.
    EXPECT_EQ(after["status"], before["status"]);
    EXPECT_EQ(after["enabled"], before["enabled"]);
    EXPECT_EQ(callNames(after), callNames(before));
    EXPECT_EQ(after["dumps"].size(), before["dumps"].size());
    EXPECT_EQ(readFile(typo.dir / "out/out_0_0.raw"), readFile(plain.dir / "out/out_0_0.raw"));
    EXPECT_EQ(after["properties"][c.property], "1");  // still set: a plugin outside the list may read it
}

// A swap of letters, a difference in case only and a surplus letter each lead to the nearest known
// name. The last row is close to nothing and gets the warning without a suggestion.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeltaHostUnreadProperty,
    ::testing::Values(
        UnreadPropertyCase{"SwappedLetters", "persist.vendor.algoengine.swremosaic.dmup",
                           "\"persist.vendor.algoengine.swremosaic.dmup\" is read by no plugin (did you mean "
                           "\"persist.vendor.algoengine.swremosaic.dump\"?)"},
        UnreadPropertyCase{"WrongCase", "persist.vendor.camera.gainmap.scalefactor",
                           "\"persist.vendor.camera.gainmap.scalefactor\" is read by no plugin (did you mean "
                           "\"persist.vendor.camera.gainmap.scaleFactor\"?)"},
        UnreadPropertyCase{"ExtraLetter", "vendor.debug.camera.deflicker.enable.dumps",
                           "\"vendor.debug.camera.deflicker.enable.dumps\" is read by no plugin (did you mean "
                           "\"vendor.debug.camera.deflicker.enable.dump\"?)"},
        UnreadPropertyCase{"NearNothing", "my.own.switch", "\"my.own.switch\" is read by no plugin"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same warning where properties come from elsewhere: each capture of a corpus run, and the
// PELTA_PROPERTIES file (whose every line the plugins' lookups read, and which they ignore as a
// whole when a line is not key=value).
TEST(PeltaHostUnreadPropertyElsewhere, CorpusCapturesAndThePropertiesFileAreWarnedAbout) {
    TempDir dir;
    for (const char* name : {"typo", "clean"}) {
        json capture = idleCapture();
        // Only one of the two captures gets the misspelt property, so the single expected warning
        // also shows that it is tied to its capture and not repeated for the other. The comparison
        // goes through std::string because comparing char pointers would compare addresses.
        if (std::string(name) == "typo") capture["properties"]["persist.vendor.algoengine.swremosaic.dmup"] = "1";
        fs::create_directories(dir / ("corpus/" + std::string(name)));
        writeFile(dir / ("corpus/" + std::string(name) + "/capture.json"), capture.dump(2));
        writeFile(dir / ("corpus/" + std::string(name) + "/sdr.yuv"), patternBytes(kYuvBytes, 1));
    }
    const HostRun corpus = runHost({"run", dir / "corpus", "--out", dir / "out"}, dir.path());
    EXPECT_EQ(corpus.exitCode, 0) << corpus.err;
    // In a corpus run the warning begins with the capture's key, "typo", where a single run has
    // the file name capture.json. Every capture there has the same file name, so it would not tell
    // them apart.
    EXPECT_EQ(withoutProgress(corpus.err),
              "pelta-host: warning: typo: properties: \"persist.vendor.algoengine.swremosaic.dmup\" is read by no "
              "plugin (did you mean \"persist.vendor.algoengine.swremosaic.dump\"?)\n");

    CaptureDir c;
    c.write(idleCapture());
    // Three kinds of line in one file: a comment, a property that is read, and one that is not.
    // The last has spaces around its equals sign, and the warning must show the name without them.
    writeFile(dir / "props", "# switches\npersist.vendor.algoengine.swremosaic.dump=1\nmy.own.switch = 2\n");
    HostRun run = runHost({"run", c.capturePath(), "--out", c.dir / "a"}, c.dir.path(),
                          {{"PELTA_PROPERTIES", dir / "props"}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(withoutProgress(run.err), "pelta-host: warning: PELTA_PROPERTIES " + (dir / "props") +
                                            ": \"my.own.switch\" is read by no plugin\n");

    writeFile(dir / "broken", "persist.vendor.algoengine.swremosaic.dump=1\nno equals sign here\n");
    run = runHost({"run", c.capturePath(), "--out", c.dir / "b"}, c.dir.path(), {{"PELTA_PROPERTIES", dir / "broken"}});
    // A broken properties file is reported, but it does not stop the run: the capture itself is in
    // order, so the exit code stays 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(withoutProgress(run.err), "pelta-host: warning: PELTA_PROPERTIES: " + (dir / "broken") +
                                            ":2: expected key=value; none of its properties is set\n");
}

// A corpus with a capture inside another's folder (a/capture.json and a/b/capture.json): each
// result folder is a flat key, so neither lands inside the other, whatever the order they run in.
TEST(PeltaHostCorpus, NestedCapturesGetResultFoldersSideBySide) {
    // Runs the same corpus one capture at a time and then with two jobs, since the order in which
    // parents and children finish must not change where the results go.
    for (const char* jobs : {"1", "2"}) {
        TempDir dir;
        for (const char* place : {"corpus/a", "corpus/a/b", "corpus/a/b/c"}) {
            fs::create_directories(dir / place);
            writeFile(dir / (std::string(place) + "/capture.json"), idleCapture().dump(2));
            writeFile(dir / (std::string(place) + "/sdr.yuv"), patternBytes(kYuvBytes, 1));
        }
        const HostRun run = runHost({"-q", "run", "corpus", "--out", "out", "--jobs", jobs}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << jobs << ": " << run.out << run.err;
        // The key is the path below the corpus with each slash turned into two underscores: a/b/c
        // becomes a__b__c. All three results are thus direct children of the output folder.
        for (const char* key : {"a", "a__b", "a__b__c"}) {
            EXPECT_TRUE(fs::exists(dir / ("out/" + std::string(key) + "/result.json"))) << jobs << " " << key;
            // Looks for the capture's row in the printed table: key, exit code 0 and decision are
            // compared, while the third of the four cells is left open.
            EXPECT_FALSE(findTableRow(run.out, [&](const std::vector<std::string>& cells) {
                             return cells.size() == 4 && cells[0] == key && cells[1] == "0" &&
                                    cells[3] == "enabled, passed through, 1 dump written";
                         }).empty())
                << key << "\n" << run.out;
            // Nothing but the run's own files in a result folder: no other capture's folder.
            for (const auto& entry : fs::directory_iterator(dir / ("out/" + std::string(key))))
                EXPECT_TRUE(!entry.is_directory() || entry.path().filename() == "dumps") << entry.path();
        }
    }
}

// A corpus run's folder gets one summary.json listing every capture in the table's order, each with
// its result folder and capture file, a capture that could not run with its exit code and message;
// a summary.json of the user's in --out is left as it is.
TEST(PeltaHostCorpus, SummaryJsonListsEveryCaptureAndSparesTheUsers) {
    TempDir dir;
    for (const char* place : {"corpus/a", "corpus/b"}) {
        fs::create_directories(dir / place);
        writeFile(dir / (std::string(place) + "/capture.json"), idleCapture().dump(2));
        writeFile(dir / (std::string(place) + "/sdr.yuv"), patternBytes(kYuvBytes, 1));
    }
    // A third capture that names an input file which does not exist. It is bad input for this
    // capture alone; the two before it stay runnable.
    json broken = idleCapture();
    broken["request"]["inputs"]["0"][0]["file"] = "missing.yuv";
    fs::create_directories(dir / "corpus/c");
    writeFile(dir / "corpus/c/capture.json", broken.dump(2));

    const HostRun run = runHost({"-q", "run", "corpus", "--out", "out", "--jobs", "2"}, dir.path());
    // One capture that could not run gives the whole command the bad-input exit code, although the
    // other two ran to their end.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    const json summary = json::parse(readFile(dir / "out/summary.json"));
    EXPECT_EQ(summary["schema"], "pelta-host summary 1");
    ASSERT_EQ(summary["captures"].size(), 3u) << summary.dump(2);
    for (size_t i = 0; i < 2; ++i) {
        const json& entry = summary["captures"][i];
        const std::string key = i == 0 ? "a" : "b";
        EXPECT_EQ(entry["name"], key);
        EXPECT_EQ(entry["folder"], key);
        // The capture file is recorded as it was reached from the command line, relative here
        // because the corpus was given that way.
        EXPECT_EQ(entry["capture"], "corpus/" + key + "/capture.json");
        EXPECT_EQ(entry["exit"], 0);
        EXPECT_EQ(entry["line"], "enabled, passed through, 1 dump written");
        // The decision appears twice, in the corpus summary and in the summary inside the
        // capture's own folder. Both must agree, whichever of them a reader opens.
        EXPECT_EQ(json::parse(readFile(dir / ("out/" + key + "/summary.json")))["captures"][0]["decision"],
                  entry["decision"]);
    }
    const json& failed = summary["captures"][2];
    EXPECT_EQ(failed["name"], "c");
    EXPECT_EQ(failed["exit"], 2);
    // The key is there with null, so a reader can tell that no decision was reached without having
    // to test for a missing field.
    EXPECT_TRUE(failed["decision"].is_null());
    EXPECT_NE(failed["error"].get<std::string>().find("missing.yuv"), std::string::npos) << failed.dump();
    // The report of such a run shows the capture that could not run as well.
    const HostRun report = runHost({"-q", "report", "out"}, dir.path());
    // The report is made from the finished output folder alone and succeeds although one of its
    // captures failed.
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(readFile(dir / "out/report.html").find("data-capture=\"c\""), std::string::npos);

    // The user's own summary.json in the folder given: kept, with a warning.
    fs::create_directories(dir / "mine");
    // Valid JSON, but not in the form the host writes: it lacks the "schema" entry checked above.
    // The file is the user's and has to survive byte for byte.
    writeFile(dir / "mine/summary.json", "{\"my\": \"notes\"}\n");
    // Names two capture folders one by one instead of their parent. They are still treated as a
    // corpus, each getting a folder below "mine".
    const HostRun again = runHost({"-q", "run", "corpus/a", "corpus/b", "--out", "mine"}, dir.path());
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(readFile(dir / "mine/summary.json"), "{\"my\": \"notes\"}\n");
    EXPECT_NE(again.err.find("mine/summary.json is not one pelta-host wrote; left as it is"), std::string::npos)
        << again.err;
    // Leaving the user's file alone costs only the overall summary. The results of the single
    // captures, with summaries of their own, are still written.
    EXPECT_TRUE(fs::exists(dir / "mine/a/summary.json"));
}

// Corpus folders as people leave them: links to folders are followed (one outside the corpus too),
// a loop and a second way to one folder are each a warning and run nothing twice, a corpus given
// through a link or with a trailing slash gives the same non-empty keys, and without --out two
// corpora go to folders of their own.
TEST(PeltaHostCorpus, LinksLoopsTrailingSlashesAndTheDefaultFolder) {
    TempDir dir;
    auto writeCapture = [&](const std::string& place) {
        fs::create_directories(dir / place);
        writeFile(dir / (place + "/capture.json"), idleCapture().dump(2));
        writeFile(dir / (place + "/sdr.yuv"), patternBytes(kYuvBytes, 1));
    };
    // This capture's path below the corpus is empty, so its key has to come from the name of the
    // corpus folder.
    writeCapture("corpus");  // at the top of the corpus itself
    writeCapture("corpus/a");
    writeCapture("elsewhere/x");
    fs::create_directory_symlink(dir / "corpus/a", dir / "corpus/b");          // a second way to a
    fs::create_directory_symlink(dir / "corpus", dir / "corpus/a/up");         // a loop
    fs::create_directory_symlink(dir / "elsewhere", dir / "corpus/ext");       // outside, followed
    fs::create_directory_symlink(dir / "corpus", dir / "through-link");

    // The capture reached through the link "ext" is named after the link and not after its real
    // folder: ext__x, not elsewhere__x.
    const std::set<std::string> expected = {"corpus", "a", "ext__x"};
    for (const char* given : {"corpus", "corpus/", "through-link"}) {
        SCOPED_TRACE(given);
        // Each round starts without an output folder, so that the summary read below can only come
        // from this round's run.
        fs::remove_all(dir / "out");
        const HostRun run = runHost({"-q", "run", given, "--out", "out"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const json summary = json::parse(readFile(dir / "out/summary.json"));
        std::set<std::string> keys;
        for (const json& entry : summary["captures"]) keys.insert(entry["name"].get<std::string>());
        // Only the capture at the top changes its key with the way the corpus is given. A trailing
        // slash must still give "corpus" and not an empty name; the link gives its own name.
        const std::set<std::string> want =
            std::string(given) == "through-link" ? std::set<std::string>{"through-link", "a", "ext__x"} : expected;
        EXPECT_EQ(keys, want) << summary.dump(2);
        // The set above would hide a capture that ran twice under one key, so the number of
        // entries is checked separately.
        EXPECT_EQ(summary["captures"].size(), 3u) << "the folder reached twice ran once";
        // The expected text blames "b" and not "a": the real folder has to be searched before the
        // link to it, or the capture would run under the link's name and the set of keys would
        // change.
        EXPECT_NE(run.err.find("/b: leads to a folder already searched; not followed"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("/a/up: leads to a folder already searched; not followed"), std::string::npos)
            << run.err;
    }

    // Without --out: pelta-out/<corpus>, one folder per corpus.
    writeCapture("second/c");
    // Two runs without --out must not replace each other's results, which is why the corpus's name
    // is part of the default folder and both are examined only after the second run.
    ASSERT_EQ(runHost({"-q", "run", "corpus"}, dir.path()).exitCode, 0);
    ASSERT_EQ(runHost({"-q", "run", "second"}, dir.path()).exitCode, 0);
    EXPECT_TRUE(fs::exists(dir / "pelta-out/corpus/a/result.json"));
    EXPECT_TRUE(fs::exists(dir / "pelta-out/second/c/result.json"));
    EXPECT_EQ(json::parse(readFile(dir / "pelta-out/corpus/summary.json"))["captures"].size(), 3u);
    EXPECT_EQ(json::parse(readFile(dir / "pelta-out/second/summary.json"))["captures"].size(), 1u);
}

// Runs pelta-host like runHost, but as the unprivileged user `nobody` when this test runs as root
// (for whom permissions do not stop reading): a folder made unreadable is then unreadable to it.
HostRun runHostUnprivileged(const std::vector<std::string>& args, const std::string& cwd) {
    // Owns the argument texts. The pointers in argv refer into these strings, so the vector has to
    // be complete before the first pointer is taken, and it has to stay alive until the child has
    // called exec.
    std::vector<std::string> argStore;
    std::istringstream emulator(PELTA_HOST_EMULATOR);
    // The emulator setting may consist of several words, the command and its options. Splitting at
    // white space makes each an argument of its own, and a blank setting adds nothing.
    for (std::string word; emulator >> word;) argStore.push_back(word);
    argStore.push_back(PELTA_HOST_BINARY);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The names begin with ".host-", the prefix that folderEntries leaves out of its listings.
    const std::string outPath = cwd + "/.host-stdout-unprivileged", errPath = cwd + "/.host-stderr-unprivileged";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened while the child still has the rights of the test process. The descriptors stay
        // usable after the change of user, so the output can be captured even where that user
        // could not create the files.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Failures leave through _exit and not exit, so the forked copy of the test process does
        // not run its exit handlers or write out buffered text a second time. The parent sees 126
        // as exit code when the preparation failed and 127 when exec did.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
        // Settings from the surrounding shell could move the dumps or add warnings, so the child
        // starts without them.
        for (const char* name : {"PELTA_DUMP_ROOT", "PELTA_PROPERTIES", "PELTA_LOG", "PELTA_LOG_LEVEL",
                                 "PELTA_LOG_GROUP", "PELTA_DEBUG_MASK"})
            ::unsetenv(name);
        // The order is essential: supplementary groups first, then the group, the user last. Once
        // the user is changed, the process no longer has the right to change its groups. When the
        // test does not run as root, all of this is skipped and the current user is kept.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    HostRun run;
    int status = 0;
    // A signal can interrupt the wait before the child has ended. Only that case is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal n is reported as 128 + n, as a shell does, so a crash cannot be
    // confused with one of the program's small exit codes.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return run;
}

// A folder of the corpus that cannot be listed is a warning naming it, not passed over in
// silence, and the other captures run.
TEST(PeltaHostCorpus, AnUnreadableFolderIsNamedAndTheRestRun) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // the unprivileged run writes its results here
    // The locked folder holds a complete capture one level down, so there is something that goes
    // unrun and is worth a warning.
    for (const char* place : {"corpus/a", "corpus/locked/inner"}) {
        fs::create_directories(dir / place);
        writeFile(dir / (std::string(place) + "/capture.json"), idleCapture().dump(2));
        writeFile(dir / (std::string(place) + "/sdr.yuv"), patternBytes(kYuvBytes, 1));
    }
    fs::permissions(dir / "corpus/locked", fs::perms::none);
    const HostRun run = runHostUnprivileged({"-q", "run", "corpus", "--out", "out"}, dir.path());
    // The rights are given back straight after the run and before the first check, so the tree can
    // be listed and deleted again whatever the checks find.
    fs::permissions(dir / "corpus/locked", fs::perms::owner_all);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Comparing the whole text shows that the folder is named once and that the reason is the
    // system's own. The exit code above stays 0: a folder that cannot be read is a warning, not a
    // failed capture.
    EXPECT_EQ(withoutProgress(run.err), "pelta-host: warning: corpus/locked: cannot be read (Permission denied); "
                                        "captures in it are not run\n");
    EXPECT_TRUE(fs::exists(dir / "out/a/result.json")) << run.out << run.err;
}

// One capture.json that is a link to itself, and one that points nowhere: each is a warning
// naming it, and the rest of the corpus runs.
TEST(PeltaHostCorpus, ABrokenCaptureLinkIsSkippedWithAWarning) {
    TempDir dir;
    fs::create_directories(dir / "corpus/good");
    fs::create_directories(dir / "corpus/loop");
    fs::create_directories(dir / "corpus/gone");
    writeFile(dir / "corpus/good/capture.json", idleCapture().dump(2));
    writeFile(dir / "corpus/good/sdr.yuv", patternBytes(kYuvBytes, 1));
    // A relative link target is resolved from the folder the link is in, so this link leads to
    // itself and opening it ends in an error instead of looping for ever.
    fs::create_symlink("capture.json", dir / "corpus/loop/capture.json");
    // The target never existed. Together with the self-link this covers two different system
    // errors behind the same kind of warning.
    fs::create_symlink("nowhere.json", dir / "corpus/gone/capture.json");
    const HostRun run = runHost({"-q", "run", "corpus", "--out", "out"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string warnings = withoutProgress(run.err);
    // The text stops at the opening bracket: the system's reason follows there and differs between
    // the two links. The searches are independent, so the order of the warnings does not matter.
    EXPECT_NE(warnings.find("pelta-host: warning: corpus/loop/capture.json: cannot be read ("), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("pelta-host: warning: corpus/gone/capture.json: cannot be read ("), std::string::npos)
        << warnings;
    // The second line break has to be the last character, which means exactly two lines: one
    // warning for each broken link and nothing about the good capture.
    EXPECT_EQ(warnings.find("\n", warnings.find("\n") + 1), warnings.size() - 1) << "two lines: " << warnings;
    EXPECT_TRUE(fs::exists(dir / "out/good/result.json"));
}

// A shared dump root (PELTA_DUMP_ROOT) others write to as well: result.json lists only the dumps
// this run's plugin wrote, not a newer file of someone else's, and a link planted where the
// plugin's dump goes is not written through.
TEST(PeltaHostRun, SharedDumpRootListsOnlyThisRunsDumpsAndFollowsNoPlantedLink) {
    CaptureDir c;
    c.write(idleCapture());
    const std::string root = c.dir / "shared";
    fs::create_directories(root + "/other");
    writeFile(root + "/other/foreign.raw", "someone else's");
    // Dated an hour ahead, so the file counts as newer than the start of the run. Picking dumps by
    // their modification time alone would list it.
    fs::last_write_time(root + "/other/foreign.raw", fs::file_time_type::clock::now() + std::chrono::hours(1));
    HostRun run = runHost({"-q", "run", "capture.json", "--out", "out"}, c.dir.path(), {{"PELTA_DUMP_ROOT", root}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json result = json::parse(readFile(c.dir / "out/result.json"));
    // Only an expectation, so that with too many entries the checks below still show which one
    // comes first. The assertion that follows stops just when there is none to look at.
    EXPECT_EQ(result["dumps"].size(), 1u) << result["dumps"].dump();
    ASSERT_FALSE(result["dumps"].empty());
    EXPECT_EQ(result["dumps"][0]["name"], "IdlePlugin_input_64x48_roleId_2");
    EXPECT_EQ(result["dumps"][0]["written"], true);
    EXPECT_EQ(readFile(root + "/other/foreign.raw"), "someone else's");

    const std::string planted = c.dir / "planted";
    fs::create_directories(planted);
    writeFile(c.dir / "precious.txt", "precious");
    // The link has exactly the name the plugin gives its dump. If the dump were simply opened for
    // writing, its bytes would land in precious.txt.
    fs::create_symlink(c.dir / "precious.txt", planted + "/IdlePlugin_input_64x48_roleId_2");
    run = runHost({"-q", "run", "capture.json", "--out", "out2"}, c.dir.path(), {{"PELTA_DUMP_ROOT", planted}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(c.dir / "precious.txt"), "precious");
    result = json::parse(readFile(c.dir / "out2/result.json"));
    ASSERT_EQ(result["dumps"].size(), 1u) << result["dumps"].dump();
    // The dump the plugin asked for is still listed, marked as not written, so a reader of
    // result.json learns that it is missing. The run itself succeeds all the same.
    EXPECT_EQ(result["dumps"][0]["written"], false);
}

// `plugins`: every plugin library beside pelta-host, with what the plugins' documentation says it
// reads. The four are built with this test; the provider answers are the plugin frame's own
// (the same as `info` prints).

}  // namespace
}  // namespace pelta::test
