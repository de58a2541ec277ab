/*
 * Turns JSON text into a tree and reads checked values out of it, reporting what is wrong as a
 * HostError. A reader is built over one object; its getters look up a key, then pass the value to
 * the free number functions or check its type themselves. An absent key gives the caller's
 * fallback, or an error if there is none. Refusing unknown keys is a separate call that the
 * getters do not make.
 */
#include "common/JsonFields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/HostError.h"
#include "common/NearestName.h"

namespace pelta::host {

// A bracketed index attaches without a dot: "inputs.0" and "[1]" give "inputs.0[1]", while
// "request" and "inputs" give "request.inputs".
std::string joinField(const std::string& path, const std::string& key) {
    if (path.empty()) return key;
    if (!key.empty() && key[0] == '[') return path + key;
    return path + "." + key;
}

nlohmann::json parseJsonText(const std::string& text, const std::string& file) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // Turn the byte offset into a line and column a person can find.
        size_t offset = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
        size_t line = 1, column = 1;
        for (size_t i = 0; i < offset; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string why = e.what();
        // nlohmann's text repeats the position: "[json.exception...] parse error at line 2, column 1:
        // syntax error ..."; keep only the reason.
        size_t at = why.find("parse error");
        // The search starts at "parse error" to take the colon after the position; if either is
        // absent, the whole text is kept.
        size_t reason = at == std::string::npos ? std::string::npos : why.find(": ", at);
        if (reason != std::string::npos) why = why.substr(reason + 2);
        throw HostError(file, "", "malformed JSON at line " + std::to_string(line) + ", column " +
                                      std::to_string(column) + ": " + why);
    } catch (const nlohmann::json::out_of_range& e) {
        // A number no double can hold (1e400): the parser reports no position for it, but the
        // text it quotes is enough to find it.
        std::string why = e.what();
        // Cuts the bracketed exception id from the front and leaves the text whole if there is
        // none.
        size_t reason = why.find("] ");
        if (reason != std::string::npos) why = why.substr(reason + 2);
        throw HostError(file, "", "malformed JSON: " + why);
    }
}

const char* jsonKind(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::object: return "an object";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::boolean: return "a boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "an integer";
        case nlohmann::json::value_t::number_float: return "a number";
        default: return "something else";
    }
}

uint64_t jsonUnsigned(const nlohmann::json& v, uint64_t max, const std::string& file, const std::string& field) {
    // The unsigned test comes first because is_number_integer is true for unsigned values as well.
    // The parser stores 7 as unsigned and -7 as signed; 7.0 is a float and is refused, though
    // whole.
    if (v.is_number_unsigned()) {
        uint64_t value = v.get<uint64_t>();
        if (value <= max) return value;
    } else if (v.is_number_integer()) {
        int64_t value = v.get<int64_t>();
        if (value >= 0 && static_cast<uint64_t>(value) <= max) return static_cast<uint64_t>(value);
    } else {
        throw HostError(file, field, std::string("must be an integer, not ") + jsonKind(v));
    }
    // Integers outside the range end up here: 300 with a max of 255 gives "300 is out of range
    // 0..255".
    throw HostError(file, field, v.dump() + " is out of range 0.." + std::to_string(max));
}

int64_t jsonSigned(const nlohmann::json& v, int64_t min, int64_t max, const std::string& file,
                   const std::string& field) {
    if (v.is_number_unsigned()) {
        uint64_t value = v.get<uint64_t>();
        // A negative max must be ruled out before the cast: -1 would become 2^64 - 1 and let any
        // unsigned value through.
        if (max >= 0 && value <= static_cast<uint64_t>(max)) return static_cast<int64_t>(value);
    } else if (v.is_number_integer()) {
        int64_t value = v.get<int64_t>();
        if (value >= min && value <= max) return value;
    } else {
        throw HostError(file, field, std::string("must be an integer, not ") + jsonKind(v));
    }
    throw HostError(file, field,
                    v.dump() + " is out of range " + std::to_string(min) + ".." + std::to_string(max));
}

// Integers pass too, but one beyond 2^53 may be rounded.
double jsonNumber(const nlohmann::json& v, const std::string& file, const std::string& field) {
    if (!v.is_number()) throw HostError(file, field, std::string("must be a number, not ") + jsonKind(v));
    return v.get<double>();
}

JsonObjectReader::JsonObjectReader(const nlohmann::json& object, std::string path, std::string file)
    : mObject(object), mPath(std::move(path)), mFile(std::move(file)) {
    // Reads the members because path and file have been moved from by now.
    if (!mObject.is_object())
        throw HostError(mFile, mPath.empty() ? std::string("(top level)") : mPath,
                        std::string("must be an object, not ") + jsonKind(mObject));
}

bool JsonObjectReader::has(const char* key) const { return mObject.contains(key); }

// A key holding null counts as found, so the typed getters refuse it rather than use their
// fallback. The pointer leads into mObject and must not outlive it.
const nlohmann::json* JsonObjectReader::find(const char* key) const {
    auto it = mObject.find(key);
    return it == mObject.end() ? nullptr : &*it;
}

const nlohmann::json& JsonObjectReader::require(const char* key) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) fail(key, "missing");
    return *v;
}

void JsonObjectReader::fail(const std::string& key, const std::string& message) const {
    throw HostError(mFile, field(key), message);
}

uint32_t JsonObjectReader::u32(const char* key, std::optional<uint32_t> fallback) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) {
        if (!fallback) fail(key, "missing");
        // fail throws, so the fallback holds a value by this point.
        return *fallback;
    }
    // The limit makes the narrowing lossless: 4294967296 is refused instead of wrapping to 0.
    return static_cast<uint32_t>(jsonUnsigned(*v, std::numeric_limits<uint32_t>::max(), mFile, field(key)));
}

uint64_t JsonObjectReader::u64(const char* key, std::optional<uint64_t> fallback) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) {
        if (!fallback) fail(key, "missing");
        return *fallback;
    }
    return jsonUnsigned(*v, std::numeric_limits<uint64_t>::max(), mFile, field(key));
}

bool JsonObjectReader::boolean(const char* key, std::optional<bool> fallback) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) {
        if (!fallback) fail(key, "missing");
        return *fallback;
    }
    if (!v->is_boolean()) fail(key, std::string("must be true or false, not ") + jsonKind(*v));
    return v->get<bool>();
}

std::string JsonObjectReader::text(const char* key, std::optional<std::string> fallback) const {
    const nlohmann::json* v = find(key);
    if (v == nullptr) {
        if (!fallback) fail(key, "missing");
        return *fallback;
    }
    if (!v->is_string()) fail(key, std::string("must be a string, not ") + jsonKind(*v));
    return v->get<std::string>();
}

// The list must name optional keys as well, since a key outside it is an error. The walk stops at
// the first such key, so one call reports one field.
void JsonObjectReader::rejectUnknown(std::initializer_list<const char*> known) const {
    for (auto it = mObject.begin(); it != mObject.end(); ++it) {
        bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; });
        if (!ok) {
            std::string list;
            for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
            const std::vector<std::string> names(known.begin(), known.end());
            fail(it.key(), "unknown field \"" + it.key() + "\"" + didYouMean(it.key(), names) +
                               "; known fields here: " + list);
        }
    }
}

}  // namespace pelta::host
