/*
 * Keeps in memory what the debug interface receives: host log lines, issue reports and the number
 * of offline logger stops, which the pelta::debug calls copy out or clear. These records share one
 * DebugState behind one mutex, and message text is formatted before that mutex is taken. The log
 * switches are plain globals outside that state, started from the environment; logSystem stores
 * its line without consulting them.
 */
#include "VuDebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "debug_testing.h"

namespace {

// Base 0 accepts decimal, octal and 0x forms, and the whole text must be used up: "0x10" gives 16,
// while "3abc" gives the fallback.
uint32_t envOr(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(v, &end, 0);
    return *end == '\0' ? static_cast<uint32_t>(parsed) : fallback;
}

struct DebugState {
    std::mutex mutex;
    std::deque<std::string> hostLog;
    std::vector<std::string> reports;
    // Index 1 counts stops of the algo logger, index 0 those of the camera logger.
    int stops[2] = {0, 0};
    // Keyed by the address of the path, not by its characters, so equal paths at two addresses get
    // an entry each.
    std::unordered_map<const char*, std::string> shortNames;
};

DebugState& state() {
    static DebugState* s = new DebugState();  // never destroyed: threads may log at exit
    return *s;
}

constexpr size_t kHostLogCapacity = 200000;

// The measuring pass uses up its list, hence the copy. The caller keeps ownership of args and must
// still call va_end. The 0 in the attribute tells the compiler to check the format string alone,
// as there are no variadic arguments to compare.
__attribute__((format(printf, 1, 0))) std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return std::string();
    std::string text(static_cast<size_t>(needed), '\0');
    std::vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

}  // namespace

namespace vudebug {

// These three are set during static initialisation, so a static initialiser in another source file
// may still see them as zero.
uint32_t gVuCamLogLevel = envOr("PELTA_LOG_LEVEL", 3);
uint32_t gVuCamLogGroup = envOr("PELTA_LOG_GROUP", 0xFFFFFFFFu);
uint32_t gVuCamDebugMask = envOr("PELTA_DEBUG_MASK", 1);

// Compares whole values, not bits: group 3, which is 1 and 2 together, is shown as "[VUA]".
const char* Log::vuaGroupToString(uint32_t group) {
    switch (group) {
        case 1: return "[PERF]";
        case 2: return "[PLUGIN]";
        case 64: return "[FATAL]";
        default: return "[VUA]";
    }
}

// The returned pointer stays valid after the lock is released: unordered_map does not move its
// elements when it grows, and no entry is erased or changed.
const char* Log::getFileName(const char* path) {
    if (path == nullptr) return "";
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.shortNames.find(path);
    if (it != s.shortNames.end()) return it->second.c_str();
    // Paths are string literals, so their address is a stable key. Drop the extension only.
    std::string shown = path;
    size_t slash = shown.find_last_of('/');
    size_t dot = shown.find_last_of('.');
    // The dot must follow the last slash, so "src/x.cpp" becomes "src/x" while "a.b/file" stays
    // whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) shown.erase(dot);
    return s.shortNames.emplace(path, std::move(shown)).first->second.c_str();
}

void Log::logSystem(uint32_t group, const char* level, const char* file, const char* function,
                    int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    // Long file or function names are cut to fit head; the message is appended afterwards at its
    // full length.
    char head[512];
    std::snprintf(head, sizeof(head), "%s %s %s:%d %s() ", level ? level : "?",
                  vuaGroupToString(group), file ? file : "", line, function ? function : "");
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hostLog.push_back(head + text);
    if (s.hostLog.size() > kHostLogCapacity) s.hostLog.pop_front();
}

void Log::treskTrigger(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.reports.push_back(std::move(text));
}

// Both loggers are function statics, so callers must not delete them. Any type other than algo
// gets the camera logger.
VuDebugInterface* VuDebugInterface::getInstance(VuOfflineLoggerType type) {
    static VuDebugInterface camera(VU_OFFLINE_LOGGER_CAMERA);
    static VuDebugInterface algo(VU_OFFLINE_LOGGER_ALGO);
    return type == VU_OFFLINE_LOGGER_ALGO ? &algo : &camera;
}

void VuDebugInterface::stopOfflineLogger() {
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.stops[mType == VU_OFFLINE_LOGGER_ALGO ? 1 : 0];
}

}  // namespace vudebug

namespace pelta::debug {

void setSwitches(const Switches& s) {
    vudebug::gVuCamLogLevel = s.logLevel;
    vudebug::gVuCamLogGroup = s.logGroup;
    vudebug::gVuCamDebugMask = s.debugMask;
}

Switches switches() {
    return {vudebug::gVuCamLogLevel, vudebug::gVuCamLogGroup, vudebug::gVuCamDebugMask};
}

std::vector<std::string> hostLogLines() {
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::vector<std::string>(s.hostLog.begin(), s.hostLog.end());
}

void clearHostLog() {
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hostLog.clear();
}

std::vector<std::string> issueReports() {
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The copy is made before the lock's destructor runs, so a report added by another thread
    // cannot disturb it.
    return s.reports;
}

int offlineLoggerStops(int type) {
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.stops[type == 1 ? 1 : 0];
}

// Resets the reports and stop counts together. The host log has its own clear call, and shortNames
// must stay filled because getFileName has handed out pointers into it.
void clearReports() {
    DebugState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.reports.clear();
    s.stops[0] = s.stops[1] = 0;
}

}  // namespace pelta::debug
