// `pelta-host previews DIR` as a user runs it: the previews a run with --no-previews left out,
// made later from the result folders and held byte for byte against those of a run that made its
// previews (the demo corpus covers all four plugins: every buffer's preview, tone-mapped and boost
// companions, before previews of changed frames, the anchor's frames, a dump's preview); a file
// that is there is never replaced; a capture gone or changed since costs its before previews
// only; careless and hostile folders refused on one line; `report` on a lean folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host_fixtures.h"

namespace pelta::test {
namespace {

// Every file below `dir` (links as links), relative to it, with its bytes; a link's bytes are
// where it points.
std::map<std::string, std::string> filesBelow(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::path(it->path()).lexically_relative(dir).string();
        if (it->is_symlink()) files[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) files[name] = readFile(it->path().string());
        else if (it->is_directory()) files[name + "/"] = "";
    }
    return files;
}

std::map<std::string, std::string> pngsOf(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> pngs;
    for (const auto& [name, bytes] : files)
        if (fs::path(name).extension() == ".png") pngs[name] = bytes;
    return pngs;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// The files of the pictures a report page shows.
std::set<std::string> pictures(const std::string& page) {
    std::set<std::string> out;
    const std::regex img("<img src=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), img); it != std::sregex_iterator(); ++it)
        out.insert(percentDecoded((*it)[1].str()));
    return out;
}

// A demo corpus and a run of it that made its previews: the ground truth a lean run of the same
// corpus is held against. Made once per test process, and only for the plugins a test needs
// ("" for all four). Captures are named by absolute paths, so that summary.json's "capture" holds
// wherever pelta-host runs.
struct Reference {
    TempDir dir;
    std::string corpus;
    std::map<std::string, std::string> pngs;  // of the full run, relative to its folder
};

const Reference& reference(const std::string& plugin) {
    static std::map<std::string, std::unique_ptr<Reference>> made;
    std::unique_ptr<Reference>& ref = made[plugin];
    if (!ref) {
        ref = std::make_unique<Reference>();
        ref->corpus = ref->dir / "demo";
        std::vector<std::string> demo = {"-q", "demo", "--out", "demo"};
        if (!plugin.empty()) demo.insert(demo.end(), {"--plugin", plugin});
        const HostRun demoRun = runHost(demo, ref->dir.path());
        EXPECT_EQ(demoRun.exitCode, 0) << demoRun.err;
        const HostRun full = runHost({"-q", "run", ref->corpus, "--out", "full"}, ref->dir.path());
        EXPECT_EQ(full.exitCode, 0) << full.err;
        ref->pngs = pngsOf(filesBelow(ref->dir / "full"));
    }
    return *ref;
}

// A run of `corpus` without previews into `dir`/lean.
void leanRun(const TempDir& dir, const std::string& corpus) {
    const HostRun lean = runHost({"-q", "run", corpus, "--out", "lean", "--no-previews"}, dir.path());
    ASSERT_EQ(lean.exitCode, 0) << lean.err;
    ASSERT_TRUE(pngsOf(filesBelow(dir / "lean")).empty());
}

// The same lean run, compared with the reference's full run and keeping only the buffers that
// differ from it.
void leanKeepChangedRun(const TempDir& dir, const Reference& golden) {
    const HostRun lean = runHost({"-q", "run", golden.corpus, "--out", "lean", "--no-previews", "--compare",
                                  golden.dir / "full", "--keep", "changed"},
                                 dir.path());
    ASSERT_EQ(lean.exitCode, 0) << lean.err;
}

TEST(PreviewsLater, TheSameFilesAsARunThatMadeThem) {
    const Reference& all = reference("");
    // The comparison means something only if the corpus has every kind of preview.
    for (const char* name : {"deflicker/in_0_1_before.png", "deflicker/in_0_0.png", "gainmap-ratio/in_1_0_tonemapped.png",
                             "gainmap-ratio/out_0_0_boost.png", "rawhdr-anchor/frame_2_ev+0_chosen.png",
                             "rawhdr-anchor/frame_1_ev-2.png", "idle/dumps/IdlePlugin_input_640x480_roleId_0.png"})
        EXPECT_EQ(all.pngs.count(name), 1u) << name;

    TempDir dir;
    leanRun(dir, all.corpus);
    const std::map<std::string, std::string> before = filesBelow(dir / "lean");
    const HostRun made = runHost({"previews", "lean"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(withoutProgress(made.err), "");
    EXPECT_NE(made.out.find(std::to_string(all.pngs.size()) + " previews written in 8 result folders"),
              std::string::npos)
        << made.out;

    const std::map<std::string, std::string> after = filesBelow(dir / "lean");
    const std::map<std::string, std::string> pngs = pngsOf(after);
    std::set<std::string> names, expected;
    for (const auto& [name, bytes] : pngs) names.insert(name);
    for (const auto& [name, bytes] : all.pngs) expected.insert(name);
    EXPECT_EQ(names, expected);
    for (const auto& [name, bytes] : all.pngs) {
        const auto it = pngs.find(name);
        if (it != pngs.end()) {
            EXPECT_TRUE(it->second == bytes) << name << " differs from the run's";
        }
    }
    // Nothing else appeared (no temporary file left over) and nothing else changed.
    std::map<std::string, std::string> rest = after;
    for (const auto& [name, bytes] : pngs) rest.erase(name);
    EXPECT_TRUE(rest == before);

    // Again: nothing is missing, nothing is written, not a file is touched.
    struct stat was {};
    ASSERT_EQ(::stat((dir / "lean/deflicker/in_0_1_before.png").c_str(), &was), 0);
    const HostRun again = runHost({"-q", "previews", "lean"}, dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("0 previews written in 8 result folders"), std::string::npos) << again.out;
    EXPECT_TRUE(filesBelow(dir / "lean") == after);
    struct stat now {};
    ASSERT_EQ(::stat((dir / "lean/deflicker/in_0_1_before.png").c_str(), &now), 0);
    EXPECT_EQ(was.st_ino, now.st_ino);
    EXPECT_EQ(was.st_mtim.tv_nsec, now.st_mtim.tv_nsec);

    // One result folder of the corpus given by itself: its previews alone.
    fs::remove(dir / "lean/idle/in_0_0.png");
    const HostRun one = runHost({"-q", "previews", "lean/idle"}, dir.path());
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.out.find("1 preview written in 1 result folder of"), std::string::npos) << one.out;
    EXPECT_TRUE(readFile(dir / "lean/idle/in_0_0.png") == all.pngs.at("idle/in_0_0.png"));
}

// A buffer `--keep changed` did not keep is read from the golden file it was identical to.
TEST(PreviewsLater, BuffersNotKeptComeFromTheirGoldenFiles) {
    const Reference& deflicker = reference("deflicker");
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(leanKeepChangedRun(dir, deflicker));
    ASSERT_FALSE(fs::exists(dir / "lean/deflicker/in_0_1.raw")) << "the run kept the buffer: nothing is tested";
    const HostRun made = runHost({"-q", "previews", "lean"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(pngsOf(filesBelow(dir / "lean")) == deflicker.pngs);
}

// "identical_to" is result.json's to say, and result.json may be doctored: the file it names is
// read only when it is a plain file of exactly the buffer's size in a folder pelta-host marked as
// a result. Else that buffer's preview alone is skipped, on one line.
TEST(PreviewsLater, AGoldenFileNotOfAResultFolderIsNotRead) {
    const Reference& deflicker = reference("deflicker");
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(leanKeepChangedRun(dir, deflicker));
    const std::string resultFile = dir / "lean/deflicker/result.json";
    const json result = json::parse(readFile(resultFile));
    const std::string golden = result["inputs"]["0"][1].value("identical_to", "");
    ASSERT_FALSE(golden.empty()) << "the run kept the buffer: nothing is tested";
    const std::string goldenBytes = readFile(golden);
    // The same bytes outside any result folder, a link to the golden file inside one, and a file
    // of a result folder of another size: each could be read, none may be.
    fs::create_directory(dir / "elsewhere");
    writeFile(dir / "elsewhere/in_0_1.raw", goldenBytes);
    fs::create_symlink(golden, deflicker.dir / "full/deflicker/link_0_1.raw");
    struct Case {
        std::string named, says;
    };
    const Case cases[] = {
        {dir / "elsewhere/in_0_1.raw", "is not in a pelta-host result folder"},
        {deflicker.dir / "full/deflicker/link_0_1.raw", "is not a regular file"},
        {deflicker.dir / "full/deflicker/result.json", "bytes, not the buffer's " + std::to_string(goldenBytes.size())},
    };
    for (const Case& c : cases) {
        for (const auto& [name, bytes] : pngsOf(filesBelow(dir / "lean"))) fs::remove(dir / ("lean/" + name));
        json doctored = result;
        doctored["inputs"]["0"][1]["identical_to"] = c.named;
        replaceFile(resultFile, doctored.dump(2));
        const HostRun made = runHost({"-q", "previews", "lean"}, dir.path());
        EXPECT_EQ(made.exitCode, 0) << c.named << "\n" << made.err;
        const std::string err = withoutProgress(made.err);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("inputs.0[1].identical_to: " + c.named + " "), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Every other preview is made, the same as the run's own.
        std::map<std::string, std::string> want = deflicker.pngs;
        want.erase("deflicker/in_0_1.png");
        EXPECT_TRUE(pngsOf(filesBelow(dir / "lean")) == want) << c.named;
    }
    fs::remove(deflicker.dir / "full/deflicker/link_0_1.raw");
}

// Whatever holds a preview's name (a user's file, a link to nowhere, a folder) stays as it is;
// the other previews are made all the same.
TEST(PreviewsLater, NeverReplacesAFileThatIsThere) {
    const Reference& deflicker = reference("deflicker");
    TempDir dir;
    leanRun(dir, deflicker.corpus);
    writeFile(dir / "lean/deflicker/in_0_0.png", "a picture of the user's");
    fs::create_symlink(dir / "nowhere", dir / "lean/deflicker/in_0_3.png");
    fs::create_directory(dir / "lean/deflicker/in_0_1_before.png");
    const std::set<std::string> planted = {"deflicker/in_0_0.png", "deflicker/in_0_3.png", "deflicker/in_0_1_before.png"};

    const HostRun made = runHost({"-q", "previews", "lean"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find(std::to_string(deflicker.pngs.size() - planted.size()) + " previews written"),
              std::string::npos)
        << made.out;
    EXPECT_EQ(readFile(dir / "lean/deflicker/in_0_0.png"), "a picture of the user's");
    EXPECT_TRUE(fs::is_symlink(dir / "lean/deflicker/in_0_3.png"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(fs::is_directory(dir / "lean/deflicker/in_0_1_before.png"));
    EXPECT_TRUE(fs::is_empty(dir / "lean/deflicker/in_0_1_before.png"));
    const std::map<std::string, std::string> pngs = pngsOf(filesBelow(dir / "lean"));
    EXPECT_EQ(pngs.size(), deflicker.pngs.size() - 1);  // the folder holds no file to compare
    for (const auto& [name, bytes] : deflicker.pngs) {
        if (planted.count(name) != 0) continue;
        const auto it = pngs.find(name);
        EXPECT_TRUE(it != pngs.end() && it->second == bytes) << name;
    }
}

// The deflicker sample's before previews come from its capture: gone or changed since the run, the
// capture costs those previews (said on one line) and nothing else. Frames 1, 2 and 4 are the
// ones the plugin changed.
TEST(PreviewsLater, ACaptureGoneOrChangedCostsOnlyItsBeforePreviews) {
    const Reference& deflicker = reference("deflicker");
    struct Case {
        const char* what;
        std::function<void(const TempDir& dir)> change;  // of corpus/, the lean run's capture
        const char* said;                                // on the line
    };
    const std::string frames = "corpus/deflicker/input/";
    const std::vector<Case> cases = {
        {"capture file removed", [](const TempDir& d) { fs::remove(d / "corpus/deflicker/capture.json"); },
         "capture.json"},
        {"the whole corpus removed", [](const TempDir& d) { fs::remove_all(d / "corpus"); }, "capture.json"},
        // Replaced, not written into: the result's frame 0 is a link to this very file.
        {"a frame the plugin left alone edited",
         [&](const TempDir& d) { replaceFile(d / (frames + "in_0_0.raw16"), patternBytes(614400, 3)); },
         "in_0_0 differs from the result, but the plugin did not change it"},
        {"a changed frame's file now holds what the plugin made of it",
         [&](const TempDir& d) { replaceFile(d / (frames + "in_0_1.raw16"), readFile(d / "lean/deflicker/in_0_1.raw")); },
         "in_0_1 is the result's, but the plugin changed it"},
        {"a frame of another size",
         [&](const TempDir& d) {
             json capture = json::parse(readFile(d / "corpus/deflicker/capture.json"));
             capture["request"]["inputs"]["0"][3]["height"] = 240;
             capture["request"]["inputs"]["0"][3]["scanline"] = 240;
             writeFile(d / "corpus/deflicker/capture.json", capture.dump());
             replaceFile(d / (frames + "in_0_3.raw16"), patternBytes(307200, 4));
         },
         "in_0_3 is missing on one side or has another geometry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::copy(deflicker.corpus, dir / "corpus", fs::copy_options::recursive);
        leanRun(dir, dir / "corpus");
        c.change(dir);
        const HostRun made = runHost({"-q", "previews", "lean"}, dir.path());
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::vector<std::string> said = lines(withoutProgress(made.err));
        ASSERT_EQ(said.size(), 1u) << made.err;
        EXPECT_NE(said[0].find("deflicker"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("_before.png"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
        // Every other preview of the sample, as the run made it.
        const std::map<std::string, std::string> pngs = pngsOf(filesBelow(dir / "lean/deflicker"));
        std::set<std::string> names;
        for (const auto& [name, bytes] : pngs) names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"in_0_0.png", "in_0_1.png", "in_0_2.png", "in_0_3.png", "in_0_4.png"}));
        for (const auto& [name, bytes] : pngs) EXPECT_TRUE(bytes == deflicker.pngs.at("deflicker/" + name)) << name;
    }
}

// A gain-map decision does not say which inputs the plugin changed (it changes none): without the
// capture nothing is known to be lost, and nothing is said but on a progress line.
TEST(PreviewsLater, WithoutTheCaptureOfAGainMapRunNothingIsLost) {
    const Reference& gainMap = reference("gainmap");
    TempDir dir;
    fs::copy(gainMap.corpus, dir / "corpus", fs::copy_options::recursive);
    leanRun(dir, dir / "corpus");
    fs::remove_all(dir / "corpus");
    const HostRun made = runHost({"previews", "lean"}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(withoutProgress(made.err), "");
    EXPECT_NE(made.err.find("cannot tell whether the plugin changed an input of gainmap-ratio"), std::string::npos)
        << made.err;
    const std::map<std::string, std::string> pngs = pngsOf(filesBelow(dir / "lean"));
    EXPECT_EQ(pngs.size(), gainMap.pngs.size());
    for (const auto& [name, bytes] : gainMap.pngs) {
        const auto it = pngs.find(name);
        EXPECT_TRUE(it != pngs.end() && it->second == bytes) << name;
    }
}

// Careless and hostile folders: one line, exit 2, no crash, nothing written where it was refused.
TEST(PreviewsLater, CarelessAndHostileFoldersAreRefusedOnOneLine) {
    struct Case {
        const char* what;
        std::function<void(const TempDir& dir)> damage;  // of lean/, a run of the idle sample
        const char* target;                              // what `previews` is given
        const char* said;
    };
    const auto editResult = [](const TempDir& d, const std::function<void(json&)>& edit) {
        json result = json::parse(readFile(d / "lean/idle/result.json"));
        edit(result);
        writeFile(d / "lean/idle/result.json", result.dump());
    };
    const std::vector<Case> cases = {
        {"a folder of the user's",
         [](const TempDir& d) {
             fs::remove(d / "lean/idle/.pelta-host");
             fs::rename(d / "lean/idle", d / "mine");
         },
         "mine", "was not written by pelta-host"},
        {"a result folder without its marker, listed by the corpus",
         [](const TempDir& d) { fs::remove(d / "lean/idle/.pelta-host"); }, "lean", "has no .pelta-host marker"},
        {"a folder pelta-host wrote, of another kind",
         [](const TempDir& d) { writeFile(d / "lean/.pelta-host", "capture\n"); }, "lean", "capture folder"},
        {"a buffer file missing", [](const TempDir& d) { fs::remove(d / "lean/idle/in_0_0.raw"); }, "lean",
         "in_0_0.raw is not in the result folder"},
        {"a buffer file of the wrong size", [](const TempDir& d) { replaceFile(d / "lean/idle/out_0_0.raw", "short"); },
         "lean", "out_0_0.raw is 5 bytes, expected 460800"},
        {"a buffer file that is a link to a device",
         [](const TempDir& d) {
             fs::remove(d / "lean/idle/in_0_0.raw");
             fs::create_symlink("/dev/zero", d / "lean/idle/in_0_0.raw");
         },
         "lean", "in_0_0.raw is not a regular file"},
        {"a buffer named outside the folder",
         [&](const TempDir& d) {
             editResult(d, [](json& r) { r["inputs"]["0"][0]["file"] = "../../demo/idle/input/in_0_0.yuv420"; });
         },
         "lean", "inputs.0[0].file: must be in_0_0.raw"},
        {"a geometry far beyond any buffer",
         [&](const TempDir& d) {
             editResult(d, [](json& r) {
                 r["outputs"]["0"][0]["width"] = 4000000000u;
                 r["outputs"]["0"][0]["stride"] = 4000000000u;
             });
         },
         "lean", "outputs.0[0]"},
        {"result.json that is no JSON", [](const TempDir& d) { writeFile(d / "lean/idle/result.json", "{\"inputs\": "); },
         "lean", "result.json"},
        {"result.json too large to be one",
         [](const TempDir& d) { writeFile(d / "lean/idle/result.json", std::string(17 << 20, ' ')); }, "lean",
         "result.json: is 17825792 bytes"},
        {"result.json that is a FIFO",
         [](const TempDir& d) {
             fs::remove(d / "lean/idle/result.json");
             ASSERT_EQ(::mkfifo((d / "lean/idle/result.json").c_str(), 0644), 0);
         },
         "lean", "result.json: is not a regular file"},
        {"metadata of an unknown tag",
         [&](const TempDir& d) {
             editResult(d, [](json& r) { r["inputs"]["0"][0]["metadata"] = {{"no.such.tag", {{"u8", {1}}}}}; });
         },
         "lean", "no.such.tag"},
        {"a dumps list that is no list", [&](const TempDir& d) { editResult(d, [](json& r) { r["dumps"] = "dumps/"; }); },
         "lean", "dumps: must be an array"},
        {"summary.json naming a folder outside",
         [](const TempDir& d) {
             json summary = json::parse(readFile(d / "lean/summary.json"));
             summary["captures"][0]["folder"] = "../elsewhere";
             writeFile(d / "lean/summary.json", summary.dump());
         },
         "lean", "captures[0].folder: must name a folder inside"},
        {"a result folder that is a link out of the corpus",
         [](const TempDir& d) {
             fs::rename(d / "lean/idle", d / "idle");
             fs::create_directory_symlink(d / "idle", d / "lean/idle");
         },
         "lean", "leads out of"},
        {"no summary.json", [](const TempDir& d) { fs::remove(d / "lean/summary.json"); }, "lean",
         "summary.json: does not exist"},
    };
    // One lean run, a copy of it damaged per case.
    TempDir base;
    ASSERT_EQ(runHost({"-q", "demo", "--plugin", "idle", "--out", "demo"}, base.path()).exitCode, 0);
    leanRun(base, base / "demo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::copy(base / "lean", dir / "lean", fs::copy_options::recursive);
        c.damage(dir);
        HostLimits limits;
        limits.timeoutSeconds = 60;
        const HostRun made = runHostLimited({"-q", "previews", c.target}, dir.path(), {}, limits);
        EXPECT_FALSE(made.timedOut);
        EXPECT_TRUE(made.exitedNormally);
        EXPECT_EQ(made.exitCode, 2) << made.err;
        const std::vector<std::string> said = lines(made.err);
        ASSERT_EQ(said.size(), 1u) << made.err;
        EXPECT_EQ(said[0].rfind("pelta-host: ", 0), 0u) << said[0];
        EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
        for (const std::string& folder : {dir / "lean", dir / "mine", dir / "idle"})
            if (fs::is_directory(folder)) {
                EXPECT_TRUE(pngsOf(filesBelow(folder)).empty()) << folder;
            }
    }
}

// `report` on a lean corpus makes the previews first: the page shows the pictures the page of the
// run that made them shows, each a file that is there, of the same bytes.
TEST(PreviewsLater, ReportOfALeanRunShowsItsPictures) {
    const Reference& all = reference("");
    TempDir dir;
    leanRun(dir, all.corpus);
    const HostRun report = runHost({"-q", "report", "lean"}, dir.path());
    ASSERT_EQ(report.exitCode, 0) << report.err;
    EXPECT_EQ(withoutProgress(report.err), "");
    const std::map<std::string, std::string> pngs = pngsOf(filesBelow(dir / "lean"));
    EXPECT_EQ(pngs.size(), all.pngs.size());
    for (const auto& [name, bytes] : all.pngs) {
        const auto it = pngs.find(name);
        EXPECT_TRUE(it != pngs.end() && it->second == bytes) << name;
    }
    ASSERT_EQ(runHost({"-q", "report", "full"}, all.dir.path()).exitCode, 0);
    const std::set<std::string> shown = pictures(readFile(dir / "lean/report.html"));
    EXPECT_EQ(shown, pictures(readFile(all.dir / "full/report.html")));
    EXPECT_GT(shown.size(), 20u);
    for (const std::string& src : shown) EXPECT_TRUE(fs::is_regular_file(dir / ("lean/" + src))) << src;
}

}  // namespace
}  // namespace pelta::test
