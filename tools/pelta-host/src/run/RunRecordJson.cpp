/*
 * Copies a RunRecord field by field into a JSON object and rebuilds an equal one from it. The two
 * functions mirror each other and are tied together only by their key strings. The writer emits
 * every key even when the value is absent, and the reader fetches each with at(), which throws
 * when a key is missing. A field added to RunRecord or its nested records therefore needs the same
 * key on both sides; added to the writer alone, it is dropped silently on reading.
 */
#include "run/RunRecordJson.h"

namespace pelta::host {

namespace {

using nlohmann::json;

// Absence becomes null, so a status of 0 or an answer of false stays distinct from a call that
// gave none.
template <typename T>
json optionalToJson(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// T appears only in the return type and cannot be deduced, so callers name it. Any value other
// than null must convert to T, or get throws.
template <typename T>
std::optional<T> optionalFromJson(const json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<T>();
}

}  // namespace

json runRecordToJson(const RunRecord& record) {
    // Starting from array() makes a run without calls write [] instead of null.
    json calls = json::array();
    for (const CallRecord& c : record.calls)
        calls.push_back({{"call", c.call},
                         {"status", optionalToJson(c.status)},
                         {"answer", optionalToJson(c.answer)},
                         {"exception", c.exception},
                         {"ms", c.ms}});
    json results = json::array();
    for (const NodeResultRecord& r : record.results)
        results.push_back({{"kind", r.kind},
                           {"frameNumber", r.frameNumber},
                           {"timestamp", r.timestamp},
                           {"exifInfo", optionalToJson(r.exifInfo)}});
    json dumps = json::array();
    for (const pelta::pluginutils::DumpRecord& d : record.dumps)
        dumps.push_back({{"name", d.name}, {"path", d.path}, {"bytes", d.bytes}, {"written", d.written}});
    json allocated = json::array();
    for (const AllocatedOutput& o : record.allocatedOutputs)
        allocated.push_back({{"port", o.port}, {"format", o.format}, {"width", o.width}, {"height", o.height}});
    // The library turns a brace list into an object when every element is a pair that starts with
    // a string; one entry of another shape would make the whole value an array.
    return {{"libraryPath", record.libraryPath},
            {"name", record.name},
            {"enabled", optionalToJson(record.enabled)},
            {"status", optionalToJson(record.status)},
            {"calls", calls},
            {"results", results},
            {"log", record.log},
            {"hostLog", record.hostLog},
            {"dumps", dumps},
            {"requestMs", record.requestMs},
            {"pluginThrew", record.pluginThrew},
            {"allocatedOutputs", allocated}};
}

// A missing key or a mismatched type throws, so the caller never receives a half-filled record.
RunRecord runRecordFromJson(const json& j) {
    RunRecord record;
    record.libraryPath = j.at("libraryPath").get<std::string>();
    record.name = j.at("name").get<std::string>();
    record.enabled = optionalFromJson<bool>(j.at("enabled"));
    record.status = optionalFromJson<int>(j.at("status"));
    for (const json& c : j.at("calls")) {
        CallRecord call;
        call.call = c.at("call").get<std::string>();
        call.status = optionalFromJson<int>(c.at("status"));
        call.answer = optionalFromJson<bool>(c.at("answer"));
        call.exception = c.at("exception").get<std::string>();
        call.ms = c.at("ms").get<double>();
        record.calls.push_back(std::move(call));
    }
    for (const json& r : j.at("results")) {
        NodeResultRecord result;
        result.kind = r.at("kind").get<uint32_t>();
        result.frameNumber = r.at("frameNumber").get<uint32_t>();
        result.timestamp = r.at("timestamp").get<uint64_t>();
        result.exifInfo = optionalFromJson<std::string>(r.at("exifInfo"));
        record.results.push_back(std::move(result));
    }
    record.log = j.at("log").get<std::vector<std::string>>();
    record.hostLog = j.at("hostLog").get<std::vector<std::string>>();
    for (const json& d : j.at("dumps")) {
        pelta::pluginutils::DumpRecord dump;
        dump.name = d.at("name").get<std::string>();
        dump.path = d.at("path").get<std::string>();
        dump.bytes = d.at("bytes").get<size_t>();
        dump.written = d.at("written").get<bool>();
        record.dumps.push_back(std::move(dump));
    }
    record.requestMs = j.at("requestMs").get<double>();
    record.pluginThrew = j.at("pluginThrew").get<bool>();
    // Filled by position in AllocatedOutput's declaration order. All four members are uint32_t, so
    // reordering them there would still compile and swap values here.
    for (const json& o : j.at("allocatedOutputs"))
        record.allocatedOutputs.push_back({o.at("port").get<uint32_t>(), o.at("format").get<uint32_t>(),
                                           o.at("width").get<uint32_t>(), o.at("height").get<uint32_t>()});
    return record;
}

}  // namespace pelta::host
