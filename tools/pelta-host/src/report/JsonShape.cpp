/*
 * Checks JSON values against a set of allowed kinds and throws a HostError naming the file and
 * field when one does not fit. checkMember and checkArrayMember find the value and build its field
 * path, then leave the test to checkKinds.
 */
#include "report/JsonShape.h"

#include <vector>

#include "common/HostError.h"
#include "common/JsonFields.h"

namespace pelta::host::report {

namespace {

// Integers are tested before general numbers because is_number() is true for both. So 3 satisfies
// either number bit, but 3.0 is a float and fails where only kIntegerValue is allowed.
bool isOneOf(const nlohmann::json& v, unsigned kinds) {
    if (v.is_null()) return kinds & kNullValue;
    if (v.is_string()) return kinds & kStringValue;
    if (v.is_number_integer()) return kinds & (kIntegerValue | kNumberValue);  // unsigned ones too
    if (v.is_number()) return kinds & kNumberValue;
    if (v.is_boolean()) return kinds & kBooleanValue;
    if (v.is_object()) return kinds & kObjectValue;
    if (v.is_array()) return kinds & kArrayValue;
    return false;
}

std::string kindsText(unsigned kinds) {
    std::vector<const char*> names;
    if (kinds & kStringValue) names.push_back("a string");
    // "a number" already includes integers, so the two are never both named.
    if (kinds & kNumberValue) names.push_back("a number");
    else if (kinds & kIntegerValue) names.push_back("an integer");
    if (kinds & kBooleanValue) names.push_back("a boolean");
    if (kinds & kObjectValue) names.push_back("an object");
    if (kinds & kArrayValue) names.push_back("an array");
    if (kinds & kNullValue) names.push_back("null");
    std::string text;
    // Commas between names and "or" before the last: string, integer and null give "a string, an
    // integer or null".
    for (size_t i = 0; i < names.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

}  // namespace

void checkKinds(const nlohmann::json& value, unsigned kinds, const std::string& file, const std::string& field) {
    if (!isOneOf(value, kinds))
        throw HostError(file, field, "must be " + kindsText(kinds) + ", not " + jsonKind(value));
}

// A null value is present, not absent: it passes only if `kinds` holds kNullValue, and the pointer
// returned then refers to a JSON null.
const nlohmann::json* checkMember(const nlohmann::json& object, const char* key, unsigned kinds,
                                  const std::string& file, const std::string& path, bool required) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (required) throw HostError(file, joinField(path, key), "missing");
        return nullptr;
    }
    checkKinds(*it, kinds, file, joinField(path, key));
    return &*it;
}

const nlohmann::json* checkArrayMember(const nlohmann::json& object, const char* key, unsigned elementKinds,
                                       const std::string& file, const std::string& path) {
    // Null is let through here and folded into nullptr below, so callers see absent and null as
    // one case. Any other non-array throws.
    const nlohmann::json* array = checkMember(object, key, kArrayValue | kNullValue, file, path);
    if (array == nullptr || array->is_null()) return nullptr;
    const std::string field = joinField(path, key);
    // The index goes into the field name, so a bad third element is reported as "scores[2]". An
    // empty array passes and is returned.
    for (size_t i = 0; i < array->size(); ++i)
        checkKinds((*array)[i], elementKinds, file, field + "[" + std::to_string(i) + "]");
    return array;
}

}  // namespace pelta::host::report
