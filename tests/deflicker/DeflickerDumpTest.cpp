// Debug dumps of the deflicker plugin: names, folder, fallback and the shared run count.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "DeflickerTestHelpers.h"
#include "pluginutils_testing.h"

namespace {

using namespace deflicker_test;
namespace fs = std::filesystem;

// Points the plugin's dump output at a temporary folder that stands in for the device root, then
// compares the recorded dump names, the stored bytes and the log lines with what each case
// expects. A dump keeps its absolute device name, and its file lands at the root followed by that
// name. The dump root, the dump records and the run count are shared beyond one plugin object, so
// the fixture saves and restores the root, and tests read the count before a run instead of
// assuming a value. Runs go through deflickerForAIS, while name cases call getDumpFileName
// directly with a fixed count and frame index.
class DeflickerDump : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        // TearDown deletes the parent of this path, so the path must lie one level inside a folder
        // that belongs to this test alone.
        root = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        previousRoot = pelta::pluginutils::dumpRoot();
        pelta::pluginutils::setDumpRoot(root);
    }
    void TearDown() override {
        // The old root comes back before the folder is deleted, so the shared setting never names
        // a folder that is gone.
        pelta::pluginutils::setDumpRoot(previousRoot);
        fs::remove_all(fs::path(root).parent_path());
    }
    // The folder that exists on the device before the camera runs.
    void makeCameraFolder() { fs::create_directories(fs::path(root) / "data/vendor/camera"); }

    // Keeps the order in which the dumps were recorded. Tests compare the whole vector, so a
    // changed dump order fails them as well as a changed name.
    std::vector<std::string> dumpNames() {
        std::vector<std::string> names;
        for (const auto& d : pelta::pluginutils::dumps()) names.push_back(d.name);
        return names;
    }

    // The property lasts until this function returns, while the runs come later. Dumping therefore
    // depends on the plugin reading the switch while it is being made.
    std::unique_ptr<vualgo2::Vudeflickerplugin> dumpingPlugin(uint32_t cameraId) {
        pelta::test::ScopedProperty dump("vendor.debug.camera.deflicker.enable.dump", "1");
        return makePlugin(cameraId);
    }

    // One run with dumps on a two-frame burst of shot IMG_7 on camera 0x301 (code WT); returns the
    // dump names the run should give under `folder` ("/data/vendor/camera/DeFlk/" or its fallback).
    std::vector<std::string> runDumpingWideTele(int eligible, const std::string& folder) {
        auto plugin = dumpingPlugin(0x301);
        Burst burst = makeBurst(2);
        pelta::test::setText(burst.metadata(0), "korvan.snapshot.imageName", "IMG_7.jpg");
        setFlicker(burst.metadata(0), 4000, 100);
        // Read before the run, because a completed run advances the count while its dumps carry
        // the old value. With a count of 5 the first name ends in
        // 5_IMG_7_WT_DeFlk_input_64x32_0.BGGR.
        const std::string n = std::to_string(vualgo2::Vudeflickerplugin::deflickerRunCount());
        std::vector<double> scores(2);
        plugin->deflickerForAIS(burst.request.inputBuffersMap.at(0), {eligible}, scores.data());
        std::vector<std::string> names;
        for (const char* piece : {"input_64x32_0", "input_64x32_1", "output_64x32_0", "output_64x32_1"})
            names.push_back(folder + n + "_IMG_7_WT_DeFlk_" + piece + ".BGGR");
        return names;
    }

    std::string root;
    std::string previousRoot;
};

// A file that cannot be opened yields an empty vector rather than an error, so a missing dump
// shows up as a mismatch with the frame's bytes.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct NameCase {
    uint32_t cameraId;
    vualgo2::deflickerDumpStage stage;
    const char* expected;
};

class DeflickerDumpNames : public DeflickerDump, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DeflickerDumpNames, FollowTheCameraAndStage) {
    makeCameraFolder();
    auto plugin = makePlugin(GetParam().cameraId);
    char name[128];
    // Leaves the buffer without a terminator, so the string comparison below holds only if
    // getDumpFileName writes its own.
    std::fill(std::begin(name), std::end(name), 'x');
    // The 3 becomes the count at the front of the name and the last 0 the frame index before the
    // extension. No metadata is passed, so the extension here follows from the camera and not from
    // a frame's filter arrangement.
    plugin->getDumpFileName(name, sizeof(name), GetParam().stage, "shot", 4096, 3072, 3, 0);
    EXPECT_STREQ(name, GetParam().expected);
    // The test made just the camera folder; asking for a name is enough to create DeFlk below it,
    // before any dump is written.
    EXPECT_TRUE(fs::is_directory(fs::path(root) / "data/vendor/camera/DeFlk"));
    EXPECT_TRUE(pelta::test::logLinesWith("Failed to create dir").empty());
}

// Cameras 0 and 1 share the code W. The last case passes a stage value of 7 and expects "output",
// so a value other than DumpInput need not be DumpOutput to be named that way.
INSTANTIATE_TEST_SUITE_P(
    Cameras, DeflickerDumpNames,
    ::testing::Values(
        NameCase{0, vualgo2::DumpInput, "/data/vendor/camera/DeFlk/3_shot_W_DeFlk_input_4096x3072_0.RGGB"},
        NameCase{1, vualgo2::DumpOutput, "/data/vendor/camera/DeFlk/3_shot_W_DeFlk_output_4096x3072_0.RGGB"},
        NameCase{2, vualgo2::DumpInput, "/data/vendor/camera/DeFlk/3_shot_T_DeFlk_input_4096x3072_0.BGGR"},
        NameCase{3, vualgo2::DumpOutput, "/data/vendor/camera/DeFlk/3_shot_UW_DeFlk_output_4096x3072_0.BGGR"},
        NameCase{0x301, vualgo2::DumpInput, "/data/vendor/camera/DeFlk/3_shot_WT_DeFlk_input_4096x3072_0.BGGR"},
        NameCase{0x302, vualgo2::DumpInput, "/data/vendor/camera/DeFlk/3_shot_WU_DeFlk_input_4096x3072_0.RGGB"},
        NameCase{0x302, static_cast<vualgo2::deflickerDumpStage>(7),
                 "/data/vendor/camera/DeFlk/3_shot_WU_DeFlk_output_4096x3072_0.RGGB"}));

// The 128-byte buffer leaves 127 characters and a terminator. The folder takes 26 and "0_" takes
// 2, so 99 of the 200 letters fit and everything after them is lost, including the frame index:
// long names of different frames become equal.
TEST_F(DeflickerDump, NamesAreCutAt127Characters) {
    makeCameraFolder();
    auto plugin = makePlugin(1);
    char name[128];
    const std::string longName(200, 'n');
    plugin->getDumpFileName(name, sizeof(name), vualgo2::DumpInput, longName.c_str(), 64, 32, 0, 0);
    EXPECT_EQ(std::string(name).size(), 127u);
    EXPECT_EQ(std::string(name).rfind("/data/vendor/camera/DeFlk/0_nnn", 0), 0u);
}

TEST_F(DeflickerDump, TwoFrameRunDumpsInputsThenOutputsUnderOneCount) {
    makeCameraFolder();
    auto plugin = dumpingPlugin(3);
    // Frame 1 carries banding, so that its output differs from its input.
    pelta::deflicker::BandedBurstSpec spec;
    spec.width = 128;
    spec.height = 96;
    // 96 rows hold four band periods of 24 rows. A 10 ms exposure spans a whole cycle of 100 Hz
    // flicker, hence amplitude 0 for frame 0, while 2.5 ms spans a quarter of it and shows bands.
    spec.periodRows = 24.0;
    spec.exposureMs = {10.0, 2.5};
    spec.amplitude = {0.0, 0.25};
    Burst burst = makeBurst(2, 128, 96);
    fillFromSynthetic(burst, spec);
    pelta::test::setText(burst.metadata(0), "korvan.snapshot.imageName", "a.jpg");
    setFlicker(burst.metadata(0), 4000, 100);
    // Both copies are taken before the run because the target is corrected in place; afterwards
    // the input pixels of frame 1 exist nowhere else but in its dump.
    const auto input0 = burst.copyOf(0);
    const auto input1 = burst.copyOf(1);
    const int32_t c = vualgo2::Vudeflickerplugin::deflickerRunCount();
    std::vector<double> scores(2);
    plugin->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1}, scores.data());

    const std::string n = std::to_string(c);
    // Every frame of the burst is dumped at both stages, also frame 0, which no job corrects.
    const std::vector<std::string> expected = {
        "/data/vendor/camera/DeFlk/" + n + "_a_UW_DeFlk_input_128x96_0.BGGR",
        "/data/vendor/camera/DeFlk/" + n + "_a_UW_DeFlk_input_128x96_1.BGGR",
        "/data/vendor/camera/DeFlk/" + n + "_a_UW_DeFlk_output_128x96_0.BGGR",
        "/data/vendor/camera/DeFlk/" + n + "_a_UW_DeFlk_output_128x96_1.BGGR"};
    EXPECT_EQ(dumpNames(), expected);
    auto records = pelta::pluginutils::dumps();
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) {
        EXPECT_TRUE(r.written) << r.name;
        // The root and the name are joined as strings. Joining them with the path operator would
        // drop the root, because the name starts with a slash.
        EXPECT_EQ(r.path, root + r.name);
    }
    EXPECT_EQ(fileBytes(records[0].path), input0);
    EXPECT_EQ(fileBytes(records[1].path), input1);
    EXPECT_EQ(fileBytes(records[2].path), input0);           // frame 0 was the reference only
    // Compares with the frame as it is now, so this check has to stay ahead of the second run
    // below, which works on the same frame again.
    EXPECT_EQ(fileBytes(records[3].path), burst.copyOf(1));  // the corrected frame
    EXPECT_NE(burst.copyOf(1), input1);
    EXPECT_EQ(pelta::test::logLinesWith("I VUDEFLICKER_PLUGIN:", "Vudeflickerplugin----->dumpToFile /data/vendor/camera/DeFlk/")
                  .size(),
              4u);

    // The next run takes the next count.
    pelta::pluginutils::clearDumps();
    // Frame 1 has already been corrected once, so this run serves to check the names and not the
    // pixels.
    plugin->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1}, scores.data());
    ASSERT_FALSE(dumpNames().empty());
    EXPECT_EQ(dumpNames()[0], "/data/vendor/camera/DeFlk/" + std::to_string(c + 1) + "_a_UW_DeFlk_input_128x96_0.BGGR");
}

// The input dumps are written before the missing tuning set ends the run, so camera 0 leaves two
// inputs and no outputs. As that run does not advance the count, the following run uses the same
// number, and only the codes W and T keep the names apart.
TEST_F(DeflickerDump, RunWithoutTuningSetKeepsItsInputDumpsAndLeavesTheCountToTheNextRun) {
    makeCameraFolder();
    auto noTuning = dumpingPlugin(0);
    auto withTuning = dumpingPlugin(2);
    Burst burst = makeBurst(2);
    setFlicker(burst.metadata(0), 4000, 100);
    const int32_t c = vualgo2::Vudeflickerplugin::deflickerRunCount();
    std::vector<double> scores(2);
    // This run must come first: after the other one the count would be c + 1 and its names would
    // no longer match.
    noTuning->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1}, scores.data());
    withTuning->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1}, scores.data());
    const std::string n = std::to_string(c);
    // "unnamed" stands in the names because neither run finds an image name tag.
    const std::vector<std::string> expected = {
        "/data/vendor/camera/DeFlk/" + n + "_unnamed_W_DeFlk_input_64x32_0.RGGB",
        "/data/vendor/camera/DeFlk/" + n + "_unnamed_W_DeFlk_input_64x32_1.RGGB",
        "/data/vendor/camera/DeFlk/" + n + "_unnamed_T_DeFlk_input_64x32_0.BGGR",
        "/data/vendor/camera/DeFlk/" + n + "_unnamed_T_DeFlk_input_64x32_1.BGGR",
        "/data/vendor/camera/DeFlk/" + n + "_unnamed_T_DeFlk_output_64x32_0.BGGR",
        "/data/vendor/camera/DeFlk/" + n + "_unnamed_T_DeFlk_output_64x32_1.BGGR"};
    EXPECT_EQ(dumpNames(), expected);
    EXPECT_EQ(vualgo2::Vudeflickerplugin::deflickerRunCount(), c + 1);
}

TEST_F(DeflickerDump, FreshDumpRootTakesEveryDumpOfTheFirstRunIntoTheFolder) {
    // Nothing below the dump root yet: the whole folder path is made for the first dump.
    ASSERT_TRUE(fs::is_empty(root));
    const std::vector<std::string> expected = runDumpingWideTele(1, "/data/vendor/camera/DeFlk/");
    EXPECT_EQ(dumpNames(), expected);
    for (const auto& r : pelta::pluginutils::dumps()) {
        EXPECT_TRUE(r.written) << r.name;
        // The right-hand path has no leading slash, so joining keeps the root in front.
        EXPECT_EQ(fs::path(r.path).parent_path(), fs::path(root) / "data/vendor/camera/DeFlk") << r.path;
    }
    // Nothing landed beside the folder.
    for (const auto& entry : fs::directory_iterator(fs::path(root) / "data/vendor/camera"))
        EXPECT_EQ(entry.path().filename(), "DeFlk") << entry.path();
    EXPECT_TRUE(pelta::test::logLinesWith("Failed to create dir").empty());
    // Nothing was made in the working folder.
    EXPECT_FALSE(fs::exists("data/vendor/camera/DeFlk"));
}

// A file where one of the folders should be: the folder cannot be made, the name falls back to
// the parent pattern and the error is logged with ENOTDIR.
class DeflickerDumpFolderInTheWay : public DeflickerDump, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeflickerDumpFolderInTheWay, FallsBackToTheParentPattern) {
    const fs::path blocked = fs::path(root) / GetParam();
    // Makes the levels above the blocking file. For "data" that is the root itself, which already
    // exists.
    fs::create_directories(blocked.parent_path());
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // plugin looks for the folder.
    std::ofstream(blocked) << "in the way";
    auto plugin = makePlugin(0x301);
    char name[128];
    plugin->getDumpFileName(name, sizeof(name), vualgo2::DumpOutput, "IMG_7", 64, 32, 5, 1);
    EXPECT_STREQ(name, "/data/vendor/camera/5_IMG_7_WT_DeFlk_output_64x32_1.BGGR");
    // Error 20 is expected at every level. Where the file bears the name DeFlk itself, a plain
    // mkdir would report that the name exists, so the plugin has to tell a file from a folder
    // there.
    EXPECT_EQ(pelta::test::logLinesWith("E VUDEFLICKER_PLUGIN:", "Failed to create dir data/vendor/camera/DeFlk/, Error: 20")
                  .size(),
              1u);
    EXPECT_TRUE(fs::is_regular_file(blocked));
    EXPECT_FALSE(fs::is_directory(fs::path(root) / "data/vendor/camera/DeFlk"));
}

INSTANTIATE_TEST_SUITE_P(Levels, DeflickerDumpFolderInTheWay,
                         ::testing::Values("data", "data/vendor", "data/vendor/camera", "data/vendor/camera/DeFlk"));

// Checks the names but not whether files were written: "data" is a regular file here, so nothing
// can be stored below it, under the fallback name either.
TEST_F(DeflickerDump, RunWhoseFolderCannotBeMadeDumpsEveryFrameUnderTheFallbackName) {
    std::ofstream(fs::path(root) / "data") << "in the way";
    const std::vector<std::string> expected = runDumpingWideTele(0, "/data/vendor/camera/");
    EXPECT_EQ(dumpNames(), expected);
    // Four lines for four dumps: the folder is tried again for each name, and an earlier failure
    // is not remembered.
    EXPECT_EQ(pelta::test::logLinesWith("E VUDEFLICKER_PLUGIN:", "Failed to create dir data/vendor/camera/DeFlk/, Error: 20")
                  .size(),
              4u);
    EXPECT_EQ(pelta::deflicker::calls().size(), 1u);  // the run itself goes on
}

TEST_F(DeflickerDump, SomethingElseUnderTheFolderNameAlsoFallsBack) {
    makeCameraFolder();
    std::ofstream(fs::path(root) / "data/vendor/camera/DeFlk") << "not a folder";
    auto plugin = makePlugin(1);
    char name[128];
    plugin->getDumpFileName(name, sizeof(name), vualgo2::DumpInput, "x", 8, 4, 1, 2);
    EXPECT_STREQ(name, "/data/vendor/camera/1_x_W_DeFlk_input_8x4_2.RGGB");
    EXPECT_TRUE(pelta::test::logContains("Failed to create dir data/vendor/camera/DeFlk/, Error: 20"));
}

TEST_F(DeflickerDump, SwitchOffWritesNothingAndMakesNoFolder) {
    makeCameraFolder();
    auto plugin = makePlugin(3);
    Burst burst = makeBurst(2);
    setFlicker(burst.metadata(0), 4000, 100);
    std::vector<double> scores(2);
    plugin->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1}, scores.data());
    // Shows that the run reached the library, so the missing dumps come from the switch and not
    // from a run that stopped early.
    EXPECT_EQ(pelta::deflicker::calls().size(), 1u);
    EXPECT_TRUE(pelta::pluginutils::dumps().empty());
    EXPECT_FALSE(fs::exists(fs::path(root) / "data/vendor/camera/DeFlk"));
}

TEST_F(DeflickerDump, NullBufferIsSkipped) {
    auto plugin = makePlugin(3);
    // A null buffer returns 1 and leaves no dump record.
    EXPECT_EQ(plugin->dumpToFile("/data/vendor/camera/DeFlk/x", nullptr), 1);
    EXPECT_TRUE(pelta::pluginutils::dumps().empty());
}

// An absent tag and an empty tag differ: without a tag the plugin keeps the name of its previous
// request, while an empty one clears it.
struct ImageNameCase {
    const char* name;
    std::optional<std::string> tag;  // absent: no tag in this request
    std::string expected;
};

class DeflickerImageName : public DeflickerDump, public ::testing::WithParamInterface<ImageNameCase> {};

TEST_P(DeflickerImageName, ComesFromTheTagAndStaysInsideTheDumpFolder) {
    makeCameraFolder();
    auto plugin = dumpingPlugin(1);
    // The first run gives this plugin object a name to remember, which the case without a tag
    // needs. The second burst is a new one, so it does not carry the first tag.
    Burst first = makeBurst(2);
    pelta::test::setText(first.metadata(0), "korvan.snapshot.imageName", "earlier.jpg");
    std::vector<double> scores(2);
    plugin->deflickerForAIS(first.request.inputBuffersMap.at(0), {1}, scores.data());
    ASSERT_EQ(plugin->imageName(), "earlier");

    Burst burst = makeBurst(2);
    if (GetParam().tag) pelta::test::setText(burst.metadata(0), "korvan.snapshot.imageName", *GetParam().tag);
    pelta::pluginutils::clearDumps();
    plugin->deflickerForAIS(burst.request.inputBuffersMap.at(0), {1}, scores.data());
    EXPECT_EQ(plugin->imageName(), GetParam().expected);
    const std::string shown = GetParam().expected.empty() ? "unnamed" : GetParam().expected;
    auto records = pelta::pluginutils::dumps();
    // Neither burst has a flicker tag, so the job is skipped as weak banding, yet four dumps are
    // expected: outputs are written even when no frame was corrected.
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) {
        EXPECT_NE(r.name.find("_" + shown + "_W_DeFlk_"), std::string::npos) << r.name;
        EXPECT_TRUE(r.written) << r.name;
        EXPECT_EQ(fs::path(r.path).parent_path(), fs::path(root) / "data/vendor/camera/DeFlk") << r.path;
    }
    EXPECT_TRUE(pelta::test::logContains("IMG_Name:" + shown));
}

// The results fit three steps: drop leading dots, cut at the first remaining dot, replace
// separators and blanks by underscores. "../../etc/passwd" becomes "/../etc/passwd", then "/",
// then "_".
INSTANTIATE_TEST_SUITE_P(
    Names, DeflickerImageName,
    ::testing::Values(ImageNameCase{"Plain", std::string("IMG_20260101.jpg"), "IMG_20260101"},
                      ImageNameCase{"LeadingDots", std::string("..shot..jpg"), "shot"},
                      ImageNameCase{"OnlyDots", std::string("...."), ""},
                      ImageNameCase{"Empty", std::string(""), ""},
                      ImageNameCase{"NoTagKeepsEarlier", std::nullopt, "earlier"},
                      ImageNameCase{"ParentFolders", std::string("../../etc/passwd"), "_"},
                      ImageNameCase{"AbsolutePath", std::string("/etc/passwd"), "_etc_passwd"},
                      ImageNameCase{"Separators", std::string("a/b\\c d\n.jpg"), "a_b_c_d_"}),
    [](const ::testing::TestParamInfo<ImageNameCase>& info) { return std::string(info.param.name); });

}  // namespace
