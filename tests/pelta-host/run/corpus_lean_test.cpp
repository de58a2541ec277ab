// Lean corpus runs: no previews when none are wanted, and buffers the plugin left alone shared
// with the capture's files rather than copied into every result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host_fixtures.h"

namespace pelta::test {
namespace {

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

bool sameInode(const std::string& a, const std::string& b) {
    const struct stat x = statOf(a), y = statOf(b);
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The demo's deflicker burst (five RAW16 frames, three of them banded) as a capture on disk.
const std::string& deflickerCorpus() {
    static const TempDir* dir = [] {
        auto* d = new TempDir;
        const HostRun demo = runHost({"-q", "demo", "--plugin", "deflicker", "--out", "corpus"}, d->path());
        EXPECT_EQ(demo.exitCode, 0) << demo.err;
        return d;
    }();
    static const std::string path = *dir / "corpus";
    return path;
}

TEST(PeltaHostLeanRun, NoPreviewsAndUnchangedFramesLinkedToTheCapture) {
    TempDir dir;
    const std::string corpus = deflickerCorpus();
    const HostRun full = runHost({"-q", "run", corpus, "--out", "full"}, dir.path());
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const HostRun lean = runHost({"-q", "run", corpus, "--out", "lean", "--no-previews"}, dir.path());
    ASSERT_EQ(lean.exitCode, 0) << lean.err;

    uint64_t written = 0, changedFrames = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "lean"))
        if (entry.is_regular_file()) {
            EXPECT_NE(entry.path().extension(), ".png") << entry.path();
            if (statOf(entry.path()).st_nlink == 1) written += entry.file_size();
        }
    EXPECT_TRUE(fs::exists(dir / "full/deflicker/in_0_0.png"));
    // Frames 1, 2 and 4 are banded and changed; 0 and 3 are not.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::string frame = "in_0_" + std::to_string(i) + ".raw";
        const std::string input = corpus + "/deflicker/input/in_0_" + std::to_string(i) + ".raw16";
        const std::string result = dir / ("lean/deflicker/" + frame);
        const bool changed = i == 1 || i == 2 || i == 4;
        EXPECT_EQ(readFile(result) != readFile(input), changed);
        EXPECT_EQ(sameInode(result, input), !changed) << "a changed frame must never be the capture's file";
        // With previews or without, a run writes the same frames.
        EXPECT_EQ(readFile(result), readFile(dir / ("full/deflicker/" + frame)));
        EXPECT_EQ(sameInode(dir / ("full/deflicker/" + frame), input), !changed);
        if (changed) changedFrames += fs::file_size(result);
    }
    EXPECT_LT(written, changedFrames + (1u << 20)) << "written " << written << ", changed frames " << changedFrames;
    // Previews or not, the run decided and recorded the same.
    const json a = json::parse(readFile(dir / "full/summary.json")), b = json::parse(readFile(dir / "lean/summary.json"));
    EXPECT_EQ(a["captures"][0]["line"], b["captures"][0]["line"]);
    EXPECT_EQ(a["captures"][0]["decision"], b["captures"][0]["decision"]);
}

// A capture on another file system (or a frame changed on disk since it was read) cannot be
// linked: the frame is written instead, with the bytes the plugin had.
TEST(PeltaHostLeanRun, AFrameThatCannotBeLinkedIsCopied) {
    TempDir dir;
    const std::string shm = "/dev/shm";
    struct stat a {}, b {};
    if (::stat(shm.c_str(), &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm to put the capture on";
    TempDir other(shm);
    fs::copy(deflickerCorpus(), other / "corpus", fs::copy_options::recursive);
    const HostRun run = runHost({"-q", "run", other / "corpus", "--out", "out", "--no-previews"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int i : {0, 3}) {
        const std::string result = dir / ("out/deflicker/in_0_" + std::to_string(i) + ".raw");
        EXPECT_EQ(statOf(result).st_nlink, 1u);
        EXPECT_EQ(readFile(result), readFile(other / ("corpus/deflicker/input/in_0_" + std::to_string(i) + ".raw16")));
    }
}

// --keep changed: of a rerun compared with golden results, only the buffers whose picture moved
// keep their files; result.json names the golden file of every other one, and such a folder is
// refused as a golden folder rather than misread.
TEST(PeltaHostLeanRun, KeepChangedKeepsOnlyTheBuffersThatDifferFromGolden) {
    TempDir dir;
    const std::string corpus = deflickerCorpus();
    ASSERT_EQ(runHost({"-q", "run", corpus, "--out", "golden", "--no-previews"}, dir.path()).exitCode, 0);
    // Golden frame 2 one code off in one sample: the fresh frame 2 differs, every other buffer is the same.
    std::string frame = readFile(dir / "golden/deflicker/in_0_2.raw");
    frame[1000] = static_cast<char>(frame[1000] ^ 1);
    replaceFile(dir / "golden/deflicker/in_0_2.raw", frame);

    const HostRun refused = runHost({"-q", "run", corpus, "--out", "fresh", "--keep", "changed"}, dir.path());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("give --compare too"), std::string::npos) << refused.err;

    const HostRun run = runHost({"-q", "run", corpus, "--out", "fresh", "--no-previews", "--compare", "golden", "--keep",
                                 "changed"},
                                dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const json result = json::parse(readFile(dir / "fresh/deflicker/result.json"));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "in_0_" + std::to_string(i) + ".raw";
        const json& entry = result["inputs"]["0"][static_cast<size_t>(i)];
        if (i == 2) {
            EXPECT_EQ(entry["file"], name);
            EXPECT_FALSE(entry.contains("identical_to"));
            EXPECT_TRUE(fs::exists(dir / ("fresh/deflicker/" + name)));
        } else {
            EXPECT_TRUE(entry["file"].is_null()) << entry.dump();
            EXPECT_EQ(entry["identical_to"], fs::canonical(dir / "golden").string() + "/deflicker/" + name);
            EXPECT_FALSE(fs::exists(dir / ("fresh/deflicker/" + name)));
        }
    }
    const json summary = json::parse(readFile(dir / "fresh/summary.json"));
    EXPECT_EQ(summary["captures"][0]["compare"]["not_kept"],
              (json{"in_0_0.raw", "in_0_1.raw", "in_0_3.raw", "in_0_4.raw"}));

    const HostRun again = runHost({"-q", "run", corpus, "--out", "third", "--compare", "fresh"}, dir.path());
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("was not kept (that run was given --keep changed"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace pelta::test
