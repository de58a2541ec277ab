#include <cutils/properties.h>
#include <fcntl.h>
#include <log/log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <strings.h>

#include "android_testing.h"

namespace {

struct PropertyStore {
    std::mutex mutex;
    std::map<std::string, std::string> values;
    bool fileLoaded = false;
};

PropertyStore& store() {
    static PropertyStore* s = new PropertyStore();  // never destroyed: plugins may read at exit
    return *s;
}

// Blanks inside the text stay, and a text of blanks only becomes empty. Removing '\r' lets files
// with CRLF line ends load like others.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The whole file, or false with `problem` set. Opened without blocking (a FIFO would wait for a
// writer for ever) and read only when the open file is a regular one of bounded size.
bool readBounded(const std::string& path, std::string& text, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = "cannot open properties file";
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        problem = "not a regular file";
        ok = false;
    } else if (ok && static_cast<uint64_t>(st.st_size) > pelta::android::kMaxPropertiesFileBytes) {
        problem = std::to_string(st.st_size) + " bytes, more than the " +
                  std::to_string(pelta::android::kMaxPropertiesFileBytes) + " a properties file may have";
        ok = false;
    }
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::read(fd, &text[done], text.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        text.resize(done);
    } else if (problem.empty()) {
        problem = "cannot read properties file";
    }
    ::close(fd);
    return ok;
}

bool parseFile(const std::string& path, std::map<std::string, std::string>& out, std::string* error) {
    std::string text, problem;
    if (!readBounded(path, text, problem)) {
        if (error) *error = path + ": " + problem;
        return false;
    }
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) {
            if (error) *error = path + ":" + std::to_string(number) + ": expected key=value";
            return false;
        }
        out[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
    return true;
}

// Looks the key up, loading PELTA_PROPERTIES on first use. Caller holds no lock.
bool lookup(const char* key, std::string& value) {
    if (key == nullptr) return false;
    PropertyStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.fileLoaded) {
        s.fileLoaded = true;
        if (const char* path = std::getenv("PELTA_PROPERTIES")) {
            std::map<std::string, std::string> fromFile;
            std::string error;
            if (parseFile(path, fromFile, &error)) {
                for (auto& kv : fromFile) s.values.emplace(kv.first, kv.second);
            } else {
                // The lookups go on with the properties set otherwise; the log says why the
                // file's are missing.
                __android_log_print(ANDROID_LOG_WARN, "properties", "PELTA_PROPERTIES ignored: %s", error.c_str());
            }
        }
    }
    auto it = s.values.find(key);
    if (it == s.values.end() || it->second.empty()) return false;
    value = it->second.substr(0, PROPERTY_VALUE_MAX - 1);
    return true;
}

// The platform's reading: strtoll with base 0 (decimal, 0 octal, 0x hexadecimal, leading blanks and
// sign allowed). The number counts once a digit was read, whatever follows it ("5x" is 5, "1 " is
// 1); no digit, a number beyond intmax_t or beyond [minValue, maxValue] gives the default.
bool parseInteger(const char* key, intmax_t minValue, intmax_t maxValue, intmax_t& out) {
    std::string text;
    if (!lookup(key, text)) return false;
    const int savedErrno = errno;
    // strtoimax reports overflow through errno and does not reset it on success, so an old ERANGE
    // would look like an overflow. The caller's errno is put back afterwards.
    errno = 0;
    char* end = nullptr;
    const intmax_t v = strtoimax(text.c_str(), &end, 0);
    const bool overflow = errno == ERANGE;
    errno = savedErrno;
    // end still points at the start when no digit was read. For the int32 getter "3000000000"
    // parses well but lies above INT32_MAX, so the default is used.
    if (end == text.c_str() || overflow || v < minValue || v > maxValue) return false;
    out = v;
    return true;
}

}  // namespace

extern "C" {

// value must have room for PROPERTY_VALUE_MAX bytes. A null default_value gives an empty string
// and length 0.
int property_get(const char* key, char* value, const char* default_value) {
    std::string text;
    if (lookup(key, text)) {
        std::memcpy(value, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }
    if (default_value != nullptr) {
        size_t len = strnlen(default_value, PROPERTY_VALUE_MAX - 1);
        std::memcpy(value, default_value, len);
        value[len] = '\0';
        return static_cast<int>(len);
    }
    value[0] = '\0';
    return 0;
}

int32_t property_get_int32(const char* key, int32_t default_value) {
    intmax_t v;
    return parseInteger(key, INT32_MIN, INT32_MAX, v) ? static_cast<int32_t>(v) : default_value;
}

int64_t property_get_int64(const char* key, int64_t default_value) {
    intmax_t v;
    return parseInteger(key, INT64_MIN, INT64_MAX, v) ? static_cast<int64_t>(v) : default_value;
}

// Only whole lower-case words match, so "TRUE" gives default_value. That default is returned as it
// is and may be a third value such as -1, which lets a caller tell "not set" from false.
int8_t property_get_bool(const char* key, int8_t default_value) {
    std::string text;
    if (!lookup(key, text)) return default_value;
    static const char* const kTrue[] = {"1", "y", "yes", "on", "true"};
    static const char* const kFalse[] = {"0", "n", "no", "off", "false"};
    for (const char* w : kTrue)
        if (text == w) return 1;
    for (const char* w : kFalse)
        if (text == w) return 0;
    return default_value;
}

int property_set(const char* key, const char* value) {
    // A value of 91 characters is accepted and one of 92 refused, which leaves room for the
    // terminator.
    if (key == nullptr || value == nullptr || std::strlen(value) >= PROPERTY_VALUE_MAX) return -1;
    pelta::android::setProperty(key, value);
    return 0;
}

}  // extern "C"

namespace pelta::android {

void setProperty(const std::string& key, const std::string& value) {
    std::string ignored;
    lookup("", ignored);  // make sure the file is read first so that it cannot override this value
    // Locked only after lookup has returned, because lookup takes the same non-recursive mutex
    // itself.
    std::lock_guard<std::mutex> lock(store().mutex);
    store().values[key] = value;
}

void clearProperty(const std::string& key) {
    std::string ignored;
    lookup("", ignored);
    std::lock_guard<std::mutex> lock(store().mutex);
    store().values.erase(key);
}

void clearProperties() {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().values.clear();
    // Counts the file as read even if it never was, so that the next lookup does not bring its
    // values back.
    store().fileLoaded = true;
}

bool readPropertiesFile(const std::string& path, std::map<std::string, std::string>& out, std::string* error) {
    return parseFile(path, out, error);
}

std::string propertiesFilePath() {
    const char* path = std::getenv("PELTA_PROPERTIES");
    return path != nullptr ? path : "";
}

bool loadPropertiesFile(const std::string& path, std::string* error) {
    std::map<std::string, std::string> fromFile;
    if (!parseFile(path, fromFile, error)) return false;
    std::string ignored;
    // Loads the start-up file first, so the values merged below replace its values. Keys that the
    // given file does not name keep what they had.
    lookup("", ignored);
    std::lock_guard<std::mutex> lock(store().mutex);
    for (auto& kv : fromFile) store().values[kv.first] = kv.second;
    return true;
}

}  // namespace pelta::android
