// A corpus cut into shards: every capture in exactly one shard, in the order one run lists them,
// and a shard's summary.json saying which slice it is.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host_fixtures.h"

namespace pelta::test {
namespace {

// Captures a..g in a corpus, one folder each (the order a whole run lists them in: sorted).
void writeCorpus(const TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        fs::create_directories(dir / ("corpus/" + name));
        writeFile(dir / ("corpus/" + name + "/capture.json"), idleCapture().dump(2));
        writeFile(dir / ("corpus/" + name + "/sdr.yuv"), patternBytes(kYuvBytes, 1));
    }
}

std::vector<std::string> summaryNames(const json& summary) {
    std::vector<std::string> names;
    for (const json& entry : summary["captures"]) names.push_back(entry["name"].get<std::string>());
    return names;
}

TEST(PeltaHostShards, EveryCaptureRunsInExactlyOneShardInTheWholeRunsOrder) {
    TempDir dir;
    const std::vector<std::string> all = {"a", "b", "c", "d", "e", "f", "g"};
    writeCorpus(dir, all);
    struct Case {
        unsigned count;
        std::vector<std::vector<std::string>> shards;  // what each shard must hold, in order
    };
    const std::vector<Case> cases = {
        {1, {all}},
        {3, {{"a", "d", "g"}, {"b", "e"}, {"c", "f"}}},
        {9, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}, {}, {}}},  // more shards than captures
    };
    for (const Case& c : cases) {
        for (unsigned k = 1; k <= c.count; ++k) {
            const std::string shard = std::to_string(k) + "/" + std::to_string(c.count);
            SCOPED_TRACE(shard);
            const std::string out = "out-" + std::to_string(k) + "-" + std::to_string(c.count);
            const HostRun run = runHost({"-q", "run", "corpus", "--shard", shard, "--out", out, "--jobs", "2"},
                                        dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            const json summary = json::parse(readFile(dir / (out + "/summary.json")));
            EXPECT_EQ(summaryNames(summary), c.shards[k - 1]);
            EXPECT_EQ(summary["shard"], (json{{"index", k}, {"count", c.count}, {"captures", all.size()}}));
            // Only the shard's own result folders, and the folder is a corpus folder even when empty.
            std::set<std::string> folders;
            for (const auto& entry : fs::directory_iterator(dir / out))
                if (entry.is_directory()) folders.insert(entry.path().filename().string());
            EXPECT_EQ(folders, std::set<std::string>(c.shards[k - 1].begin(), c.shards[k - 1].end()));
            EXPECT_EQ(readFile(dir / (out + "/.pelta-host")), "corpus\n");
        }
    }
    // Without --out a shard gets a folder of its own beside the whole corpus's.
    ASSERT_EQ(runHost({"-q", "run", "corpus", "--shard", "2/3"}, dir.path()).exitCode, 0);
    EXPECT_EQ(summaryNames(json::parse(readFile(dir / "pelta-out/corpus-shard-2-of-3/summary.json"))),
              (std::vector<std::string>{"b", "e"}));
}

TEST(PeltaHostShards, AShardThatIsNotKOfNIsRefused) {
    TempDir dir;
    writeCorpus(dir, {"a"});
    for (const char* bad : {"0/3", "4/3", "3", "/3", "1/", "a/b", "-1/3", "1/0", "1/10001", "1/3/4", "99999999999/3"}) {
        SCOPED_TRACE(bad);
        const HostRun run = runHost({"-q", "run", "corpus", "--shard", bad, "--out", "out"}, dir.path());
        EXPECT_EQ(run.exitCode, 2) << run.out;
        EXPECT_NE(run.err.find("is not K/N with 1 <= K <= N <= 10000"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

}  // namespace
}  // namespace pelta::test
