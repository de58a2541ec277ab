/*
 * Finds a repeated key by listening to the JSON parser's events instead of building a tree, where
 * the repetition would be lost. Opening an object or array pushes a Level, closing it pops one,
 * and the top Level holds the keys seen so far and the position within its parent's path.
 * rejectDuplicateKeys runs the finder over the text and turns its result into a HostError.
 */
#include "capture/DuplicateKeys.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/HostError.h"
#include "common/JsonFields.h"

namespace pelta::host {

namespace {

using nlohmann::json;

// Follows the nesting, with the field path of each level as capture errors write it
// ("request.inputs.0[1]"), and stops at the first key met twice in one object.
class DuplicateKeyFinder : public json::json_sax_t {
public:
    bool found = false;
    std::string duplicateField;  // where the object is
    std::string duplicateKey;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        Level& level = mLevels.back();
        if (!level.keys.insert(key).second) {
            found = true;
            duplicateField = level.path;
            duplicateKey = key;
            // Returning false ends the parse, so the first repetition is the one reported.
            return false;
        }
        level.lastKey = key;
        return true;
    }
    // Stops without setting found, so malformed text does not count as a duplicate.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // One open object or array. keys and lastKey serve objects, index serves arrays.
    struct Level {
        bool object;
        std::string path;
        std::set<std::string> keys;
        std::string lastKey;
        size_t index = 0;
    };
    std::vector<Level> mLevels;

    // The path of the value about to start, and the array's count moved on.
    std::string childPath() {
        if (mLevels.empty()) return "";
        Level& level = mLevels.back();
        if (level.object) return joinField(level.path, level.lastKey);
        return joinField(level.path, "[" + std::to_string(level.index++) + "]");
    }
    // A scalar needs no path, but the call moves the array index on. In [7, {"a": 1, "a": 2}] the
    // 7 uses up index 0, so the object is rightly named [1].
    bool value() {
        childPath();
        return true;
    }
    bool open(bool object) {
        // Taken before the push, while the top level is still the parent.
        std::string path = childPath();
        mLevels.push_back({object, std::move(path), {}, {}, 0});
        return true;
    }
    bool close() {
        mLevels.pop_back();
        return true;
    }
};

}  // namespace

void rejectDuplicateKeys(const std::string& text, const std::string& file) {
    DuplicateKeyFinder finder;
    json::sax_parse(text, &finder);
    if (!finder.found) return;
    throw HostError(file, joinField(finder.duplicateField, finder.duplicateKey),
                    "duplicate key \"" + finder.duplicateKey + "\": given twice in one object; keep one");
}

}  // namespace pelta::host
