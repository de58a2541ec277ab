// The idle plugin's decision, and that of a plugin pelta-host has no figures for: what was enabled,
// passed through, changed and dumped.
#include <string>

#include "decisions/PluginDecisions.h"

namespace pelta::host {

namespace {

using Json = nlohmann::ordered_json;

size_t dumpsWritten(const RunRecord& record) {
    size_t written = 0;
    for (const auto& dump : record.dumps) written += dump.written ? 1 : 0;
    return written;
}

std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// A pass-through node hands the engine its buffers as they came: "passed through" is the plugin
// having changed none of them.
RunDecision decideIdle(const Capture& capture, const RunRecord& record, const PriorBuffers& prior) {
    RunDecision d;
    d.kind = "idle";
    const size_t changed = prior.byStem.size();
    const size_t dumps = dumpsWritten(record);
    d.figures = {{"enabled", record.enabled ? Json(*record.enabled) : Json(nullptr)},
                 {"passed_through", changed == 0},
                 {"changed_buffers", changed},
                 {"dumps", dumps}};
    std::string line = record.enabled ? (*record.enabled ? "enabled" : "not enabled") : "not asked";
    line += changed == 0 ? ", passed through" : ", changed " + count(changed, "buffer", "buffers");
    line += ", " + (dumps == 0 ? std::string("nothing dumped") : count(dumps, "dump", "dumps") + " written");
    if (record.status && *record.status != 0) line = "status " + std::to_string(*record.status) + "; " + line;
    d.line = line;
    return d;
}

RunDecision decideOther(const Capture& capture, const RunRecord& record, const PriorBuffers& prior) {
    RunDecision d;
    d.kind = "other";
    size_t inputs = 0, changed = 0, outputs = 0;
    for (const auto& [port, images] : capture.inputs)
        for (size_t i = 0; i < images.size(); ++i) {
            ++inputs;
            changed += prior.changed(bufferStem(false, port, i)) ? 1 : 0;
        }
    for (const auto& [port, images] : capture.outputs) outputs += images.size();
    d.figures = {{"changed_inputs", changed}, {"outputs", outputs}};
    d.line = "status " + (record.status ? std::to_string(*record.status) : std::string("-")) + ", " +
             std::to_string(changed) + " of " + count(inputs, "input", "inputs") + " changed, " +
             count(outputs, "output", "outputs");
    return d;
}

}  // namespace pelta::host
