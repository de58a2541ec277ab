/*
 * Turns a finished run into files: the raw planes and previews of each input and output image,
 * then one result.json describing them. The buffers are written first and the JSON last, so a
 * buffer that cannot be written throws before result.json is begun. bufferStem names the files for
 * both halves, which keeps the "file" and "preview" fields in step with what is on disk.
 * resultJson builds the document in memory from the capture and the run record, and writeResults
 * puts it into the folder.
 */
#include "ResultWriter.h"

#include <filesystem>
#include <fstream>

#include "BufferFiles.h"
#include "ExtraPreviews.h"
#include "HostError.h"
#include "MetadataJson.h"
#include "PngPreview.h"
#include "PreviewImage.h"
#include "Progress.h"

namespace pelta::host {

namespace fs = std::filesystem;
// result.json keeps its fields in the order a reader expects (library, name, enabled, status, ...).
using Json = nlohmann::ordered_json;

namespace {

// For side "in", port 0 and index 1 this gives "in_0_1", hence in_0_1.raw and in_0_1.png. The
// index is the image's position within its port.
std::string bufferStem(const char* side, uint32_t port, size_t index) {
    return std::string(side) + "_" + std::to_string(port) + "_" + std::to_string(index);
}

Json bufferJson(const CaptureImage& image, const std::string& stem) {
    const ImageGeometry& g = image.geometry;
    // nlohmann reads a braced list of pairs that each begin with a string as an object, so these
    // become named fields.
    return {{"file", stem + ".raw"},
            {"preview", stem + ".png"},
            {"format", g.format},
            {"width", g.width},
            {"height", g.height},
            {"stride", g.stride},
            {"scanline", g.scanline},
            {"bufferSize", image.bufferSize},
            {"roleId", image.roleId},
            {"metadata", Json(metadataToJson(image.metadata.get()))},
            {"physicalMetadata", Json(metadataToJson(image.physicalMetadata.get()))}};
}

Json portsJson(const ImagePorts& ports, const char* side) {
    // Made an object up front so that a capture without ports gives {} rather than null.
    Json out = Json::object();
    // The map runs in ascending numeric order, and ordered_json keeps it: ports 2 and 10 stay in
    // that order although their keys are strings.
    for (const auto& [port, images] : ports) {
        Json list = Json::array();
        for (size_t i = 0; i < images.size(); ++i) list.push_back(bufferJson(images[i], bufferStem(side, port, i)));
        out[std::to_string(port)] = std::move(list);
    }
    return out;
}

Json callJson(const CallRecord& call) {
    // The double braces matter: they make an object with one field, where single braces would make
    // an array of two strings.
    Json out = {{"call", call.call}};
    // Tests whether a value is present, not what it is: a status of 0 or an answer of false is
    // still written. A call that has neither leaves the field out.
    if (call.status) out["status"] = *call.status;
    if (call.answer) out["result"] = *call.answer;
    if (!call.exception.empty()) out["exception"] = call.exception;
    out["ms"] = call.ms;
    return out;
}

std::string relativeTo(const std::string& path, const std::string& dir) {
    // The slash keeps sibling folders apart: with dir "/r/t", "/r/t/a.bin" becomes "a.bin" while
    // "/r/t2/a.bin" stays whole. The comparison is purely textual.
    const std::string prefix = dir + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

void writeImage(const CaptureImage& image, const std::string& dir, const std::string& stem) {
    saveImageFile(image, (fs::path(dir) / (stem + ".raw")).string());
    // Printed before the conversion, so the line is there while the slow part runs.
    progress("preview " + stem + ".png (" + formatName(image.geometry.format) + " " +
             std::to_string(image.geometry.width) + "x" + std::to_string(image.geometry.height) + ")");
    writePng(makePreview(image), (fs::path(dir) / (stem + ".png")).string());
}

void writePorts(const Capture& capture, const ImagePorts& ports, const char* side, const std::string& dir) {
    for (const auto& [port, images] : ports)
        for (size_t i = 0; i < images.size(); ++i) {
            // Port and index must be walked as in portsJson, or the JSON would name the wrong
            // files.
            writeImage(images[i], dir, bufferStem(side, port, i));
            writeExtraPreviews(capture, images[i], dir, bufferStem(side, port, i));
        }
}

}  // namespace

nlohmann::ordered_json resultJson(const Capture& capture, const RunRecord& record, const std::string& dir) {
    Json out;
    out["library"] = capture.library;
    out["name"] = record.name;
    // Null means the plugin was not asked or threw when asked, which differs from false. Both
    // branches are wrapped in Json because the conditional needs one common type.
    out["enabled"] = record.enabled ? Json(*record.enabled) : Json(nullptr);
    out["status"] = record.status ? Json(*record.status) : Json(nullptr);
    out["form"] = formName(capture.form);
    // What the plugin was created with and the settings it read: a result folder is enough to
    // interpret the buffers later (map scale, path policy, camera orientation).
    const vualgo2::CreateInfo& info = capture.createInfo;
    // The initSize list begins with a number, not a string, so it becomes the array [width,
    // height].
    out["createInfo"] = {{"frameworkCameraId", info.frameworkCameraId},
                         {"operationMode", info.operationMode},
                         {"initSize", {info.initSize.width, info.initSize.height}},
                         {"roleId", info.roleId},
                         {"instanceName", info.instanceName}};
    Json properties = Json::object();
    // If a key occurs twice, the later value replaces the earlier one.
    for (const auto& [key, value] : capture.properties) properties[key] = value;
    out["properties"] = std::move(properties);
    Json calls = Json::array();
    for (const CallRecord& call : record.calls) calls.push_back(callJson(call));
    out["calls"] = std::move(calls);
    out["inputs"] = portsJson(capture.inputs, "in");
    out["outputs"] = portsJson(capture.outputs, "out");
    Json results = Json::array();
    // Results stand in the order in which the callbacks got the collector's lock, which need not
    // be frame order.
    for (const NodeResultRecord& r : record.results)
        results.push_back({{"kind", r.kind},
                           {"frameNumber", r.frameNumber},
                           {"timestamp", r.timestamp},
                           {"exifInfo", r.exifInfo ? Json(*r.exifInfo) : Json(nullptr)}});
    out["results"] = std::move(results);
    out["log"] = record.log;
    out["hostLog"] = record.hostLog;
    Json dumps = Json::array();
    for (const auto& d : record.dumps)
        dumps.push_back({{"name", d.name}, {"path", relativeTo(d.path, dir)}, {"bytes", d.bytes}, {"written", d.written}});
    out["dumps"] = std::move(dumps);
    return out;
}

void writeResults(const Capture& capture, const RunRecord& record, const std::string& dir) {
    writePorts(capture, capture.inputs, "in", dir);
    writePorts(capture, capture.outputs, "out", dir);
    const std::string path = (fs::path(dir) / "result.json").string();
    std::ofstream out(path, std::ios::trunc);
    // Log lines may carry bytes that are not UTF-8 (a plugin printing a raw name); replace them
    // rather than fail the whole result.
    out << resultJson(capture, record, dir).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    // Closed before the check because buffered bytes may fail only when flushed. The stream keeps
    // its failure state, so this one test also covers opening and writing.
    out.close();
    if (!out) throw HostError(path, "", "could not be written");
}

}  // namespace pelta::host
