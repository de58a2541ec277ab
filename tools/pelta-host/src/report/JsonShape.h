// The kinds of value a report reads from summary.json and result.json, checked before use so that
// a file of the wrong shape is one line naming the field ("captures[1].decision.scores[2]: must
// be a number or null, not a string") and the page code can read what was checked.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pelta::host::report {

enum JsonKinds : unsigned {
    kNullValue = 1,
    kStringValue = 2,
    kIntegerValue = 4,
    kNumberValue = 8,  // any number, integers too
    kBooleanValue = 16,
    kObjectValue = 32,
    kArrayValue = 64,
    kAnyValue = 127,
};

// `value` is one of `kinds`, or a HostError naming `file` and `field`.
void checkKinds(const nlohmann::json& value, unsigned kinds, const std::string& file, const std::string& field);

// The member `key` of `object` (already known to be an object) checked against `kinds`; nullptr
// when it is absent, which is an error only when `required`.
const nlohmann::json* checkMember(const nlohmann::json& object, const char* key, unsigned kinds,
                                  const std::string& file, const std::string& path, bool required = false);

// The member `key` as an array whose every element is one of `elementKinds`; nullptr when it is
// absent or null.
const nlohmann::json* checkArrayMember(const nlohmann::json& object, const char* key, unsigned elementKinds,
                                       const std::string& file, const std::string& path);

}  // namespace pelta::host::report
