/*
 * Starts pelta-host and other programs as child processes, with their output going to files in the
 * working folder that are read back after the child has ended, so no pipe has to be drained
 * meanwhile. For pelta-host, makeHostCommand first builds the arguments and a filtered
 * environment. spawnProgram then starts the child, and collect reaps it, reads its two files and
 * deletes them. One-shot runs do both steps in a row, while RunningHost keeps the process id and
 * paths between them. The run with limits forks its own child and polls it against a deadline. The
 * remaining helpers manage temporary folders and files, look up processes in /proc and pick apart
 * printed text.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace pelta::test {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& parent) {
    // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated copy,
    // and the buffer holds the final name afterwards.
    std::string pattern = (fs::path(parent) / "pelta-host-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    mPath = buffer.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor; the
    // folder is then left behind.
    std::error_code ec;
    fs::remove_all(mPath, ec);
}

std::string withoutProgress(const std::string& err) {
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // `end` is moved past the newline so that kept lines keep theirs; a last line without one
        // runs to the end of the text.
        end = end == std::string::npos ? err.size() : end + 1;
        // The prefix is exactly five characters: two spaces, two dots and a space. A shorter line
        // compares unequal and is kept.
        if (err.compare(start, 5, "  .. ") != 0) kept.append(err, start, end - start);
        start = end;
    }
    return kept;
}

std::string findExiftool(const std::string& configured) {
    // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing, so such a
    // value counts as not configured.
    if (!configured.empty() && configured.find("NOTFOUND") == std::string::npos && access(configured.c_str(), X_OK) == 0)
        return configured;
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const std::string candidate = std::string(dir) + "/exiftool";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// A file that cannot be opened gives an empty string, not an error, so a caller cannot tell it
// from an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> childrenOf(int parent) {
    std::vector<int> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The second field is the program's name in parentheses, which may itself hold spaces and
        // parentheses, so the search is for the last one. In "12 (a) b) S 1 ..." the text after it
        // gives state S and parent 1. A process that ended since the listing leaves an empty line
        // and is skipped below.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z') children.push_back(std::stoi(name));
    }
    return children;
}

bool processAlive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No stat file means that the process is gone and has been reaped.
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    // The state letter stands two characters after the closing parenthesis, as in ") S"; the size
    // check comes before that index is used.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string percentDecoded(const std::string& url) {
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        // The bound asks for two characters after the percent sign, so a cut-off escape at the end
        // is copied as it stands. "a%20b" becomes "a b". Two characters that do not start with a
        // hexadecimal digit make stoi throw.
        if (url[i] == '%' && i + 2 < url.size()) {
            out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

void replaceFile(const std::string& path, const std::string& bytes) {
    // The temporary name lies beside the target, hence on the same file system, where a rename
    // swaps the file in one step. The old file's contents stay untouched under its other hard
    // links.
    writeFile(path + ".replacing", bytes);
    fs::rename(path + ".replacing", path);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// A started child with the files its output goes to. Whoever holds it must pass it to collect
// once, or the child stays a zombie and the files remain.
struct Spawned {
    pid_t pid = -1;
    std::string outPath, errPath;
};

// Starts argv[0] (looked up in PATH when it has no slash) in `cwd` with `envp`, standard output
// and error into files beside it named after `stem`. `spawnError` is set when it cannot start.
Spawned spawnProgram(std::vector<std::string> argStore, char* const* envp, const std::string& cwd,
                     const std::string& stem, int& spawnError) {
    // Shared by all calls in this process, so several children running in one folder write to
    // different files. Both names take the same number, because it is raised only after the
    // second.
    static int counter = 0;
    Spawned spawned;
    spawned.outPath = cwd + "/." + stem + "-stdout-" + std::to_string(counter);
    spawned.errPath = cwd + "/." + stem + "-stderr-" + std::to_string(counter++);
    std::vector<char*> argv;
    // The pointers refer to argStore, which is this function's own copy and stays unchanged until
    // the child has been started.
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order, so the folder changes before the files are
    // opened. `cwd` should be absolute: the child opens the paths from the new folder, and the
    // parent later reads them from its own.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, spawned.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, spawned.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawnp returns the error number itself and does not report through errno.
    spawnError = posix_spawnp(&spawned.pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) spawned.pid = -1;
    return spawned;
}

// Waits for a started program and collects what it printed.
HostRun collect(const Spawned& spawned) {
    HostRun run;
    int status = 0;
    // A signal handled by the test process can interrupt the wait, which is then simply repeated.
    while (waitpid(spawned.pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    // A child ended by SIGKILL (9) gives 137, the way a shell reports it.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.exitedNormally = WIFEXITED(status);
    run.out = readFile(spawned.outPath);
    run.err = readFile(spawned.errPath);
    std::error_code ec;
    fs::remove(spawned.outPath, ec);
    fs::remove(spawned.errPath, ec);
    return run;
}

HostRun spawnAndCollect(std::vector<std::string> argStore, char* const* envp, const std::string& cwd,
                        const std::string& stem, int& spawnError) {
    // Copied before argStore is moved away, as the error message below needs it.
    const std::string program = argStore.empty() ? "" : argStore[0];
    const Spawned spawned = spawnProgram(std::move(argStore), envp, cwd, stem, spawnError);
    if (spawnError != 0) {
        HostRun run;
        // No output files are read here, as no child ran; 127 is what a shell gives for a command
        // it cannot find.
        run.exitCode = 127;
        run.err = "cannot start " + program + ": " + std::strerror(spawnError);
        return run;
    }
    return collect(spawned);
}

// pelta-host's command line (under the emulator in a cross build) and environment.
struct HostCommand {
    std::vector<std::string> argStore;
    std::vector<std::string> envStore;
    // Pointers into the strings of envStore, closed by a null pointer. They hold only while
    // envStore is unchanged, so a command is filled in place and must outlive the start of the
    // child. argStore has no such pointers and may be moved out.
    std::vector<char*> envp;
};

void makeHostCommand(HostCommand& command, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extraEnv) {
    // In a cross build the binary runs under the same emulator CTest runs this test with.
    std::istringstream emulator(PELTA_HOST_EMULATOR);
    // Splits at white space, so an emulator with options becomes several arguments; when it is
    // blank, the binary itself is argv[0].
    for (std::string word; emulator >> word;) command.argStore.push_back(word);
    command.argStore.push_back(PELTA_HOST_BINARY);
    command.argStore.insert(command.argStore.end(), args.begin(), args.end());
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        // Every PELTA_ setting (dump root, properties file, log echo and switches) would change
        // what the run writes; the tests pass the ones they mean explicitly.
        if (key.compare(0, 6, "PELTA_") == 0 || extraEnv.count(key) != 0) continue;
        command.envStore.push_back(entry);
    }
    // Inherited entries with these keys were skipped above, so each key given here appears once.
    // This is also the way for a test to set a PELTA_ variable.
    for (const auto& [key, value] : extraEnv) command.envStore.push_back(key + "=" + value);
    // Taken only once envStore is complete: a push_back may move the strings, and short ones carry
    // their characters inside the string object.
    for (std::string& e : command.envStore) command.envp.push_back(e.data());
    command.envp.push_back(nullptr);
}

}  // namespace

HostRun runHost(const std::vector<std::string>& args, const std::string& cwd,
                const std::map<std::string, std::string>& extraEnv) {
    HostCommand command;
    makeHostCommand(command, args, extraEnv);
    int spawnError = 0;
    HostRun run = spawnAndCollect(std::move(command.argStore), command.envp.data(), cwd, "host", spawnError);
    // A host that cannot start is a broken test setup, so it throws instead of returning 127 as
    // runProgram does.
    if (spawnError != 0) throw std::runtime_error(std::string("cannot start pelta-host: ") + std::strerror(spawnError));
    return run;
}

HostRun runHostLimited(const std::vector<std::string>& args, const std::string& cwd,
                       const std::map<std::string, std::string>& extraEnv, const HostLimits& limits) {
    HostCommand command;
    makeHostCommand(command, args, extraEnv);
    // argv is built before the fork, because the child must not allocate memory between fork and
    // exec.
    std::vector<char*> argv;
    for (std::string& arg : command.argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* const* envp = command.envp.data();
    static int counter = 0;
    // The prefix differs from the names spawnProgram makes, so the two separate counters cannot
    // clash in one folder.
    const std::string outPath = cwd + "/.limited-stdout-" + std::to_string(counter);
    const std::string errPath = cwd + "/.limited-stderr-" + std::to_string(counter++);

    const auto started = std::chrono::steady_clock::now();
    // fork and exec rather than posix_spawn: the limit must be in place before the program's
    // first instruction. The child calls only async-signal-safe functions.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        // The child cannot throw to the caller, so a failed setup step shows as exit code 126 and
        // a failed exec as 127. _exit skips the exit handlers and stream buffers copied from the
        // test process.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (limits.addressSpaceBytes != 0) {
            // Soft and hard limit are set alike, so an unprivileged program cannot raise its own
            // again. The limit survives exec.
            const rlimit limit{limits.addressSpaceBytes, limits.addressSpaceBytes};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        ::execvpe(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also here, so that the group exists whichever side runs first

    HostRun run;
    int status = 0;
    rusage usage{};
    for (;;) {
        // WNOHANG returns 0 while the child runs, which lets the loop check the clock about every
        // 5 ms. wait4 also delivers the resource usage, which waitpid does not.
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!run.timedOut && limits.timeoutSeconds > 0 && elapsed > limits.timeoutSeconds) {
            // Sends the kill only once; the loop then goes on until the child is reaped, so status
            // and usage are filled in this case too.
            run.timedOut = true;
            ::kill(-pid, SIGKILL);
        }
        ::usleep(5000);
    }
    if (run.timedOut) ::kill(-pid, SIGKILL);  // what the stopped process left behind
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Linux gives ru_maxrss in kilobytes, so no conversion is needed.
    run.peakRssKb = usage.ru_maxrss;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.exitedNormally = WIFEXITED(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    std::error_code ec;
    fs::remove(outPath, ec);
    fs::remove(errPath, ec);
    return run;
}

RunningHost::RunningHost(const std::vector<std::string>& args, const std::string& cwd,
                         const std::map<std::string, std::string>& extraEnv) {
    HostCommand command;
    makeHostCommand(command, args, extraEnv);
    int spawnError = 0;
    const Spawned spawned = spawnProgram(std::move(command.argStore), command.envp.data(), cwd, "host", spawnError);
    if (spawnError != 0) throw std::runtime_error(std::string("cannot start pelta-host: ") + std::strerror(spawnError));
    mPid = spawned.pid;
    mOutPath = spawned.outPath;
    mErrPath = spawned.errPath;
}

RunningHost::~RunningHost() {
    // Negative once wait() has taken the process over; there is nothing left to kill.
    if (mPid < 0) return;
    ::kill(mPid, SIGKILL);
    wait();
}

// Blocks until the process ends. Call it once: afterwards mPid is -1, which waitpid takes to mean
// any child.
HostRun RunningHost::wait() {
    Spawned spawned;
    spawned.pid = mPid;
    spawned.outPath = mOutPath;
    spawned.errPath = mErrPath;
    // Cleared before collecting, so that the destructor does not signal a process id the system
    // may have given to another process.
    mPid = -1;
    return collect(spawned);
}

HostRun runProgram(const std::vector<std::string>& args, const std::string& cwd) {
    int spawnError = 0;
    // Passes the environment on unfiltered, PELTA_ variables included, unlike runHost.
    return spawnAndCollect(args, environ, cwd, "program", spawnError);
}

std::vector<std::string> findTableRow(const std::string& out,
                                      const std::function<bool(const std::vector<std::string>&)>& matches) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        size_t pos = 0;
        while (pos < line.size()) {
            // Single spaces stay inside a cell: "idle  ok   3 ms" gives "idle", "ok" and "3 ms".
            size_t gap = line.find("  ", pos);
            if (gap == std::string::npos) gap = line.size();
            // An indented line has its first gap at position 0, which adds no empty cell.
            if (gap > pos) cells.push_back(line.substr(pos, gap - pos));
            pos = line.find_first_not_of(' ', gap);
            if (pos == std::string::npos) break;
        }
        // Blank lines are offered too, as an empty list, so `matches` must check the number of
        // cells before it indexes them.
        if (matches(cells)) return cells;
    }
    return {};
}

}  // namespace pelta::test
