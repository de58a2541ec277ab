/*
 * Loads one library in a forked child that reports over a pipe line by line, and turns what
 * arrived into printed output or an exception. The child names each step before it takes it and
 * forwards its log as it goes, so that the parent can say where a silent death or a hang happened.
 * Once the pipe has closed or time is up, the parent reaps the child and looks at timeout,
 * reported error and exit status in that order.
 */
#include "discovery/InfoCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "android_testing.h"
#include "common/HostError.h"
#include "common/SignalName.h"
#include "discovery/ChildPipe.h"
#include "run/ChildRun.h"
#include "run/PluginLibrary.h"

namespace pelta::host {

namespace {

using nlohmann::json;

// The child's answer, one line each: "C<step>" before dlopen and peltaconnect, "L<log line>",
// then "P<json>" (what the provider said) or "E<json>" (a HostError).
int gAnswerFd = -1;

// One message is one line, so newlines inside the text become spaces; otherwise the rest of a log
// entry would be read as a message of another kind.
void sendLine(char kind, const std::string& text) {
    std::string line = kind + text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    writeAll(gAnswerFd, line + '\n');
}

// The listener receives only the line, which is why the descriptor is kept in `gAnswerFd`.
void sendLog(const std::string& line) { sendLine('L', line); }

[[noreturn]] void describeInChild(const std::string& library) {
    restoreDefaultCrashSignals();
    // Set before loading, so that what static constructors log is forwarded too.
    pelta::android::setLogListener(&sendLog);
    try {
        PluginLibrary loaded(library, std::filesystem::current_path().string(), library, "",
                             [](const std::string& step) { sendLine('C', step); });
        const PluginWraperProvider& provider = loaded.provider();
        // dump(-1) keeps the JSON on one line, and the replace handler substitutes invalid UTF-8,
        // which would otherwise make dump throw and lose the answer.
        sendLine('P', json{{"library", loaded.path()},
                           {"name", provider.getName()},
                           {"type", provider.plumaGetType()},
                           {"version", provider.getVersion()}}
                          .dump(-1, ' ', false, json::error_handler_t::replace));
    } catch (const HostError& e) {
        // A HostError keeps its file and field apart so that the parent can throw an equal one;
        // other exceptions have only their text.
        sendLine('E', json{{"file", e.file()}, {"field", e.field()}, {"message", e.message()}}.dump(
                          -1, ' ', false, json::error_handler_t::replace));
    } catch (const std::exception& e) {
        sendLine('E', json{{"file", ""}, {"field", ""}, {"message", e.what()}}.dump(-1, ' ', false,
                                                                                       json::error_handler_t::replace));
    }
    // _exit does not flush stdio, so text the library printed would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);  // no destructors or atexit handlers of the plugin's in this copy
}

}  // namespace

int infoCommand(const std::string& library, int timeoutSeconds) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw HostError("", "", std::string("cannot make a pipe: ") + strerror(errno));
    // Emptied before the fork because the child flushes its copies as well, and pending text would
    // then appear twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw HostError("", "", std::string("cannot start the plugin's process: ") + strerror(errno));
    }
    if (pid == 0) {
        ::close(fds[0]);
        gAnswerFd = fds[1];
        describeInChild(library);
    }
    ::close(fds[1]);

    bool timedOut = false;
    const std::string text =
        readAllUntil(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds), timedOut);
    ::close(fds[0]);
    // Has to come before the wait, which would not return for a child that hangs.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    std::string step;
    std::deque<std::string> lastLog;
    json answer, error;
    // Takes only lines that end in a newline, so a message cut off by the child's death is
    // dropped.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.empty()) continue;
        const std::string rest = line.substr(1);
        // Later steps overwrite earlier ones; what remains is the step the child was in when it
        // ended.
        if (line[0] == 'C') step = rest;
        if (line[0] == 'L') {
            lastLog.push_back(rest);
            // Keeps the newest lines, those closest to the failure.
            if (lastLog.size() > kCrashLogLines) lastLog.pop_front();
        }
        // With exceptions off, malformed JSON gives a discarded value that is not an object, and
        // the checks below treat it as no answer.
        if (line[0] == 'P') answer = json::parse(rest, nullptr, false);
        if (line[0] == 'E') error = json::parse(rest, nullptr, false);
    }
    const std::string where = step.empty() ? "" : " in " + step;
    const std::vector<std::string> log(lastLog.begin(), lastLog.end());
    if (timedOut)
        throw PluginCrash("plugin hung: did not finish loading within " + std::to_string(timeoutSeconds) + " s" +
                              where + "; stopped (--timeout gives it longer)",
                          log);
    if (error.is_object())
        throw HostError(error.value("file", ""), error.value("field", ""),
                        error.value("message", "the library could not be loaded"));
    // An answer counts only together with exit code 0: a library that crashes after answering is
    // still reported as crashed. One that calls exit(3) while loading gives "plugin crashed:
    // exit(3)" and the step.
    if (!answer.is_object() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = WIFSIGNALED(status) ? signalName(WTERMSIG(status))
                                : WIFEXITED(status) ? "exit(" + std::to_string(WEXITSTATUS(status)) + ")"
                                                    : "an unknown end";
        throw PluginCrash("plugin crashed: " + how + where, log);
    }
    std::printf("library: %s\n", answer.value("library", "").c_str());
    std::printf("name:    %s\n", answer.value("name", "").c_str());
    std::printf("type:    %s\n", answer.value("type", "").c_str());
    std::printf("version: %u\n", answer.value("version", 0u));
    return 0;
}

}  // namespace pelta::host
