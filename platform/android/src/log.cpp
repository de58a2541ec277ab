/*
 * Turns each log call into one line, keeps the newest lines in a process-wide buffer and passes
 * them to stderr and a listener when those are set. The text is formatted in the calling thread
 * before the lock is taken. Echoing, notifying and storing then happen under one mutex, so all
 * three see the lines in the same order.
 */
#include <log/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "android_testing.h"

namespace {

struct LogBuffer {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool echo = false;
    pelta::android::LogListener listener = nullptr;
};

LogBuffer& buffer() {
    static LogBuffer* b = [] {
        auto* created = new LogBuffer();  // never destroyed: threads may log at exit
        const char* mode = std::getenv("PELTA_LOG");
        created->echo = mode != nullptr && std::strcmp(mode, "stderr") == 0;
        return created;
    }();
    return *b;
}

char levelLetter(int prio) {
    switch (prio) {
        case ANDROID_LOG_VERBOSE: return 'V';
        case ANDROID_LOG_DEBUG: return 'D';
        case ANDROID_LOG_INFO: return 'I';
        case ANDROID_LOG_WARN: return 'W';
        case ANDROID_LOG_ERROR: return 'E';
        case ANDROID_LOG_FATAL: return 'F';
        default: return '?';
    }
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Measuring uses up an argument list, so the first pass works on a copy and args stays fresh
    // for the writing pass.
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A formatting error (negative) or an empty message leaves text empty; the line is still
    // logged with its level and tag.
    std::string text(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
    if (needed > 0) std::vsnprintf(&text[0], text.size() + 1, fmt, args);
    va_end(args);

    std::string line;
    line.reserve(text.size() + 32);
    line += levelLetter(prio);
    line += ' ';
    line += tag != nullptr ? tag : "";
    line += ": ";
    line += text;

    LogBuffer& b = buffer();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.echo) std::fprintf(stderr, "%s\n", line.c_str());
    // Runs with the mutex held, so a listener must not log or call logLines, clearLog or
    // setLogListener: each of them locks the same non-recursive mutex.
    if (b.listener != nullptr) b.listener(line);
    b.lines.push_back(std::move(line));
    if (b.lines.size() > pelta::android::kLogCapacity) b.lines.pop_front();
    return 1;
}

namespace pelta::android {

std::vector<std::string> logLines() {
    LogBuffer& b = buffer();
    std::lock_guard<std::mutex> lock(b.mutex);
    return std::vector<std::string>(b.lines.begin(), b.lines.end());
}

void setLogListener(LogListener listener) {
    LogBuffer& b = buffer();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.listener = listener;
}

void clearLog() {
    LogBuffer& b = buffer();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.lines.clear();
}

}  // namespace pelta::android
