// The idle plugin driven through its shared library, as the engine drives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "android_testing.h"
#include "pluginutils_testing.h"
#include "test_support.h"

using namespace vualgo2;
using pelta::test::LoadedPlugin;
using pelta::test::ScopedProperty;
using pelta::test::TestImage;

namespace {

constexpr const char* kIdle = "com.korvan.plugin.idle";
constexpr const char* kForceSwitch = "persist.vendor.camera.algoengine.idle.enable";
constexpr const char* kDumpSwitch = "persist.vendor.algoengine.swremosaic.dump";

// The defaults serve tests that don't look at these values; the log test passes its own so that it
// can recognise them in the output.
CreateInfo createInfo(uint32_t cameraId = 0, uint32_t width = 4000, uint32_t height = 3000, uint32_t roleId = 0) {
    CreateInfo info;
    info.frameworkCameraId = cameraId;
    info.operationMode = 0x8001;
    info.initSize = {width, height};
    info.roleId = roleId;
    info.instanceName = "idle#0";
    return info;
}

// The flags tell an absent tag from one that is present with the value 0.
struct Tags {
    bool hasPreAnchor;
    int32_t preAnchor;
    bool hasMfnr;
    uint8_t mfnr;
};

// A tag whose flag is false is never written, so the plugin meets metadata without it.
VuaParams paramsWith(const Tags& t) {
    VuaParams params;
    params.metadata = pelta::test::makeMetadata();
    if (t.hasPreAnchor) pelta::test::setI32(*params.metadata, "com.korvan.pelta2.preAnchorProc", {t.preAnchor});
    if (t.hasMfnr) pelta::test::setU8(*params.metadata, "korvan.mfnr.enabled", {t.mfnr});
    return params;
}

}  // namespace

// The loggedForce field is the number the plugin should print for the switch. It can't be taken
// from the text alone, because an unset property has none and is logged as -1, just like the text
// "-1".
struct EnableCase {
    const char* forceSwitch;  // nullptr: property unset (the switch reads -1)
    Tags tags;
    bool enabled;
    int loggedForce;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case in
// place of raw bytes. The cast prints mfnr as a number, not as a character.
void PrintTo(const EnableCase& c, std::ostream* os) {
    *os << "force=" << (c.forceSwitch ? c.forceSwitch : "unset") << " preAnchor=" << c.tags.preAnchor
        << " mfnr=" << int(c.tags.mfnr) << " -> " << c.enabled;
}

class IdleEnablement : public ::testing::TestWithParam<EnableCase> {};

TEST_P(IdleEnablement, FollowsTagsOrTheForceSwitchReadAtLoad) {
    const EnableCase& c = GetParam();
    pelta::test::resetObservations();
    // The pointer keeps the property set until the test ends, and leaves it truly unset for the
    // nullptr case. It has to be filled before LoadedPlugin, since the switch is read at load.
    std::unique_ptr<ScopedProperty> force;
    if (c.forceSwitch) force = std::make_unique<ScopedProperty>(kForceSwitch, c.forceSwitch);
    LoadedPlugin lib(kIdle);
    ASSERT_TRUE(lib.ok()) << lib.error();
    auto plugin = lib.create();
    CreateInfo info = createInfo();
    plugin->initialize(&info, VuaNodeInterface{});
    EXPECT_EQ(plugin->isEnabled(paramsWith(c.tags)), c.enabled);
    // needPreProcess asks isEnabled: the idle plugin supports pre-processing and is never done.
    EXPECT_EQ(plugin->needPreProcess(paramsWith(c.tags)), c.enabled);
    char expected[160];
    // Absent tags are logged as 0. The last case below, for example, expects "isEnable:1
    // preAnchorProc:2, forceEnable:5, mfnrTagValue:0".
    std::snprintf(expected, sizeof(expected), "[IdlePlugin]isEnable:%d preAnchorProc:%d, forceEnable:%d, mfnrTagValue:%d",
                  c.enabled, c.tags.hasPreAnchor ? c.tags.preAnchor : 0, c.loggedForce, c.tags.hasMfnr ? c.tags.mfnr : 0);
    // Two lines, because isEnabled runs once directly and once through needPreProcess. The reset
    // at the start of the test keeps lines of earlier cases out of the count.
    EXPECT_EQ(pelta::test::logLinesWith(expected).size(), 2u) << expected;
    plugin->destroy();
}

// With the switch at -1 the tags decide: preAnchor must be 1 and mfnr non-zero, so {1, 7} enables
// while {2, 1} and {1, 0} don't. Any other switch value overrides them: 0 disables even {1, 1},
// and 5 enables with no tags at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdleEnablement,
    ::testing::Values(EnableCase{nullptr, {true, 1, true, 1}, true, -1},
                      EnableCase{nullptr, {true, 2, true, 1}, false, -1},
                      EnableCase{nullptr, {true, 1, true, 0}, false, -1},
                      EnableCase{nullptr, {false, 0, false, 0}, false, -1},
                      EnableCase{"-1", {true, 1, true, 7}, true, -1},
                      EnableCase{"0", {true, 1, true, 1}, false, 0},
                      EnableCase{"5", {false, 0, false, 0}, true, 5},
                      EnableCase{"5", {true, 2, true, 0}, true, 5}));

TEST(IdlePlugin, ForceSwitchIsReadOnceWhenTheLibraryLoads) {
    ScopedProperty force(kForceSwitch, "0");
    LoadedPlugin lib(kIdle);
    ASSERT_TRUE(lib.ok()) << lib.error();
    pelta::android::setProperty(kForceSwitch, "1");  // too late for this load
    auto plugin = lib.create();
    // The tags alone would enable the plugin, and so would the new value "1". False can therefore
    // come only from the "0" that was read at load, even though the object was created after the
    // change.
    EXPECT_FALSE(plugin->isEnabled(paramsWith({true, 1, true, 1})));
}

struct DumpCase {
    // Two of the values below test the range: 4294967297 is 2^32 + 1 and -4294967295 is 1 - 2^32,
    // so both leave 1 in the low 32 bits and a parser that truncates would dump. The value "11"
    // catches one that looks at the first digit only.
    const char* value;
    bool dumps;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << "dump=" << c.value << " -> " << c.dumps; }

class IdleDumpSwitch : public ::testing::TestWithParam<DumpCase> {};

TEST_P(IdleDumpSwitch, DumpsTheFirstInputWhenTheSwitchReadsOne) {
    const DumpCase& c = GetParam();
    pelta::test::resetObservations();
    ScopedProperty dump(kDumpSwitch, c.value);
    // A writable array, because mkdtemp replaces the X's in place. It is declared before
    // removeRoot, whose deleter still needs the path when the scope ends; the plugin and library,
    // declared later, are gone by then.
    char root[] = "/tmp/idle-dump-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    // The folder goes with the test, whichever way it ends.
    const std::unique_ptr<char, void (*)(char*)> removeRoot(root, [](char* path) { std::filesystem::remove_all(path); });
    pelta::pluginutils::setDumpRoot(root);

    LoadedPlugin lib(kIdle);
    ASSERT_TRUE(lib.ok()) << lib.error();
    auto plugin = lib.create();
    CreateInfo info = createInfo();
    plugin->initialize(&info, VuaNodeInterface{});

    TestImage input(kFormatYuv420, 64, 48);
    // The create info carries role 0, so the "_roleId_2" in the dump's name shows that the role
    // comes from the input frame.
    input.params.roleId = 2;
    // Since 7 is odd, the bytes run through all 256 values before they repeat (index 37 gives 259,
    // stored as 3). A shifted, shortened or constant dump would not compare equal.
    for (size_t i = 0; i < input.memory().size(); ++i) input.memory()[i] = static_cast<uint8_t>(i * 7);
    TestImage output(kFormatYuv420, 64, 48);
    ProcessRequestInfo request;
    request.inputBuffersMap[0].push_back(input.params);
    request.outputBuffersMap[0].push_back(output.params);
    // The request succeeds whether or not the dump is switched on.
    EXPECT_EQ(plugin->processRequest(&request), 0);

    auto dumps = pelta::pluginutils::dumps();
    if (!c.dumps) {
        EXPECT_TRUE(dumps.empty());
        return;
    }
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].name, "IdlePlugin_input_64x48_roleId_2");
    EXPECT_EQ(dumps[0].path, std::string(root) + "/IdlePlugin_input_64x48_roleId_2");
    std::ifstream file(dumps[0].path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, input.memory());  // both planes, as laid out in the buffer
}

// The switch is read as an integer property: a leading number counts, a value beyond the int
// range reads as the default 0 (it must not wrap around to 1).
INSTANTIATE_TEST_SUITE_P(Cases, IdleDumpSwitch,
                         ::testing::Values(DumpCase{"1", true}, DumpCase{"01", true}, DumpCase{"0x1", true},
                                           DumpCase{"1 ", true}, DumpCase{" 1", true}, DumpCase{"1x", true},
                                           DumpCase{"true", false}, DumpCase{"0", false}, DumpCase{"2", false},
                                           DumpCase{"11", false}, DumpCase{"4294967297", false},
                                           DumpCase{"-4294967295", false}, DumpCase{"x1", false}));

TEST(IdlePlugin, LogsInitialiseBothRequestFormsAndTheHandshake) {
    pelta::test::resetObservations();
    LoadedPlugin lib(kIdle);
    ASSERT_TRUE(lib.ok()) << lib.error();
    auto plugin = lib.create();
    CreateInfo info = createInfo(3, 4000, 3000, 2);
    // Set apart from createInfo's default, so the logged 0x9007 can only be the value passed in
    // here.
    info.operationMode = 0x9007;
    EXPECT_EQ(plugin->initialize(&info, VuaNodeInterface{}), 0);
    EXPECT_TRUE(pelta::test::logContains(
        "[IdlePlugin] init framework camera id = 3, initSize = [4000x3000], opmode:0x9007, roleId:2"));

    // The second call is accepted and logged like the first, again with mPreprocess:1, so the
    // value is a state and not a count of calls.
    EXPECT_EQ(plugin->preProcess(PreProcessInfo{}), 0);
    EXPECT_EQ(plugin->preProcess(PreProcessInfo{}), 0);
    EXPECT_EQ(pelta::test::logLinesWith("[IdlePlugin] preprocess Done with mPreprocess:1").size(), 2u);
    EXPECT_EQ(plugin->postProcess(), 0);
    EXPECT_TRUE(pelta::test::logContains("[IdlePlugin] postProcess Done"));

    // The expected strides are in bytes: P010 takes two per sample, so 32 pixels make 64, while Y8
    // takes one and 16 stays 16. Formats are printed as decimal numbers.
    TestImage in(kFormatP010, 32, 16);
    TestImage out(kFormatY8, 16, 8);
    ProcessRequestInfo request;
    // The input sits under key 1 while the other requests use 0, so its size would not be logged
    // if the plugin looked for key 0.
    request.inputBuffersMap[1].push_back(in.params);
    request.outputBuffersMap[0].push_back(out.params);
    EXPECT_EQ(plugin->processRequest(&request), 0);
    EXPECT_TRUE(pelta::test::logContains("input size: [32x16] stride: 64 scanline: 16 format: 54;output stride: 16 "
                                         "scanline: 8 format: 538982489"));

    // The second request form needs no output buffer here and has its own wording in the log.
    ProcessRequestInfoV2 frames;
    frames.inputBuffersMap[0].push_back(in.params);
    EXPECT_EQ(plugin->processRequest(&frames), 0);
    EXPECT_TRUE(pelta::test::logContains("input width: 32, height: 16, stride: 64, scanline: 16"));

    // A null argument is accepted and still logged.
    EXPECT_EQ(plugin->flushRequest(nullptr), 0);
    EXPECT_TRUE(pelta::test::logContains("[IdlePlugin] Done"));
    plugin->destroy();
    EXPECT_FALSE(pelta::test::logLinesWith("I VuAlgoEngine:", "destroy()X").empty());
}

TEST(IdlePlugin, RequestsWithoutBuffersAreRefusedWithoutTouchingAnything) {
    pelta::test::resetObservations();
    // With dumping on, a request that got as far as its input would leave a dump, which gives the
    // empty list at the end its meaning.
    ScopedProperty dump(kDumpSwitch, "1");
    LoadedPlugin lib(kIdle);
    ASSERT_TRUE(lib.ok()) << lib.error();
    auto plugin = lib.create();
    CreateInfo info = createInfo();
    plugin->initialize(&info, VuaNodeInterface{});

    TestImage image(kFormatYuv420, 16, 16);
    ProcessRequestInfo noInputs;
    noInputs.outputBuffersMap[0].push_back(image.params);
    ProcessRequestInfo emptyVector;
    // Indexing creates key 0 with an empty vector, so the map itself isn't empty. A check of the
    // map alone would go on to read a first frame that doesn't exist.
    emptyVector.inputBuffersMap[0];
    emptyVector.outputBuffersMap[0].push_back(image.params);
    ProcessRequestInfo noOutputs;
    noOutputs.inputBuffersMap[0].push_back(image.params);
    // A refused request still returns 0; the error line in the log is what tells it from a
    // processed one.
    for (ProcessRequestInfo* r : {&noInputs, &emptyVector, &noOutputs}) EXPECT_EQ(plugin->processRequest(r), 0);
    ProcessRequestInfoV2 noFrames;
    EXPECT_EQ(plugin->processRequest(&noFrames), 0);

    // One line for each of the three requests above and one for the request without frames.
    EXPECT_EQ(pelta::test::logLinesWith("E VuAlgoEngine:", "nothing done").size(), 4u);
    EXPECT_TRUE(pelta::pluginutils::dumps().empty());
}

TEST(IdlePlugin, HandshakeCallsFromSeveralThreadsAreSafe) {
    pelta::test::resetObservations();
    LoadedPlugin lib(kIdle);
    ASSERT_TRUE(lib.ok()) << lib.error();
    auto plugin = lib.create();
    CreateInfo info = createInfo();
    plugin->initialize(&info, VuaNodeInterface{});
    std::vector<std::thread> threads;
    // Threads 0 and 2 pre-process and 1 and 3 flush, 200 times each, so either call should be
    // logged 400 times. The lambda copies t because the loop changes it while the threads run.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&plugin, t] {
            for (int i = 0; i < 200; ++i) {
                if (t % 2 == 0) plugin->preProcess(PreProcessInfo{});
                else plugin->flushRequest(nullptr);
            }
        });
    }
    // The threads use plugin by reference, so all must have ended before the log is counted and
    // the plugin destroyed.
    for (auto& t : threads) t.join();
    // Each of the 400 lines has to read 1, whatever flushes ran in between. The next count can't
    // pick these lines up, as "preprocess" separates the prefix from "Done".
    EXPECT_EQ(pelta::test::logLinesWith("[IdlePlugin] preprocess Done with mPreprocess:1").size(), 400u);
    EXPECT_EQ(pelta::test::logLinesWith("[IdlePlugin] Done").size(), 400u);
    plugin->destroy();
}
