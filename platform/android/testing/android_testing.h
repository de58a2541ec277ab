// Set-up and observation of the Android stand-in, for tests and pelta-host only. Plugins never
// include this header.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelta::android {

// System properties. The store starts with the key=value lines of the file named by
// PELTA_PROPERTIES (read at first use); these calls change it afterwards.
void setProperty(const std::string& key, const std::string& value);
void clearProperty(const std::string& key);
void clearProperties();
// The file PELTA_PROPERTIES names; empty when the variable is unset or empty.
std::string propertiesFilePath();
// Largest properties file read: a few hundred key=value lines take kilobytes; anything larger is
// not a properties file (and /dev/zero would otherwise be read until memory runs out).
constexpr size_t kMaxPropertiesFileBytes = size_t{1} << 20;
// Reads key=value lines ('#' starts a comment); returns false when the file cannot be read or is
// not a regular file of at most kMaxPropertiesFileBytes (never waiting on a FIFO).
bool loadPropertiesFile(const std::string& path, std::string* error = nullptr);
// The same lines without touching the store.
bool readPropertiesFile(const std::string& path, std::map<std::string, std::string>& out,
                        std::string* error = nullptr);

// The Android log: "<level letter> <tag>: <text>" per line, the most recent lines kept.
std::vector<std::string> logLines();
void clearLog();
// Called with every new line, under the log's lock and in the logging thread, as it is kept. For
// a host that must not lose the last lines if the process dies (pelta-host's plugin child sends
// them to its parent); null removes it.
using LogListener = void (*)(const std::string& line);
void setLogListener(LogListener listener);
constexpr size_t kLogCapacity = 200000;

// Standard and platform tags known by id, with their item type; used to give them names in
// capture files and to refuse updates of the wrong type.
struct TagInfo {
    uint32_t tag;
    const char* name;       // e.g. "android.sensor.exposureTime"
    const char* macroName;  // e.g. "ANDROID_SENSOR_EXPOSURE_TIME"
    uint8_t type;
};
const std::vector<TagInfo>& standardTags();
const TagInfo* findStandardTag(uint32_t tag);
const TagInfo* findStandardTag(const std::string& name);  // either name form

}  // namespace pelta::android
