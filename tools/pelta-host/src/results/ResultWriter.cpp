#include "results/ResultWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "capture/BufferFiles.h"
#include "capture/MetadataJson.h"
#include "common/HostError.h"
#include "previews/PreviewSize.h"
#include "records/SideFile.h"
#include "resultpreviews/ResultPreviews.h"

namespace pelta::host {

namespace fs = std::filesystem;
// result.json keeps its fields in the order a reader expects (library, name, enabled, status, ...).
using Json = nlohmann::ordered_json;

namespace {

std::string bufferStem(const char* side, uint32_t port, size_t index) {
    return std::string(side) + "_" + std::to_string(port) + "_" + std::to_string(index);
}

// Entries too large to read inline go to side files beside result.json (records/SideFile.h).
Json bufferJson(const CaptureImage& image, const std::string& stem, SideFileWriter& sideFiles) {
    const ImageGeometry& g = image.geometry;
    Json out = {{"file", stem + ".raw"},
               {"preview", stem + ".png"},
               {"format", g.format},
               {"width", g.width},
               {"height", g.height},
               {"stride", g.stride},
               {"scanline", g.scanline},
               {"bufferSize", image.bufferSize},
               {"roleId", image.roleId},
               {"metadata", readableMetadataJson(image.metadata.get(), &sideFiles, stem)},
               {"physicalMetadata", readableMetadataJson(image.physicalMetadata.get(), &sideFiles, stem)}};
    // The photo's EXIF, so that the folder alone makes ultrahdr.jpg again.
    if (!image.exif.empty()) out["exif"] = sideFileRef(sideFiles.write("exif", stem, image.exif, nullptr), image.exif);
    return out;
}

Json portsJson(const ImagePorts& ports, const char* side, SideFileWriter& sideFiles) {
    Json out = Json::object();
    for (const auto& [port, images] : ports) {
        Json list = Json::array();
        for (size_t i = 0; i < images.size(); ++i) list.push_back(bufferJson(images[i], bufferStem(side, port, i), sideFiles));
        out[std::to_string(port)] = std::move(list);
    }
    return out;
}

Json callJson(const CallRecord& call) {
    Json out = {{"call", call.call}};
    if (call.status) out["status"] = *call.status;
    if (call.answer) out["result"] = *call.answer;
    if (!call.exception.empty()) out["exception"] = call.exception;
    out["ms"] = call.ms;
    return out;
}

std::string relativeTo(const std::string& path, const std::string& dir) {
    const std::string prefix = dir + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// A buffer the plugin left as it was read is a link to the capture's file (a 12 MP burst would
// otherwise be copied whole into every result); one it changed, or one made in memory, is written.
void writePorts(const ImagePorts& ports, const char* side, const std::string& dir, const PriorBuffers& prior) {
    for (const auto& [port, images] : ports)
        for (size_t i = 0; i < images.size(); ++i) {
            const std::string stem = bufferStem(side, port, i);
            const std::string path = (fs::path(dir) / (stem + ".raw")).string();
            if (prior.changed(stem)) saveImageFile(images[i], path);
            else linkOrSaveImageFile(images[i], path);
        }
}

}  // namespace

nlohmann::ordered_json resultJson(const Capture& capture, const RunRecord& record, const std::string& dir,
                                  const std::vector<std::string>& dumpPreviews, const nlohmann::ordered_json& analysis) {
    Json out;
    out["library"] = capture.library;
    out["name"] = record.name;
    out["enabled"] = record.enabled ? Json(*record.enabled) : Json(nullptr);
    out["status"] = record.status ? Json(*record.status) : Json(nullptr);
    out["form"] = formName(capture.form);
    // What the plugin was created with and the settings it read: a result folder is enough to
    // interpret the buffers later (map scale, path policy, camera orientation).
    const vualgo2::CreateInfo& info = capture.createInfo;
    out["createInfo"] = {{"frameworkCameraId", info.frameworkCameraId},
                         {"operationMode", info.operationMode},
                         {"initSize", {info.initSize.width, info.initSize.height}},
                         {"roleId", info.roleId},
                         {"instanceName", info.instanceName}};
    // In the capture's order, a key given twice keeping its first place and its last value, as
    // Json's operator[] would; but indexed, since that looks each key up one by one (a capture
    // of 100,000 properties took minutes).
    Json properties = Json::object();
    Json::object_t& entries = properties.get_ref<Json::object_t&>();
    std::unordered_map<std::string, size_t> position;
    for (const auto& [key, value] : capture.properties) {
        const auto [at, added] = position.emplace(key, entries.size());
        if (added) entries.Json::object_t::Container::emplace_back(key, value);
        else (entries.begin() + static_cast<std::ptrdiff_t>(at->second))->second = value;
    }
    out["properties"] = std::move(properties);
    Json calls = Json::array();
    for (const CallRecord& call : record.calls) calls.push_back(callJson(call));
    out["calls"] = std::move(calls);
    SideFileWriter sideFiles(dir);
    out["inputs"] = portsJson(capture.inputs, "in", sideFiles);
    out["outputs"] = portsJson(capture.outputs, "out", sideFiles);
    Json results = Json::array();
    for (const NodeResultRecord& r : record.results)
        results.push_back({{"kind", r.kind},
                           {"frameNumber", r.frameNumber},
                           {"timestamp", r.timestamp},
                           {"exifInfo", r.exifInfo ? Json(*r.exifInfo) : Json(nullptr)}});
    out["results"] = std::move(results);
    out["log"] = record.log;
    out["hostLog"] = record.hostLog;
    Json dumps = Json::array();
    for (const auto& d : record.dumps) {
        Json entry = {{"name", d.name}, {"path", relativeTo(d.path, dir)}, {"bytes", d.bytes}, {"written", d.written}};
        const std::string preview = d.path + ".png";
        if (std::find(dumpPreviews.begin(), dumpPreviews.end(), preview) != dumpPreviews.end())
            entry["preview"] = relativeTo(preview, dir);
        dumps.push_back(std::move(entry));
    }
    out["dumps"] = std::move(dumps);
    if (!analysis.is_null()) out["analysis"] = analysis;
    return out;
}

void writeResults(const Capture& capture, const RunRecord& record, const std::string& dir, const PriorBuffers& prior,
                  const RunDecision& decision) {
    writePorts(capture.inputs, "in", dir, prior);
    writePorts(capture.outputs, "out", dir, prior);
    const std::vector<std::string> dumpPreviews =
        previewsWritten() ? writeResultPreviews(capture, prior, decision, record.dumps, dir).dumpPreviews
                          : std::vector<std::string>{};
    const std::string path = (fs::path(dir) / "result.json").string();
    std::ofstream out(path, std::ios::trunc);
    // Log lines may carry bytes that are not UTF-8 (a plugin printing a raw name); replace them
    // rather than fail the whole result.
    out << resultJson(capture, record, dir, dumpPreviews, decision.analysis).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    out.close();
    if (!out) throw HostError(path, "", "could not be written");
}

}  // namespace pelta::host
