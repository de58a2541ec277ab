/*
 * Lists plugin libraries by loading each one in a forked child, and lists tags by searching the
 * catalogue. The child sends a single message through a pipe, marked by its first letter; the
 * parent reads until the pipe closes or time runs out, reaps the child, and judges timeout,
 * signal, empty message and content in that order. The name a library reports is then the key to
 * its catalogue entry, which supplies the properties and tags that the library does not report
 * itself.
 */
#include "discovery/DiscoveryCommands.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/HostError.h"
#include "common/TextTable.h"
#include "discovery/ChildPipe.h"
#include "discovery/PluginCatalog.h"
#include "metadata_testing.h"
#include "run/ChildRun.h"
#include "run/PluginLibrary.h"

namespace pelta::host {

namespace fs = std::filesystem;

namespace {

// What loading one library told the child that loaded it.
struct LoadAnswer {
    // True until the child answers 'N', so a library that crashes or hangs is listed with its
    // error instead of among the libraries that are not plugins.
    bool isPlugin = true;
    std::string error;  // empty when it loaded
    std::string name;
    std::string type;
    std::string version;
};

// Runs in the child: 'N' (not a plugin), 'E' + reason, or 'P' + name, type, version on lines.
std::string loadAndDescribe(const std::string& path) {
    // RTLD_NOW resolves every function symbol at once, so a missing one fails here with a reason
    // and not at some later call. The handle stays open because the child exits right after
    // answering.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return std::string("E") + "cannot load: " + (why ? why : "dlopen failed");
    }
    // The host's own libraries sit beside the plugins; only a library with the entry point is one.
    if (dlsym(handle, "peltaconnect") == nullptr) return "N";
    try {
        PluginLibrary library(path, "", "", "");
        const PluginWraperProvider& provider = library.provider();
        return "P" + provider.getName() + "\n" + provider.plumaGetType() + "\n" +
               std::to_string(provider.getVersion());
    } catch (const std::exception& e) {
        return std::string("E") + e.what();
    }
}

// A library's load-time code is the plugin's: it may crash or exit, which must cost one row, not
// the listing.
LoadAnswer loadInChild(const std::string& path, int timeoutSeconds) {
    LoadAnswer answer;
    int fds[2];
    // Close-on-exec keeps the pipe out of programs the library may start while loading; one that
    // held the write end would delay the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        answer.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return answer;
    }
    // The child inherits unwritten stdio buffers, and a library that calls exit() while loading
    // would print them a second time.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        answer.error = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return answer;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The parent recognises a crash by the signal that ended the child, so no inherited
        // handler may catch it first.
        restoreDefaultCrashSignals();
        writeAll(fds[1], loadAndDescribe(path));
        ::_exit(0);  // no destructors or atexit handlers of the plugin's in this copy
    }
    ::close(fds[1]);
    // The parent's own write end has to be closed by now: while it is open, the read cannot reach
    // end of file and would last until the deadline.
    bool timedOut = false;
    const std::string message =
        readAllUntil(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds), timedOut);
    ::close(fds[0]);
    // A library that never returns from loading (a wait in a static constructor or in
    // peltaconnect) costs its row, not the listing.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child on every path, killed or not, so that a long listing leaves no zombies; only
    // an interrupted wait is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the signal, because the SIGKILL sent above would otherwise be reported as a
    // crash of the library.
    if (timedOut) {
        answer.error = "did not finish loading within " + std::to_string(timeoutSeconds) + " s (stopped)";
        return answer;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* what = ::strsignal(signal);
        answer.error = "died while loading: signal " + std::to_string(signal) + " (" + (what ? what : "?") + ")";
        return answer;
    }
    // A normal exit without a message means that the load-time code ended the process itself:
    // exit(3) reads "exited with code 3 while loading".
    if (message.empty()) {
        answer.error = "exited with code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                       " while loading";
        return answer;
    }
    switch (message[0]) {
        case 'N': answer.isPlugin = false; break;
        case 'E': answer.error = message.substr(1); break;
        default: {
            std::vector<std::string> lines;
            size_t start = 1;
            // Starts at 1 to skip the letter. "Pfoo\nbar\n3" yields foo and bar in the loop, and
            // the 3, which has no newline after it, is added below.
            for (size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
                lines.push_back(message.substr(start, end - start));
            lines.push_back(message.substr(start));
            // Pads a message that was cut short with empty strings, so the three indexes below
            // exist.
            lines.resize(3);
            answer.name = lines[0];
            answer.type = lines[1];
            answer.version = lines[2];
        }
    }
    return answer;
}

void printList(const char* heading, const std::vector<std::string>& items) {
    std::printf("  %s:%s\n", heading, items.empty() ? " none" : "");
    for (const std::string& item : items) std::printf("    %s\n", item.c_str());
}

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string joined(const std::vector<std::string>& items) {
    if (items.empty()) return "-";
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Upper-case digits without padding, the same spelling as the catalogue's numeric tags, such as
// 0x910000EE.
std::string hexId(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", id);
    return text;
}

}  // namespace

int pluginsCommand(const std::string& dir, int timeoutSeconds) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw HostError("", "--dir", dir + " is not a folder");
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // "lib" and ".so" take six characters, so at least one more has to stand between them.
        if (name.size() > 6 && name.rfind("lib", 0) == 0 && name.compare(name.size() - 3, 3, ".so") == 0 &&
            entry.is_regular_file(ec))
            files.push_back(name);
    }
    // A folder that cannot be opened gives an empty iteration, so without this test it would pass
    // for a folder without plugins.
    if (ec) throw HostError("", "--dir", dir + " cannot be read: " + ec.message());
    // Directory order is unspecified; sorting keeps the listing the same from run to run.
    std::sort(files.begin(), files.end());

    std::printf("plugin libraries in %s\n", fs::absolute(dir).lexically_normal().string().c_str());
    std::vector<std::string> notPlugins;
    size_t plugins = 0;
    for (const std::string& file : files) {
        const LoadAnswer answer = loadInChild((fs::path(dir) / file).string(), timeoutSeconds);
        if (!answer.isPlugin) {
            notPlugins.push_back(file);
            continue;
        }
        // Counts libraries that failed to load too, so a folder holding only broken ones does not
        // end with "no plugin library found".
        ++plugins;
        std::printf("\n%s\n", file.c_str());
        if (!answer.error.empty()) {
            std::printf("  error: %s\n", answer.error.c_str());
            continue;
        }
        std::printf("  name: %s\n", answer.name.c_str());
        std::printf("  type: %s\n", answer.type.c_str());
        std::printf("  version: %s\n", answer.version.c_str());
        // Looked up by the name the provider reports, so a renamed file still finds its entry.
        const PluginReads* reads = findPluginReads(answer.name);
        if (reads == nullptr) {
            std::printf("  reads: unknown (not one of pelta-host's plugins)\n");
            continue;
        }
        std::printf("  short name: %s\n", reads->shortName.c_str());
        printList("properties read", reads->properties);
        printList("tags read", reads->tagsRead);
        printList("tags written", reads->tagsWritten);
    }
    if (plugins == 0) std::printf("\nno plugin library found\n");
    if (!notPlugins.empty()) std::printf("\nnot plugin libraries (no peltaconnect): %s\n", joined(notPlugins).c_str());
    return 0;
}

int tagsCommand(const std::string& filter) {
    const std::string wanted = lower(filter);
    std::vector<std::vector<std::string>> rows;
    for (const KnownTag& tag : knownTags()) {
        const std::vector<std::string> row = {tag.name,
                                              hexId(tag.id),
                                              pelta::metadata::typeName(tag.type),
                                              joined(tag.readBy),
                                              joined(tag.writtenBy),
                                              tag.otherName.empty() ? "-" : tag.otherName};
        // A plugin is found by its short name or its library name.
        std::string searched = tag.name + "\n" + tag.otherName + "\n" + hexId(tag.id);
        // The names in both lists are short names taken from the catalogue, so the lookup below
        // finds an entry for each and its result can be dereferenced.
        for (const auto* plugins : {&tag.readBy, &tag.writtenBy})
            for (const std::string& plugin : *plugins)
                searched += "\n" + plugin + "\n" + findPluginReads(plugin)->library;
        // Both sides are lowered, so "0x91" and "0X91" find the same tags. An empty filter is
        // found at position 0 of any text and keeps every row.
        if (lower(searched).find(wanted) != std::string::npos) rows.push_back(row);
    }
    if (rows.empty()) {
        std::fprintf(stderr, "pelta-host: no known tag matches \"%s\"\n", filter.c_str());
        return 1;
    }
    printTextTable({"tag", "id", "type", "read by", "written by", "macro name"}, rows);
    return 0;
}

}  // namespace pelta::host
