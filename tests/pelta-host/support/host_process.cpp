#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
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

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pelta-host-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    mPath = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(mPath, ec);
}

std::string withoutProgress(const std::string& err) {
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        if (err.compare(start, 5, "  .. ") != 0) kept.append(err, start, end - start);
        start = end;
    }
    return kept;
}

std::string findExiftool(const std::string& configured) {
    if (!configured.empty() && configured.find("NOTFOUND") == std::string::npos && access(configured.c_str(), X_OK) == 0)
        return configured;
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const std::string candidate = std::string(dir) + "/exiftool";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

// Starts argv[0] (looked up in PATH when it has no slash) in `cwd` with `envp`, standard output
// and error into files beside it named after `stem`, and waits. A program that cannot be started
// gives exit code 127 and `spawnError` set.
HostRun spawnAndCollect(std::vector<std::string> argStore, char* const* envp, const std::string& cwd,
                        const std::string& stem, int& spawnError) {
    static int counter = 0;
    const std::string outPath = cwd + "/." + stem + "-stdout-" + std::to_string(counter);
    const std::string errPath = cwd + "/." + stem + "-stderr-" + std::to_string(counter++);
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    HostRun run;
    if (spawnError != 0) {
        run.exitCode = 127;
        run.err = std::string("cannot start ") + argStore[0] + ": " + std::strerror(spawnError);
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) throw std::runtime_error("waitpid failed");
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = readFile(outPath);
        run.err = readFile(errPath);
    }
    std::error_code ec;
    fs::remove(outPath, ec);
    fs::remove(errPath, ec);
    return run;
}

}  // namespace

namespace {

// pelta-host and its arguments; in a cross build the binary runs under the same emulator CTest
// runs this test with.
std::vector<std::string> hostArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argStore;
    std::istringstream emulator(PELTA_HOST_EMULATOR);
    for (std::string word; emulator >> word;) argStore.push_back(word);
    argStore.push_back(PELTA_HOST_BINARY);
    argStore.insert(argStore.end(), args.begin(), args.end());
    return argStore;
}

std::vector<std::string> hostEnvironment(const std::map<std::string, std::string>& extraEnv) {
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        // Every PELTA_ setting (dump root, properties file, log echo and switches) would change
        // what the run writes; the tests pass the ones they mean explicitly.
        if (key.compare(0, 6, "PELTA_") == 0 || extraEnv.count(key) != 0) continue;
        envStore.push_back(entry);
    }
    for (const auto& [key, value] : extraEnv) envStore.push_back(key + "=" + value);
    return envStore;
}

std::vector<char*> pointers(std::vector<std::string>& store) {
    std::vector<char*> out;
    for (std::string& s : store) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

HostRun runHost(const std::vector<std::string>& args, const std::string& cwd,
                const std::map<std::string, std::string>& extraEnv) {
    std::vector<std::string> envStore = hostEnvironment(extraEnv);
    std::vector<char*> envp = pointers(envStore);
    int spawnError = 0;
    HostRun run = spawnAndCollect(hostArgv(args), envp.data(), cwd, "host", spawnError);
    if (spawnError != 0) throw std::runtime_error(std::string("cannot start pelta-host: ") + std::strerror(spawnError));
    return run;
}

HostRun runHostLimited(const std::vector<std::string>& args, const std::string& cwd,
                       const std::map<std::string, std::string>& extraEnv, const HostLimits& limits) {
    std::vector<std::string> argStore = hostArgv(args);
    std::vector<std::string> envStore = hostEnvironment(extraEnv);
    std::vector<char*> argv = pointers(argStore);
    std::vector<char*> envp = pointers(envStore);
    static int counter = 0;
    const std::string outPath = cwd + "/.limited-stdout-" + std::to_string(counter);
    const std::string errPath = cwd + "/.limited-stderr-" + std::to_string(counter++);

    const auto started = std::chrono::steady_clock::now();
    // fork and exec rather than posix_spawn: the limit must be in place before the program's
    // first instruction. The child calls only async-signal-safe functions.
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (limits.addressSpaceBytes != 0) {
            const rlimit limit{limits.addressSpaceBytes, limits.addressSpaceBytes};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also here, so that the group exists whichever side runs first

    HostRun run;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!run.timedOut && limits.timeoutSeconds > 0 && elapsed > limits.timeoutSeconds) {
            run.timedOut = true;
            ::kill(-pid, SIGKILL);
        }
        ::usleep(5000);
    }
    if (run.timedOut) ::kill(-pid, SIGKILL);  // what the stopped process left behind
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peakRssKb = usage.ru_maxrss;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    std::error_code ec;
    fs::remove(outPath, ec);
    fs::remove(errPath, ec);
    return run;
}

HostRun runProgram(const std::vector<std::string>& args, const std::string& cwd) {
    int spawnError = 0;
    return spawnAndCollect(args, environ, cwd, "program", spawnError);
}

std::vector<std::string> findTableRow(const std::string& out,
                                      const std::function<bool(const std::vector<std::string>&)>& matches) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t gap = line.find("  ", pos);
            if (gap == std::string::npos) gap = line.size();
            if (gap > pos) cells.push_back(line.substr(pos, gap - pos));
            pos = line.find_first_not_of(' ', gap);
            if (pos == std::string::npos) break;
        }
        if (matches(cells)) return cells;
    }
    return {};
}

}  // namespace pelta::test
