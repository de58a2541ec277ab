// `pelta-host merge`: the demo corpus run whole and as shards merged must be the same folder (up
// to what differs between any two runs), with the same table and exit code; shard sets that are
// not one run's, and hostile shard folders, are refused with one line and nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_fixtures.h"
#include "merge/CorpusTable.h"
#include "merge/ShardSummary.h"
#include "result_tree.h"

namespace pelta::test {
namespace {

using ojson = nlohmann::ordered_json;
using host::corpusExitCode;
using host::interleaveShards;
using host::ShardSummary;
using host::shardShare;

// The demo's samples as a corpus: eight captures of every plugin, each a capture.json with its
// input beside it.
void writeDemoCorpus(const TempDir& dir) {
    // ASSERT_EQ in a helper returns from the helper only, so a failed demo run is recorded here
    // while the calling test goes on to its own first run.
    const HostRun demo = runHost({"-q", "demo", "--out", "demo"}, dir.path());
    ASSERT_EQ(demo.exitCode, 0) << demo.out << demo.err;
}

// A corpus of small idle-plugin captures a, b, ... (each input its own), for the cases that need
// captures but not every plugin: folder "demo" as well, so both run alike.
void writeIdleCorpus(const TempDir& dir, const std::vector<std::string>& names) {
    // The capture.json is the same for each name; the seed goes up by one per capture, so the
    // inputs are what tells the captures apart.
    int seed = 1;
    for (const std::string& name : names) {
        fs::create_directories(dir / ("demo/" + name));
        writeFile(dir / ("demo/" + name + "/capture.json"), idleCapture().dump(2));
        writeFile(dir / ("demo/" + name + "/sdr.yuv"), patternBytes(kYuvBytes, seed++));
    }
}

// Whole run and shard runs share these arguments, and whatever differs between them comes in
// through `extra`. The exit code is left to the caller, because a run with --compare may properly
// end in 1.
HostRun runCorpus(const TempDir& dir, const std::string& out, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-q", "run", "demo", "--out", out, "--jobs", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runHost(args, dir.path());
}

// shard-1 .. shard-N of the demo corpus.
void runShards(const TempDir& dir, unsigned count, const std::string& prefix = "shard-",
               const std::vector<std::string>& extra = {}) {
    // Shards are counted from 1, both in the --shard argument and in the folder name, so shard k
    // of 3 lands in shard-k.
    for (unsigned k = 1; k <= count; ++k) {
        std::vector<std::string> args = {"--shard", std::to_string(k) + "/" + std::to_string(count)};
        args.insert(args.end(), extra.begin(), extra.end());
        const HostRun run = runCorpus(dir, prefix + std::to_string(k), args);
        // Exit code 1 passes because a shard run with --compare ends so when one of its captures
        // differs; with only c edited that is shard 3 of 3. Codes from 2 up mean that something
        // failed to run.
        ASSERT_LE(run.exitCode, 1) << run.out << run.err;
    }
}

// The table a corpus run prints, without the time column (and its rule, whose width follows the
// times): capture, status, decision and comparison must be the same.
std::vector<std::string> tableWithoutTimes(const std::string& out) {
    // Reading stops at the first empty line, so whatever is printed after one takes no part in the
    // comparison. The loop condition also ensures that line[0] below exists.
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        if (line[0] == '-') continue;
        // The text passed in is a single line and the predicate accepts any row, so the call only
        // splits that line into its cells.
        const std::vector<std::string> cells = findTableRow(line, [](const std::vector<std::string>&) { return true; });
        std::string row;
        // Column 2 is the time. A row of five cells keeps cells 0, 1, 3 and 4: capture, status,
        // decision and comparison.
        for (size_t i = 0; i < cells.size(); ++i)
            if (i != 2) row += cells[i] + " | ";
        rows.push_back(row);
    }
    return rows;
}

// Maps each file's path relative to `dir` to its bytes. Comparing two such maps finds files added
// and removed as well as files changed.
std::map<std::string, std::string> contentsBelow(const std::string& dir) {
    std::map<std::string, std::string> contents;
    for (const std::string& f : filesBelow(dir)) contents[f] = readFile(dir + "/" + f);
    return contents;
}

// lstat does not follow links, so a symbolic link in the merged folder would show its own inode
// and could not pass for a hard link. A missing file gives 0, and two missing files would compare
// equal: call this only with names known to exist. Inode numbers compare only within one file
// system, which holds here as both folders lie in one TempDir.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The comparison masks only what differs between runs: anything else that changes is found.
void expectTheComparisonFindsAllButTimings(const TempDir& dir) {
    // ordered_json keeps the keys in the order they were read, so a rewritten file differs from
    // the original by the edit and not by a reshuffling of its members.
    const auto editJson = [](const std::string& path, const std::function<void(ojson&)>& edit) {
        ojson value = ojson::parse(readFile(path));
        edit(value);
        replaceFile(path, value.dump(2) + "\n");
    };
    // `found` says whether the comparison must report the change: true for real differences, false
    // for what may vary between two runs of the same corpus.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        bool found;
    };
    const std::vector<Case> cases = {
        {"a buffer byte",
         [](const std::string& d) {
             // Flips the lowest bit of one byte, the smallest change a buffer can have, so a
             // comparison that allowed any tolerance would miss it. The buffer must be longer than
             // 100 bytes.
             std::string bytes = readFile(d + "/idle/out_0_0.raw");
             bytes[100] = static_cast<char>(bytes[100] ^ 1);
             replaceFile(d + "/idle/out_0_0.raw", bytes);
         },
         true},
        {"a file gone", [](const std::string& d) { fs::remove(d + "/gainmap-ratio/ultrahdr.jpg"); }, true},
        {"a status in result.json",
         [&](const std::string& d) { editJson(d + "/idle/result.json", [](ojson& r) { r["status"] = -1; }); }, true},
        {"a log line's text",
         [&](const std::string& d) {
             editJson(d + "/idle/result.json", [](ojson& r) { r["log"][0] = r["log"][0].get<std::string>() + "!"; });
         },
         true},
        {"a decision in summary.json",
         [&](const std::string& d) {
             editJson(d + "/summary.json", [](ojson& s) { s["captures"][0]["line"] = "anchor 3"; });
         },
         true},
        {"a request time",
         [&](const std::string& d) {
             editJson(d + "/summary.json", [](ojson& s) { s["captures"][0]["request_ms"] = 12345.678; });
         },
         false},
        {"a call's time",
         [&](const std::string& d) {
             editJson(d + "/deflicker/result.json", [](ojson& r) { r["calls"][0]["ms"] = 99.5; });
         },
         false},
        {"the order of log lines",
         [&](const std::string& d) {
             // Indexing a mutable JSON array past its end appends nulls instead of failing, so
             // this case depends on the deflicker log having at least two lines.
             editJson(d + "/deflicker/result.json", [](ojson& r) { std::swap(r["log"][0], r["log"][1]); });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = dir / "copy";
        fs::remove_all(copy);
        // Every case starts from a fresh copy, otherwise an earlier edit would still be there and
        // a case that expects no difference would fail. "whole" itself is only read.
        fs::copy(dir / "whole", copy, fs::copy_options::recursive);
        c.change(copy);
        EXPECT_EQ(!resultTreeDifferences(dir / "whole", copy).empty(), c.found);
    }
}

// One whole run is the reference for everything below. The merged folder is checked against it for
// content, summary, table and exit code, and against the shards for where each file came from. The
// steps build on each other: the later merges reuse "merged" and the shard folders, and the check
// of the comparison itself needs "whole".
TEST(PeltaHostMerge, ThreeShardsMergedAreTheWholeRun) {
    TempDir dir;
    writeDemoCorpus(dir);
    const HostRun whole = runCorpus(dir, "whole");
    ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
    runShards(dir, 3);
    // Taken before the merge, because the merged files are hard links to the shards' files: a
    // merge that wrote through such a link would change the shard too, and only an earlier
    // snapshot can show it.
    std::map<std::string, std::map<std::string, std::string>> shardsBefore;
    for (int k = 1; k <= 3; ++k) shardsBefore[std::to_string(k)] = contentsBelow(dir / ("shard-" + std::to_string(k)));

    // Any order on the command line.
    const HostRun merge = runHost({"-q", "merge", "shard-3", "shard-1", "shard-2", "--out", "merged"}, dir.path());
    ASSERT_EQ(merge.exitCode, 0) << merge.out << merge.err;
    EXPECT_EQ(withoutProgress(merge.err), "");

    // Compared with an empty list rather than tested with empty(), so that a failure prints the
    // differences.
    EXPECT_EQ(resultTreeDifferences(dir / "whole", dir / "merged"), std::vector<std::string>());
    const std::string merged = readFile(dir / "merged/summary.json");
    EXPECT_EQ(withoutRequestTimes(merged), withoutRequestTimes(readFile(dir / "whole/summary.json")));
    // The "shard" field marks a summary as that of one shard, and merge asks for it in its inputs.
    // The merged folder stands for a whole run, so it must not carry the field.
    EXPECT_FALSE(json::parse(merged).contains("shard"));
    // The marker is what lets pelta-host accept the folder later as its own, as when the second
    // merge below writes to "merged" again.
    EXPECT_EQ(readFile(dir / "merged/.pelta-host"), "corpus\n");
    EXPECT_EQ(tableWithoutTimes(merge.out), tableWithoutTimes(whole.out));
    EXPECT_NE(merge.out.find("results in " + dir / "merged"), std::string::npos)
        << merge.out;

    // Each result file is its shard's own, linked: same bytes, same inode; the shards untouched.
    const json entries = json::parse(merged)["captures"];
    ASSERT_EQ(entries.size(), 8u);
    // Captures are dealt to the shards in turn, so merged entry i comes from shard i % 3 + 1. Of
    // the eight entries, 0, 3 and 6 are from shard-1, 1, 4 and 7 from shard-2, and 2 and 5 from
    // shard-3.
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string folder = entries[i]["folder"];
        const std::string shard = dir / ("shard-" + std::to_string(i % 3 + 1) + "/" + folder);
        const std::vector<std::string> files = filesBelow(dir / ("merged/" + folder));
        EXPECT_EQ(files, filesBelow(shard)) << folder;
        for (const std::string& f : files) {
            // Compared as a flag: a mismatch prints the name, not the bytes of a PNG.
            EXPECT_TRUE(readFile(dir / ("merged/" + folder + "/" + f)) == readFile(shard + "/" + f)) << folder << "/" << f;
            EXPECT_EQ(inodeOf(dir / ("merged/" + folder + "/" + f)), inodeOf(shard + "/" + f)) << folder << "/" << f;
        }
    }
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(contentsBelow(dir / ("shard-" + std::to_string(k))) == shardsBefore[std::to_string(k)]) << k;

    // No page unless asked for or a shard has one; then the one `report` makes of the merged folder.
    EXPECT_FALSE(fs::exists(dir / "merged/report.html"));
    // Puts a page into one shard only. The next merge has no --report, so the page it makes can
    // only be due to shard-2 having one.
    ASSERT_EQ(runHost({"-q", "report", "shard-2"}, dir.path()).exitCode, 0);
    const HostRun again = runHost({"-q", "merge", "shard-1", "shard-2", "shard-3", "--out", "merged"}, dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("report in "), std::string::npos) << again.out;
    const std::string page = readFile(dir / "merged/report.html");
    EXPECT_NE(page.find("data-capture=\"rawhdr-anchor\""), std::string::npos);
    // The page made by merge is removed first, so the file compared below is certain to be the one
    // `report` has written.
    fs::remove(dir / "merged/report.html");
    ASSERT_EQ(runHost({"-q", "report", "merged"}, dir.path()).exitCode, 0);
    EXPECT_EQ(readFile(dir / "merged/report.html"), page);
    // With the shard's page gone, --report is the only reason left for a page in "asked".
    fs::remove(dir / "shard-2/report.html");
    ASSERT_EQ(runHost({"-q", "merge", "shard-1", "shard-2", "shard-3", "--out", "asked", "--report"}, dir.path()).exitCode,
              0);
    EXPECT_TRUE(fs::is_regular_file(dir / "asked/report.html"));

    expectTheComparisonFindsAllButTimings(dir);
}

// Shards run with --compare: the comparison of each capture is carried over, table and exit code too.
TEST(PeltaHostMerge, ComparedShardsMergeToTheComparedWholeRun) {
    TempDir dir;
    writeIdleCorpus(dir, {"a", "b", "c", "d", "e"});
    // The golden results come from an ordinary run of the same corpus, so before the edit below
    // nothing would differ but what varies between runs.
    ASSERT_EQ(runCorpus(dir, "golden").exitCode, 0);
    // One buffer of the golden results edited: capture c differs, the others do not.
    std::string bytes = readFile(dir / "golden/c/out_0_0.raw");
    // Adds 3 to the 60 bytes 200 to 259. The sum wraps at 256, so a byte above 252 would come out
    // 253 away instead of 3; the "max 3" expected at the end of the test needs this range free of
    // such values.
    for (size_t i = 200; i < 260; ++i) bytes[i] = static_cast<char>(bytes[i] + 3);
    replaceFile(dir / "golden/c/out_0_0.raw", bytes);

    const HostRun whole = runCorpus(dir, "whole", {"--compare", "golden"});
    ASSERT_EQ(whole.exitCode, 1) << whole.out << whole.err;
    runShards(dir, 3, "shard-", {"--compare", "golden"});
    // merge is not told about "golden", so the verdicts, the difference image and the exit code 1
    // can only come from what the shard runs stored.
    const HostRun merge = runHost({"-q", "merge", "shard-1", "shard-2", "shard-3", "--out", "merged"}, dir.path());
    EXPECT_EQ(merge.exitCode, 1) << merge.out << merge.err;
    EXPECT_EQ(resultTreeDifferences(dir / "whole", dir / "merged"), std::vector<std::string>());
    EXPECT_EQ(tableWithoutTimes(merge.out), tableWithoutTimes(whole.out));
    EXPECT_TRUE(fs::is_regular_file(dir / "merged/c/out_0_0_diff.png"));

    const json summary = json::parse(readFile(dir / "merged/summary.json"));
    // Counts how often the edited capture turned up. Without it the loop would pass just as well
    // over a summary that had lost c.
    size_t differing = 0;
    for (const json& entry : summary["captures"]) {
        ASSERT_TRUE(entry.contains("compare")) << entry["name"];
        const bool edited = entry["name"] == "c";
        EXPECT_EQ(entry["compare"]["within_tolerance"], !edited) << entry["name"];
        EXPECT_EQ(entry["exit"], edited ? 1 : 0) << entry["name"];
        differing += edited ? 1 : 0;
    }
    EXPECT_EQ(differing, 1u);
    EXPECT_EQ(summary["captures"].size(), 5u);
    const std::vector<std::string> row =
        findTableRow(merge.out, [](const std::vector<std::string>& cells) { return !cells.empty() && cells[0] == "c"; });
    // Must stay an ASSERT: with fewer than five cells, row[4] below would read past the end.
    ASSERT_EQ(row.size(), 5u) << merge.out;
    // rfind with position 0 matches at the very start only, so this is a "starts with" test; more
    // text may follow in the cell.
    EXPECT_EQ(row[4].rfind("out_0_0.raw max 3 (8-bit)", 0), 0u) << row[4];
}

// One refused merge. `args` runs when the case's turn comes, not when the table is built, and may
// spoil a copy of a shard first; `says` is a part of the error line, not the whole of it.
struct Refusal {
    const char* what;
    // Prepares the case in `dir` (the shards are there) and gives merge's arguments.
    std::function<std::vector<std::string>(const TempDir& dir)> args;
    const char* says;
};

// A copy of a shard folder to spoil (the originals stay as the other cases need them).
std::string spoiltCopy(const TempDir& dir, int shard, const std::string& name) {
    // The name is returned without `dir`, since merge runs inside it. Do not choose a name
    // containing "merged": the check after each case takes any such entry for a leftover of the
    // merge.
    const std::string copy = dir / name;
    // fs::copy with only the recursive option fails on files that already exist, so an older copy
    // has to go first.
    fs::remove_all(copy);
    fs::copy(dir / ("shard-" + std::to_string(shard)), copy, fs::copy_options::recursive);
    return name;
}

// Rewrites summary.json in place, so pass a folder made by spoiltCopy: an edit to an original
// shard would leak into the cases after it.
void editSummary(const TempDir& dir, const std::string& folder, const std::function<void(ojson&)>& edit) {
    ojson summary = ojson::parse(readFile(dir / (folder + "/summary.json")));
    edit(summary);
    writeFile(dir / (folder + "/summary.json"), summary.dump(2) + "\n");
}

TEST(PeltaHostMerge, ShardSetsThatAreNotOneRunAndHostileFoldersAreRefused) {
    TempDir dir;
    // Shard 1 of 3 holds a and d, shard 2 b and e, shard 3 c.
    writeIdleCorpus(dir, {"a", "b", "c", "d", "e"});
    runShards(dir, 3);
    // The same corpus in two shards: half-1 runs a, c and e, half-2 runs b and d.
    runShards(dir, 2, "half-");
    const std::vector<Refusal> cases = {
        {"a shard missing", [](const TempDir&) { return std::vector<std::string>{"shard-1", "shard-3"}; },
         "shard 2 of 3 missing"},
        {"a shard twice",
         [](const TempDir&) { return std::vector<std::string>{"shard-1", "shard-2", "shard-2", "shard-3"}; },
         "is shard 2 of 3, as shard-2 is"},
        {"a shard twice instead of another",
         [](const TempDir&) { return std::vector<std::string>{"shard-1", "shard-1", "shard-3"}; }, "is shard 1 of 3"},
        {"a shard of another count",
         [](const TempDir&) { return std::vector<std::string>{"shard-1", "half-2", "shard-3"}; },
         "not shards of one run"},
        {"a shard of another total",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 2, "other-total");
             // Shard 2 of 3 runs 2 of 5 captures, and 2 of 6 as well: only the total tells.
             editSummary(d, copy, [](ojson& s) { s["shard"]["captures"] = 6; });
             return std::vector<std::string>{"shard-1", copy, "shard-3"};
         },
         "not shards of one run"},
        {"entries not the shard's share",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 1, "short");
             editSummary(d, copy, [](ojson& s) {
                 // The added entry has a name and folder of its own, so it does not clash with
                 // another capture. Only the number is wrong: shard 1 of 3 takes captures 1 and 4
                 // of 5, hence 2 entries, and now lists 3.
                 ojson extra = s["captures"][0];
                 extra["name"] = extra["folder"] = "f";
                 s["captures"].push_back(extra);
             });
             return std::vector<std::string>{copy, "shard-2", "shard-3"};
         },
         "holds 3 entries, but shard 1 of 3 of 5 captures runs 2"},
        {"a shard stopped before its end",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 1, "stopped");
             // What a stopped run writes: the finished captures only, the shard field as it was.
             editSummary(d, copy, [](ojson& s) { s["captures"].erase(1); });
             return std::vector<std::string>{copy, "shard-2", "shard-3"};
         },
         "holds 1 entries, but shard 1 of 3 of 5 captures runs 2 (a shard run that was stopped: run it again with "
         "--resume)"},
        {"a whole run's folder",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 1, "whole");
             editSummary(d, copy, [](ojson& s) { s.erase("shard"); });
             return std::vector<std::string>{copy, "shard-2", "shard-3"};
         },
         "is the summary of a whole run"},
        {"a folder pelta-host did not write",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 1, "unmarked");
             // Only the marker goes; the summary and the result folders stay valid, so the refusal
             // must rest on the marker.
             fs::remove(d / (copy + "/.pelta-host"));
             return std::vector<std::string>{copy, "shard-2", "shard-3"};
         },
         "is not a corpus folder pelta-host wrote"},
        {"no such folder", [](const TempDir&) { return std::vector<std::string>{"shard-1", "nothing", "shard-3"}; },
         "nothing: no such folder"},
        {"a result folder outside the shard",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 2, "escape");
             // The path leads to a result folder that really exists in another shard, so the
             // refusal has to come from the form of the name and not from a folder that is
             // missing.
             editSummary(d, copy, [](ojson& s) { s["captures"][0]["folder"] = "../shard-1/a"; });
             return std::vector<std::string>{"shard-1", copy, "shard-3"};
         },
         "captures[0].folder: must be the plain name of a result folder"},
        {"a capture listed by two shards",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 2, "twice");
             // Entry b takes the name "a" but keeps its folder "b", so only the capture name
             // clashes. The next case is the reverse: the name stays and the folder clashes.
             editSummary(d, copy, [](ojson& s) { s["captures"][0]["name"] = "a"; });  // shard 1's first
             return std::vector<std::string>{"shard-1", copy, "shard-3"};
         },
         "lists capture \"a\", which another shard (or it) lists too"},
        {"a result folder listed by two shards",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 2, "twice-folder");
             editSummary(d, copy, [](ojson& s) { s["captures"][0]["folder"] = "a"; });
             return std::vector<std::string>{"shard-1", copy, "shard-3"};
         },
         "lists result folder \"a\""},
        {"a result folder that is a link",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 2, "folder-link");
             const std::string folder = d / (copy + "/e");
             fs::remove_all(folder);
             // The link leads to a real result folder, so its content gives no ground for refusal;
             // that it is a link must be enough.
             fs::create_directory_symlink(d / "shard-1/a", folder);
             return std::vector<std::string>{"shard-1", copy, "shard-3"};
         },
         "e: is not a result folder pelta-host wrote"},
        {"a link in a result folder",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 3, "file-link");
             fs::create_symlink("/etc/passwd", d / (copy + "/c/passwd"));
             return std::vector<std::string>{"shard-1", "shard-2", copy};
         },
         "passwd: is a symbolic link"},
        {"a FIFO in a result folder",
         [](const TempDir& d) {
             // Opening a FIFO for reading waits until someone writes to it, so a merge that opened
             // the entry before looking at its type would hang here instead of failing.
             const std::string copy = spoiltCopy(d, 3, "fifo");
             ::mkfifo((d / (copy + "/c/pipe")).c_str(), 0644);
             return std::vector<std::string>{"shard-1", "shard-2", copy};
         },
         "pipe: is not a regular file or folder"},
        {"a result folder missing",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 3, "gone");
             fs::remove_all(d / (copy + "/c"));
             return std::vector<std::string>{"shard-1", "shard-2", copy};
         },
         "c: is missing: summary.json lists it as a result folder"},
        {"a summary too large to read",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 1, "huge");
             // 64 << 20 is 67108864, the largest size that is read, so this file is exactly one
             // byte over.
             fs::resize_file(d / (copy + "/summary.json"), (uint64_t{64} << 20) + 1);  // sparse: no disk
             return std::vector<std::string>{copy, "shard-2", "shard-3"};
         },
         "summary.json: is 67108865 bytes, more than the 67108864 read"},
        {"summaries adding up to more than one summary may hold",
         [](const TempDir& d) {
             // 33 MiB each, together over 64 MiB: refused from their sizes before either is read
             // (they are sparse files of zeros, which reading would refuse otherwise).
             const std::string first = spoiltCopy(d, 1, "padded-1"), second = spoiltCopy(d, 2, "padded-2");
             // 33 << 20 is 34603008 bytes, which passes the limit for one file; the two together
             // make 69206016, which is over 67108864. The sum is exceeded at the second shard, so
             // that is the one the message names.
             fs::resize_file(d / (first + "/summary.json"), 33u << 20);
             fs::resize_file(d / (second + "/summary.json"), 33u << 20);
             return std::vector<std::string>{first, second, "shard-3"};
         },
         "padded-2/summary.json: is 34603008 bytes: with the shards before it, more than the 67108864 bytes one "
         "merged summary.json may hold"},
        {"a summary that is a link",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 1, "summary-link");
             fs::remove(d / (copy + "/summary.json"));
             // The target is shard 1's own valid summary, so reading through the link would
             // succeed and the case would go unnoticed.
             fs::create_symlink(d / "shard-1/summary.json", d / (copy + "/summary.json"));
             return std::vector<std::string>{copy, "shard-2", "shard-3"};
         },
         "summary.json: is a symbolic link"},
        {"an exit code no run gives",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 1, "exit-9");
             // Entry 1 of shard 1 is capture d. The accepted range 0 to 4 is the set of codes that
             // corpusExitCode ranks.
             editSummary(d, copy, [](ojson& s) { s["captures"][1]["exit"] = 9; });
             return std::vector<std::string>{copy, "shard-2", "shard-3"};
         },
         "captures[1].exit: 9 is out of range 0..4"},
        {"not JSON",
         [](const TempDir& d) {
             const std::string copy = spoiltCopy(d, 1, "not-json");
             writeFile(d / (copy + "/summary.json"), "{\"schema\": ");
             return std::vector<std::string>{copy, "shard-2", "shard-3"};
         },
         "is not a JSON object"},
    };
    // All cases share one folder and one --out. That works because no case may create "merged" and
    // each spoils only its own copy; a merge that wrongly succeeded would make the later cases
    // fail as well.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-q", "merge"};
        // Calling args(dir) also prepares the case on disk, so it has to happen before runHost.
        for (const std::string& a : c.args(dir)) args.push_back(a);
        args.insert(args.end(), {"--out", "merged"});
        const HostRun run = runHost(args, dir.path());
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        const std::string err = withoutProgress(run.err);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Exactly one newline once the progress output is taken off: a refusal is one line,
        // however much is wrong with the shards.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(dir / "merged"));
        // Nor a temporary folder left beside it.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find("merged"), std::string::npos) << entry.path();
    }

    // --out: only where pelta-host may write.
    const auto merge = [&](const std::string& out) {
        std::vector<std::string> args = {"-q", "merge", "shard-1", "shard-2", "shard-3", "--out", out};
        return runHost(args, dir.path());
    };
    // A folder of the user's is left as it is.
    fs::create_directories(dir / "mine");
    writeFile(dir / "mine/notes.txt", "mine");
    HostRun run = merge("mine");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("mine: exists and was not written by pelta-host"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir / "mine/notes.txt"), "mine");
    // Neither into a shard nor over one.
    run = merge("shard-1/merged");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("lies inside shard-1"), std::string::npos) << run.err;
    // A shard folder itself counts as lying inside the shard, so the message is the same as for a
    // folder below it.
    run = merge("shard-2");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("lies inside shard-2"), std::string::npos) << run.err;
    // The shard field is still there, so shard-2 kept its own summary and was not replaced by a
    // merged one, which has no such field.
    EXPECT_TRUE(json::parse(readFile(dir / "shard-2/summary.json")).contains("shard"));
    // An earlier merged folder is replaced, parents made as needed.
    ASSERT_EQ(merge("out/a/merged").exitCode, 0);
    // A file that no merge writes: it is gone after the second merge only if the old folder was
    // replaced as a whole and not written over file by file.
    writeFile(dir / "out/a/merged/stale.txt", "from before");
    ASSERT_EQ(merge("out/a/merged").exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / "out/a/merged/stale.txt"));
    EXPECT_EQ(json::parse(readFile(dir / "out/a/merged/summary.json"))["captures"].size(), 5u);
}

// The interleaving and the exit code, directly: 7 captures a..g in 3 shards hold a d g, b e, c f.
ShardSummary shardOf(uint32_t index, uint32_t count, uint64_t total, const std::vector<std::string>& names) {
    // `total` is the number of captures in the whole corpus, not in this shard, whose own number
    // is the length of `names`. The caller must keep the two consistent, as nothing is checked
    // here.
    ShardSummary s;
    s.dir = "shard-" + std::to_string(index);
    s.index = index;
    s.count = count;
    s.total = total;
    // A braced list of pairs that each begin with a string becomes a JSON object, so every entry
    // is an object with the members name, folder and exit.
    for (const std::string& name : names) s.entries.push_back({{"name", name}, {"folder", name}, {"exit", 0}});
    return s;
}

// Keeps the order of the entries, so comparing the result with a list checks the order as well as
// the members.
std::vector<std::string> namesOf(const std::vector<ojson>& entries) {
    std::vector<std::string> names;
    for (const ojson& e : entries) names.push_back(e["name"].get<std::string>());
    return names;
}

TEST(PeltaHostMerge, EntriesAreInterleavedBackIntoTheWholeRunsOrder) {
    // The shards are passed as 2, 1, 3, so the result is right only if they are placed by their
    // index and not by their position. Taking one entry from each in turn gives a, b, c, then d,
    // e, f, and g from shard 1, which alone has a third.
    EXPECT_EQ(namesOf(interleaveShards({shardOf(2, 3, 7, {"b", "e"}), shardOf(1, 3, 7, {"a", "d", "g"}),
                                        shardOf(3, 3, 7, {"c", "f"})})),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    // More shards than captures: the last ones are empty.
    EXPECT_EQ(namesOf(interleaveShards({shardOf(1, 4, 2, {"a"}), shardOf(2, 4, 2, {"b"}), shardOf(3, 4, 2, {}),
                                        shardOf(4, 4, 2, {})})),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(namesOf(interleaveShards({shardOf(1, 1, 3, {"a", "b", "c"})})),
              (std::vector<std::string>{"a", "b", "c"}));
    // A shard's share is total / count, plus one if its index is not above the remainder. For 7 in
    // 3 the remainder is 1, so shard 1 gets 3 and the others 2; for 2 in 4 shard 3 gets none; for
    // 10001 in 10000 only shard 1 gets a second one.
    const struct {
        uint64_t total;
        uint32_t index, count;
        uint64_t share;
    } shares[] = {{7, 1, 3, 3}, {7, 2, 3, 2}, {7, 3, 3, 2}, {2, 3, 4, 0}, {0, 1, 1, 0}, {10000, 10000, 10000, 1},
                  {10001, 1, 10000, 2}};
    for (const auto& s : shares) EXPECT_EQ(shardShare(s.total, s.index, s.count), s.share) << s.total << " " << s.index;
}

TEST(PeltaHostMerge, TheExitCodeIsTheMostSeriousOfTheEntries) {
    // 4 crashed > 2 could not run > 3 threw > 1 differs > 0.
    const struct {
        // The largest number is not always the answer: 3 and 2 together give 2, so taking the
        // maximum would be wrong. The most serious code stands first, in the middle or last in
        // different rows, so its place must not matter, and no entries at all give 0.
        std::vector<int> exits;
        int code;
    } cases[] = {{{}, 0}, {{0, 0}, 0}, {{0, 1}, 1}, {{1, 3, 0}, 3}, {{3, 2}, 2}, {{2, 4, 1}, 4}, {{4}, 4}, {{3, 1}, 3}};
    for (const auto& c : cases) {
        std::vector<ojson> entries;
        for (int exit : c.exits) entries.push_back({{"name", "x"}, {"exit", exit}});
        EXPECT_EQ(corpusExitCode(entries), c.code) << ojson(c.exits).dump();
    }
}

}  // namespace
}  // namespace pelta::test
