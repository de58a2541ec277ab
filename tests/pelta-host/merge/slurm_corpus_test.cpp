// scripts/slurm-corpus.sh on a real cluster: one node on localhost, started for the test in a
// folder of its own and stopped at its end whatever happened; the demo corpus submitted as a job
// array of four shards and a dependent merge job must come out as one whole run of it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "host_fixtures.h"
#include "result_tree.h"

namespace pelta::test {
namespace {

// A port no one listens on now: bound by the kernel's choice, then let go for the daemon.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (fd >= 0) ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// The last lines of every log of the cluster and the jobs, for a failure's message.
std::string logTails(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& file : files) {
        if (!fs::is_regular_file(file)) continue;
        const std::string log = readFile(file);
        text += "----- " + file + "\n" + (log.size() > 4000 ? "..." + log.substr(log.size() - 4000) : log) + "\n";
    }
    return text;
}

std::string missingTools() {
    std::string missing;
    for (const char* tool : {"munged", "mungekey", "slurmctld", "slurmd", "sbatch", "sinfo", "scontrol", "scancel"}) {
        bool found = false;
        for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"})
            found |= ::access((std::string(dir) + tool).c_str(), X_OK) == 0;
        if (!found) missing += std::string(missing.empty() ? "" : ", ") + tool;
    }
    return missing;
}

// The daemons of one_node_slurm.sh in `dir`, stopped when this goes out of scope: after a failed
// start, a failed assertion or a test that passed alike.
class OneNodeCluster {
public:
    explicit OneNodeCluster(std::string dir) : mDir(std::move(dir)) {}
    ~OneNodeCluster() {
        const HostRun stop = runProgram({"bash", PELTA_ONE_NODE_SLURM, "stop", mDir}, mDir);
        EXPECT_EQ(stop.exitCode, 0) << "stopping the cluster: " << stop.out << stop.err;
    }
    OneNodeCluster(const OneNodeCluster&) = delete;
    OneNodeCluster& operator=(const OneNodeCluster&) = delete;
    HostRun start() {
        return runProgram({"bash", PELTA_ONE_NODE_SLURM, "start", mDir, std::to_string(freePort()),
                           std::to_string(freePort())},
                          mDir);
    }
    std::string conf() const { return mDir + "/slurm.conf"; }

private:
    std::string mDir;
};

TEST(PeltaHostSlurm, TheDemoCorpusOnAOneNodeClusterMergesToOneWholeRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: munged, slurmctld and slurmd of a test cluster run as root";
    if (const std::string missing = missingTools(); !missing.empty())
        GTEST_SKIP() << "slurm-wlm and munge are not installed (scripts/setup.sh installs them): no " << missing;

    TempDir dir;
    fs::create_directories(dir / "cluster");
    OneNodeCluster cluster(dir / "cluster");
    const HostRun start = cluster.start();
    ASSERT_EQ(start.exitCode, 0) << "the cluster did not start:\n" << start.out << start.err;
    ::setenv("SLURM_CONF", cluster.conf().c_str(), 1);
    ::setenv("PELTA_HOST", PELTA_HOST_BINARY, 1);

    ASSERT_EQ(runHost({"-q", "demo", "--out", "demo"}, dir.path()).exitCode, 0);
    const HostRun whole = runHost({"-q", "run", "demo", "--out", "whole", "--jobs", "2"}, dir.path());
    ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;

    // As a user types it; the bound only keeps a stuck cluster from holding the test.
    const HostRun submit =
        runProgram({"timeout", "120", "bash", PELTA_SLURM_CORPUS_SCRIPT, "--wait", "demo", "out dir", "4"}, dir.path());
    ASSERT_EQ(submit.exitCode, 0) << submit.out << submit.err << "\n"
                                  << logTails({dir / "out dir/logs/shard-1.out", dir / "out dir/logs/shard-2.out",
                                               dir / "out dir/logs/shard-3.out", dir / "out dir/logs/shard-4.out",
                                               dir / "out dir/logs/merge.out", dir / "cluster/slurmctld.log",
                                               dir / "cluster/slurmd.log"});
    EXPECT_NE(submit.out.find("job array"), std::string::npos) << submit.out;
    EXPECT_NE(submit.out.find("merge: COMPLETED, exit 0"), std::string::npos) << submit.out;

    for (int k = 1; k <= 4; ++k) {
        const std::string shard = dir / ("out dir/shard-" + std::to_string(k));
        const json summary = json::parse(readFile(shard + "/summary.json"));
        EXPECT_EQ(summary["shard"], (json{{"index", k}, {"count", 4}, {"captures", 8}})) << shard;
        EXPECT_TRUE(fs::is_regular_file(dir / ("out dir/logs/shard-" + std::to_string(k) + ".out"))) << k;
    }
    const std::string merged = dir / "out dir/merged";
    // The merge job writes the page too; the whole run wrote none, so it is looked at, then set aside.
    EXPECT_NE(readFile(merged + "/report.html").find("data-capture=\"deflicker\""), std::string::npos);
    fs::remove(merged + "/report.html");
    EXPECT_EQ(resultTreeDifferences(dir / "whole", merged), std::vector<std::string>());
    EXPECT_NE(readFile(dir / "out dir/logs/merge.out").find("results in " + merged), std::string::npos);

    // A merge cancelled before it ran (its ExitCode then 0:0) is no result: said, and exit 2. Both
    // jobs are held back an hour, the merge cancelled while the script waits, then the shards.
    const char* cancelling = R"sh(
        "$0" --wait --sbatch=--begin=now+3600 demo cancelled 1 >submit.txt 2>&1 & script=$!
        for _ in $(seq 200); do
          merge=$(sed -n 's/^merge: job \([0-9]*\),.*/\1/p' submit.txt)
          [ -n "${merge}" ] && break
          sleep 0.1
        done
        [ -n "${merge}" ] && scancel "${merge}"
        wait "${script}"; code=$?
        scancel "$(sed -n 's/^shards: job array \([0-9]*\) .*/\1/p' submit.txt)"
        cat submit.txt
        echo "script exit ${code}"
    )sh";
    const HostRun cancelled =
        runProgram({"timeout", "120", "bash", "-c", cancelling, PELTA_SLURM_CORPUS_SCRIPT}, dir.path());
    EXPECT_EQ(cancelled.exitCode, 0) << cancelled.out << cancelled.err;
    EXPECT_NE(cancelled.out.find("merge: CANCELLED, ended without running to its end"), std::string::npos) << cancelled.out;
    EXPECT_NE(cancelled.out.find("script exit 2\n"), std::string::npos) << cancelled.out;
}

// sbatch drops the backslashes of a job's arguments and a newline would end a line of the job
// script: such a CORPUS or OUT is refused on one line before anything is submitted or made.
TEST(PeltaHostSlurm, PathsSbatchWouldChangeAreRefused) {
    TempDir dir;
    fs::create_directories(dir / "demo");
    struct Refused {
        std::string corpus, out, names;
    };
    const Refused cases[] = {
        {"demo", "out\\dir", "OUT"},
        {"demo", "out\ndir", "OUT"},
        {"de\\mo", "out", "CORPUS"},
        {"de\nmo", "out", "CORPUS"},
    };
    for (const Refused& c : cases) {
        const HostRun run = runProgram({"bash", PELTA_SLURM_CORPUS_SCRIPT, c.corpus, c.out, "2"}, dir.path());
        EXPECT_EQ(run.exitCode, 2) << c.out << run.err;
        EXPECT_EQ(run.err, "slurm-corpus: " + c.names +
                               " holds a backslash or a newline, which sbatch would not hand the jobs as they are\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.out;
    }
}

}  // namespace
}  // namespace pelta::test
