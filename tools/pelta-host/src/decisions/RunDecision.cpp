/*
 * Sorts a run by its plugin and hands it to the function that makes that kind's figures and line.
 * decideRun goes by decisionKind, and any kind without a branch of its own ends in decideOther.
 * noteUltraHdr works afterwards on a finished decision and changes it in place.
 */
#include "decisions/RunDecision.h"

#include <filesystem>

#include "decisions/PluginDecisions.h"
#include "discovery/PluginCatalog.h"

namespace pelta::host {

namespace {

// "libcom.korvan.plugin.idle.so" or a path to it -> "com.korvan.plugin.idle".
std::string deliverableOf(const std::string& library) {
    std::string name = std::filesystem::path(library).filename().string();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.resize(name.size() - 3);
    if (name.compare(0, 3, "lib") == 0) name.erase(0, 3);
    return name;
}

}  // namespace

std::string decisionKind(const std::string& providerName, const std::string& library) {
    const PluginReads* plugin = findPluginReads(providerName);
    // The library's file name counts only when the provider name is not in the catalogue.
    if (plugin == nullptr) plugin = findPluginReads(deliverableOf(library));
    if (plugin == nullptr) return "other";
    for (const char* kind : {"gainmap", "deflicker", "rawhdr-anchor", "idle"})
        if (plugin->shortName == kind) return kind;
    return "other";
}

RunDecision decideRun(const Capture& capture, const RunRecord& record, const PriorBuffers& prior) {
    const std::string kind = decisionKind(record.name, capture.library);
    if (kind == "gainmap") return decideGainMap(capture, record);
    if (kind == "deflicker") return decideDeflicker(capture, record, prior);
    if (kind == "rawhdr-anchor") return decideAnchor(capture, record);
    if (kind == "idle") return decideIdle(capture, record, prior);
    return decideOther(capture, record, prior);
}

void noteUltraHdr(RunDecision& decision, std::optional<uint64_t> bytes) {
    // A null map_size means the run made no map, so there is no size to record.
    if (decision.kind != "gainmap" || decision.figures.value("map_size", nlohmann::ordered_json()).is_null()) return;
    decision.figures["ultrahdr_bytes"] = bytes ? nlohmann::ordered_json(*bytes) : nlohmann::ordered_json(nullptr);
    // Rebuilt from all the figures, not appended to, so a repeated call cannot double the text.
    if (bytes) decision.line = gainMapLine(decision.figures);
}

}  // namespace pelta::host
