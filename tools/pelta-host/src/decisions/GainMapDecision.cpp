// The gain-map plugin's decision: the map it made, the boosts its published record gives the map's
// codes, how the map's pixels spread over them, ultrahdr.jpg and how faithful it is.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "VuaPluginTypes.h"
#include "decisions/DecisionFormat.h"
#include "decisions/GainMapFidelity.h"
#include "decisions/PluginDecisions.h"
#include "previews/GainMapRecord.h"

namespace pelta::host {

namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kHistogramBins = 32;
// The plugin's input ports: the SDR picture, then one HDR input per path.
constexpr uint32_t kP010Port = 1, kLinearPort = 2, kRawPort = 3;

const CaptureImage* firstImage(const ImagePorts& ports, uint32_t port) {
    const auto it = ports.find(port);
    return it == ports.end() || it->second.empty() ? nullptr : &it->second.front();
}

const CaptureImage* firstOutput(const Capture& capture) {
    for (const auto& [port, images] : capture.outputs)
        if (!images.empty()) return &images.front();
    return nullptr;
}

// The path the inputs lead to (the plugin takes the first HDR input it finds in this order).
Json pathOf(const Capture& capture) {
    if (firstImage(capture.inputs, kP010Port) != nullptr) return "ratio";
    if (firstImage(capture.inputs, kLinearPort) != nullptr) return "linear-yuv";
    if (firstImage(capture.inputs, kRawPort) != nullptr) return "raw";
    return nullptr;
}

// Map pixels per bin of log2 boost between the record's min and max content boost.
Json histogram(const CaptureImage& map, const GainMapRecord& record) {
    std::array<uint64_t, 256> codes{};
    const ImageGeometry& g = map.geometry;
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint8_t* row = map.memory.data() + size_t{y} * g.stride;
        for (uint32_t x = 0; x < g.width; ++x) ++codes[row[x]];
    }
    std::array<uint64_t, kHistogramBins> bins{};
    for (int code = 0; code < 256; ++code) {
        if (codes[code] == 0) continue;
        const double position = boostPosition(record, boostOfCode(record, static_cast<uint8_t>(code)));
        const size_t bin = std::min(kHistogramBins - 1, static_cast<size_t>(std::max(0.0, position) * kHistogramBins));
        bins[bin] += codes[code];
    }
    const double lo = std::log2(record.minContentBoost), hi = std::log2(record.maxContentBoost);
    Json edges = Json::array(), counts = Json::array();
    for (size_t i = 0; i <= kHistogramBins; ++i) edges.push_back(rounded(lo + (hi - lo) * double(i) / kHistogramBins, 6));
    for (uint64_t n : bins) counts.push_back(n);
    return {{"log2_edges", edges}, {"counts", counts}};
}

}  // namespace

std::string gainMapLine(const Json& figures) {
    std::string line;
    if (figures.contains("path") && figures["path"].is_string()) line = figures["path"].get<std::string>() + ", ";
    const Json& size = figures.value("map_size", Json());
    if (!size.is_array() || size.size() != 2) return line + "no gain map";
    line += "map " + std::to_string(size[0].get<uint32_t>()) + "x" + std::to_string(size[1].get<uint32_t>());
    if (figures.value("min_boost", Json()).is_number() && figures.value("max_boost", Json()).is_number())
        line += ", boost " + boostText(figures["min_boost"].get<double>()) + "-" +
                boostText(figures["max_boost"].get<double>());
    else
        line += ", no record";
    const Json& jpeg = figures.value("ultrahdr_bytes", Json());
    const Json& fidelity = figures.value("fidelity", Json());
    const bool figure = fidelity.is_object() && fidelity.value("psnr_pq_db", Json()).is_number();
    // With its fidelity the file is "jpg", so that a demo row still fits 120 columns; the linear
    // figure is in summary.json only.
    if (jpeg.is_number()) line += std::string(figure ? ", jpg " : ", ultrahdr.jpg ") + bytesText(jpeg.get<uint64_t>());
    if (figure) line += ", PQ " + fixed(fidelity["psnr_pq_db"].get<double>(), 1) + " dB";
    return line;
}

RunDecision decideGainMap(const Capture& capture, const RunRecord& record) {
    RunDecision d;
    d.kind = "gainmap";
    d.figures["path"] = pathOf(capture);
    const CaptureImage* map = firstOutput(capture);
    const bool ran = record.status && *record.status == 0;
    if (map != nullptr && ran && map->geometry.format == vualgo2::kFormatY8) {
        d.figures["map_size"] = {map->geometry.width, map->geometry.height};
        const std::optional<GainMapRecord> published = readGainMapRecord(*map->metadata);
        d.figures["min_boost"] = published ? rounded(published->minContentBoost, 6) : Json(nullptr);
        d.figures["max_boost"] = published ? rounded(published->maxContentBoost, 6) : Json(nullptr);
        d.figures["gamma"] = published ? rounded(published->gamma, 6) : Json(nullptr);
        d.figures["ultrahdr_bytes"] = nullptr;
        d.figures["boost_histogram"] = published ? histogram(*map, *published) : Json(nullptr);
        d.figures["fidelity"] = nullptr;
    } else {
        // Every documented field is there for a script to read, null when the run made no map.
        for (const char* field : {"map_size", "min_boost", "max_boost", "gamma", "ultrahdr_bytes", "boost_histogram",
                                  "fidelity"})
            d.figures[field] = nullptr;
    }
    d.line = ran ? gainMapLine(d.figures) : "status " + (record.status ? std::to_string(*record.status) : "-") +
                                                ": no gain map";
    return d;
}

Json fidelityJson(std::optional<FidelityFigures> fidelity) {
    if (!fidelity) return nullptr;
    return {{"psnr_pq_db", rounded(fidelity->psnrPqDb, 2)}, {"psnr_linear_db", rounded(fidelity->psnrLinearDb, 2)}};
}

void noteFidelity(RunDecision& decision, std::optional<FidelityFigures> fidelity) {
    if (decision.kind != "gainmap" || !decision.figures.contains("fidelity")) return;
    decision.figures["fidelity"] = fidelityJson(fidelity);
    if (fidelity) decision.line = gainMapLine(decision.figures);
}

}  // namespace pelta::host
