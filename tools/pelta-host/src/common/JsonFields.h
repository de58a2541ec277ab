// Typed reading of JSON objects that names the offending field on every failure, so that a
// capture error reads "capture.json: request.inputs.0[1].width: must be an integer ...".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pelta::host {

// Joins a field path and a key: ("request", "inputs") -> "request.inputs".
std::string joinField(const std::string& path, const std::string& key);

// Parses a whole JSON text; malformed JSON is an error naming the line and column.
nlohmann::json parseJsonText(const std::string& text, const std::string& file);

class JsonObjectReader {
public:
    // `path` is where the object sits ("" for the top level). Not an object: error.
    JsonObjectReader(const nlohmann::json& object, std::string path, std::string file);

    bool has(const char* key) const;
    const nlohmann::json* find(const char* key) const;
    const nlohmann::json& require(const char* key) const;

    uint32_t u32(const char* key, std::optional<uint32_t> fallback = std::nullopt) const;
    uint64_t u64(const char* key, std::optional<uint64_t> fallback = std::nullopt) const;
    bool boolean(const char* key, std::optional<bool> fallback = std::nullopt) const;
    std::string text(const char* key, std::optional<std::string> fallback = std::nullopt) const;

    // Every key must be one of `known`: a misspelt field is an error, not silently ignored.
    void rejectUnknown(std::initializer_list<const char*> known) const;

    std::string field(const std::string& key) const { return joinField(mPath, key); }
    const std::string& path() const { return mPath; }
    const std::string& file() const { return mFile; }
    [[noreturn]] void fail(const std::string& key, const std::string& message) const;

private:
    const nlohmann::json& mObject;
    std::string mPath;
    std::string mFile;
};

// An unsigned integer of at most `max`, or an error naming `field`.
uint64_t jsonUnsigned(const nlohmann::json& v, uint64_t max, const std::string& file, const std::string& field);
int64_t jsonSigned(const nlohmann::json& v, int64_t min, int64_t max, const std::string& file,
                   const std::string& field);
double jsonNumber(const nlohmann::json& v, const std::string& file, const std::string& field);
const char* jsonKind(const nlohmann::json& v);

}  // namespace pelta::host
