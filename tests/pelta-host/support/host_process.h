// Runs the pelta-host binary as a subprocess and captures what it prints and its exit code.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pelta::test {

struct HostRun {
    int exitCode = -1;           // 128 + the signal when it was killed by one
    bool exitedNormally = true;  // false when a signal ended it
    std::string out;
    std::string err;
    // Filled by runHostLimited only.
    double seconds = 0;     // wall time until it ended (or was stopped)
    double cpuSeconds = 0;  // user and system time of the process and the children it waited for
    long peakRssKb = 0;     // largest resident set of the process and the children it waited for
    bool timedOut = false;  // stopped after the time limit, with its whole process group
};

// Bounds for a run of input built to be hostile: a run that would take too long is stopped
// rather than hanging the test (a FIFO read for ever), and an address-space limit makes a
// runaway allocation fail at once instead of taking the machine's memory. 0: no limit.
struct HostLimits {
    double timeoutSeconds = 0;
    uint64_t addressSpaceBytes = 0;  // RLIMIT_AS of the pelta-host process (not under sanitizers)
};

// A folder of its own for one test, removed at the end.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::string& parent);  // below `parent` instead of the temporary folder
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// Runs pelta-host with `args` in `cwd`. The environment is this process's without any PELTA_
// variable (dump root, properties file, log settings), plus `extraEnv`.
HostRun runHost(const std::vector<std::string>& args, const std::string& cwd,
                const std::map<std::string, std::string>& extraEnv = {});

// runHost with `limits`; the process gets a process group of its own, so that its children go
// with it when the time is up.
HostRun runHostLimited(const std::vector<std::string>& args, const std::string& cwd,
                       const std::map<std::string, std::string>& extraEnv, const HostLimits& limits);

// pelta-host started as runHost starts it, without waiting: for a test that signals it while it
// runs. Killed and reaped at the end unless waited for.
class RunningHost {
public:
    RunningHost(const std::vector<std::string>& args, const std::string& cwd,
                const std::map<std::string, std::string>& extraEnv = {});
    ~RunningHost();
    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;
    int pid() const { return mPid; }
    HostRun wait();

private:
    int mPid = -1;
    std::string mOutPath;
    std::string mErrPath;
};

// A URL's %XX escapes decoded (how a report page names the picture files it shows).
std::string percentDecoded(const std::string& url);

// The live processes whose parent is `parent`, from /proc (zombies left out).
std::vector<int> childrenOf(int parent);
// The process is there and not a zombie.
bool processAlive(int pid);

// Runs `argv` (argv[0] looked up in PATH when it has no slash) natively in `cwd` with this
// process's environment; a program that cannot be started gives exit code 127.
HostRun runProgram(const std::vector<std::string>& argv, const std::string& cwd);

// The first line of the table in `out` whose cells (separated by two or more spaces) `matches`
// accepts, as those cells; nothing when no line is accepted.
std::vector<std::string> findTableRow(const std::string& out,
                                      const std::function<bool(const std::vector<std::string>&)>& matches);

// What pelta-host printed on standard error without its progress lines ("  .. ..."): the errors.
std::string withoutProgress(const std::string& err);

// exiftool, the independent metadata reader: `configured` (the path the build found) when it is
// there, else /usr/bin or /usr/local/bin; empty when there is none.
std::string findExiftool(const std::string& configured);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// A new file renamed over `path`: how a result's buffer is edited by hand, since one the plugin
// did not change is a hard link to the capture's file, which writing into it would change too.
void replaceFile(const std::string& path, const std::string& bytes);

}  // namespace pelta::test
