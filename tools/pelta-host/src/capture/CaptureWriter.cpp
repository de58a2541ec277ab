/*
 * Turns a Capture back into JSON that CaptureParser accepts, and stores it beside the files of its
 * input buffers. There are two routes: writeCaptureFolder writes the capture as it stands, while
 * CaptureSnapshot copies what it needs at construction and writes it later. Both take the JSON
 * from captureJson and the file names from bufferFileName and exifFileName, so the names in the
 * JSON and on disk agree as long as port, index and format are passed alike. Both also write
 * capture.json after the files it refers to.
 */
#include "capture/CaptureWriter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "capture/BufferFiles.h"
#include "capture/ImageLayout.h"
#include "capture/MetadataJson.h"
#include "common/HostError.h"

namespace pelta::host {

namespace {

// Port 0, index 1, RAW16 gives "in_0_1.raw16". For a format without a name, formatName returns
// digits, which then serve as the extension.
std::string bufferFileName(uint32_t port, size_t index, uint32_t format) {
    std::string kind = formatName(format);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
    return "in_" + std::to_string(port) + "_" + std::to_string(index) + "." + kind;
}

std::string exifFileName(uint32_t port, size_t index) {
    return "in_" + std::to_string(port) + "_" + std::to_string(index) + ".exif";
}

// Goes through text to change the JSON type. The keys keep the sorted order of the source object,
// and ordered_json then leaves them in that order.
nlohmann::ordered_json ordered(const nlohmann::json& value) { return nlohmann::ordered_json::parse(value.dump()); }

// An empty file name means that the key is left out, which is how outputs are written.
nlohmann::ordered_json imageJson(const CaptureImage& image, const std::string& file, const std::string& exifFile) {
    const ImageGeometry& g = image.geometry;
    nlohmann::ordered_json out;
    out["format"] = g.format;
    out["width"] = g.width;
    out["height"] = g.height;
    out["stride"] = g.stride;
    out["scanline"] = g.scanline;
    if (!file.empty()) out["file"] = file;
    // The caller passes a name for every input, so the bytes decide whether there is an EXIF file
    // to name.
    if (!exifFile.empty() && !image.exif.empty()) out["exif"] = exifFile;
    // 0 is what the parser assumes for a missing roleId, so leaving it out loses nothing.
    if (image.roleId != 0) out["roleId"] = image.roleId;
    out["metadata"] = ordered(metadataToJson(image.metadata.get()));
    if (image.physicalMetadata) out["physicalMetadata"] = ordered(metadataToJson(image.physicalMetadata.get()));
    return out;
}

nlohmann::ordered_json portsJson(const ImagePorts& ports, bool withFiles, const std::string& fileDir) {
    // Starts as an explicit object: a default-constructed value is null, and a request without
    // outputs would then be written as null instead of {}.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [port, images] : ports) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (size_t i = 0; i < images.size(); ++i)
            list.push_back(imageJson(images[i], withFiles ? fileDir + bufferFileName(port, i, images[i].geometry.format) : "",
                                     withFiles ? fileDir + exifFileName(port, i) : ""));
        out[std::to_string(port)] = std::move(list);
    }
    return out;
}

}  // namespace

nlohmann::ordered_json captureJson(const Capture& capture, const std::string& description,
                                   const std::string& fileDir) {
    // ordered_json keeps the order of insertion, so the assignments below set the order of the
    // keys in the file.
    nlohmann::ordered_json root;
    root["description"] = description;
    root["library"] = capture.library;
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    // If a property occurs twice in the list, its last value is the one written.
    for (const auto& [key, value] : capture.properties) properties[key] = value;
    root["properties"] = std::move(properties);
    const vualgo2::CreateInfo& info = capture.createInfo;
    // The outer list becomes an object because each element is a pair that starts with a string.
    // The pair of numbers for initSize becomes an array, the [width, height] that parseCreateInfo
    // expects.
    root["createInfo"] = {{"frameworkCameraId", info.frameworkCameraId},
                          {"operationMode", info.operationMode},
                          {"initSize", {info.initSize.width, info.initSize.height}},
                          {"roleId", info.roleId},
                          {"instanceName", info.instanceName}};
    // Written only when asked for, since the parser treats the mere presence of the key as the
    // request.
    if (capture.askEnabled) root["enable"] = {{"metadata", ordered(metadataToJson(capture.enableMetadata.get()))}};
    nlohmann::ordered_json request;
    request["form"] = formName(capture.form);
    request["frameNumber"] = capture.frameNumber;
    request["timestamp"] = capture.timestamp;
    request["inputs"] = portsJson(capture.inputs, true, fileDir);
    // The parser refuses a frames request that names outputs, so the key is left out for that
    // form.
    if (capture.form == RequestForm::Buffers) request["outputs"] = portsJson(capture.outputs, false, fileDir);
    root["request"] = std::move(request);
    root["flush"] = capture.flush;
    return root;
}

namespace {

void writeBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the stream is tested afterwards; tested earlier,
    // a full disk could go unnoticed. A failed open is caught by the same test.
    out.close();
    if (!out) throw HostError(path, "", "could not be written");
}

void writeJson(const nlohmann::ordered_json& json, const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    out << json.dump(2) << "\n";
    out.close();
    if (!out) throw HostError(path, "", "could not be written");
}

// Does nothing for an empty fileDir. A folder that already exists is not an error for
// create_directories.
void makeFileDir(const std::string& dir, const std::string& fileDir) {
    if (fileDir.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(dir + "/" + fileDir, ec);
    if (ec) throw HostError(dir + "/" + fileDir, "", "cannot be created: " + ec.message());
}

}  // namespace

void writeCaptureFolder(const Capture& capture, const std::string& description, const std::string& dir,
                        const std::string& fileDir) {
    makeFileDir(dir, fileDir);
    for (const auto& [port, images] : capture.inputs)
        for (size_t i = 0; i < images.size(); ++i) {
            // fileDir is joined without a separator, so it must end in '/': "buffers/" and
            // "in_0_0.nv21" give "buffers/in_0_0.nv21".
            saveImageFile(images[i], dir + "/" + fileDir + bufferFileName(port, i, images[i].geometry.format));
            if (!images[i].exif.empty()) writeBytes(images[i].exif, dir + "/" + fileDir + exifFileName(port, i));
        }
    // Comes last: when a buffer cannot be written, the exception leaves before capture.json is
    // touched.
    writeJson(captureJson(capture, description, fileDir), dir + "/capture.json");
}

// The metadata is turned into JSON right here. That matters because a copied CaptureImage still
// shares its metadata object with the original, so changes made during the run would show through
// the copy; the finished JSON is not affected.
CaptureSnapshot::CaptureSnapshot(const Capture& capture, const std::string& description, const std::string& fileDir)
    : mJson(captureJson(capture, description, fileDir)), mFileDir(fileDir) {
    for (const auto& [port, images] : capture.inputs)
        for (size_t i = 0; i < images.size(); ++i) {
            mFiles.emplace_back(bufferFileName(port, i, images[i].geometry.format), images[i]);  // a copy of the bytes
            // Kept separately under its own name, and only for inputs that carry EXIF, matching
            // the condition imageJson uses for the key.
            if (!images[i].exif.empty()) mExifFiles.emplace_back(exifFileName(port, i), images[i].exif);
        }
}

// Uses only what the constructor stored, so the original capture may have changed or be gone by
// now. The stored names lack fileDir, which is added here.
void CaptureSnapshot::write(const std::string& dir) const {
    makeFileDir(dir, mFileDir);
    for (const auto& [name, image] : mFiles) saveImageFile(image, dir + "/" + mFileDir + name);
    for (const auto& [name, bytes] : mExifFiles) writeBytes(bytes, dir + "/" + mFileDir + name);
    writeJson(mJson, dir + "/capture.json");
}

}  // namespace pelta::host::import
