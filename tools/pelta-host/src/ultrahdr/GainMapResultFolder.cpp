/*
 * Reads a result folder back into the pieces an Ultra HDR file is made from. result.json is parsed
 * first, then the metadata record, the SDR format and the map's area are checked, and only after
 * that are the pixel files loaded. A folder that holds no usable gain map gives an empty optional
 * with a reason, while one that cannot be read as a result ends in a HostError. The area found by
 * computedMapArea decides which bytes of the output buffer are copied into a tightly packed,
 * top-down map.
 */
#include "ultrahdr/GainMapResultFolder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "capture/MetadataJson.h"
#include "common/HostError.h"
#include "common/JsonFields.h"
#include "records/GainMapRecord.h"
#include "records/SideFile.h"

namespace pelta::host::uhdr {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kRecordTag = kGainMapRecordTag;
constexpr size_t kRecordBytes = kGainMapRecordBytes;

bool noResult(std::string* reason, const std::string& text) {
    if (reason != nullptr) *reason = text;
    return false;
}

// The first buffer of a port in result.json, or null.
const json* firstBuffer(const json& top, const char* side, const char* port) {
    // Each level is tested before it is indexed, because operator[] on a const json must not be
    // given a missing key. The pointer returned points into top, which has to outlive it.
    const json* ports = top.contains(side) ? &top[side] : nullptr;
    if (ports == nullptr || !ports->is_object() || !ports->contains(port)) return nullptr;
    const json& list = (*ports)[port];
    return list.is_array() && !list.empty() ? &list[0] : nullptr;
}

// A buffer file named by result.json: a plain name inside the folder, never a path that leaves it.
std::string bufferPath(const std::string& dir, const JsonObjectReader& buffer) {
    const std::string name = buffer.text("file");
    // A name that starts with '/' would make the path operator drop dir altogether, so the
    // separator test covers absolute names as well as ones that climb out.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        buffer.fail("file", "must name a file inside the result folder");
    return (fs::path(dir) / name).string();
}

CaptureImage loadBuffer(const std::string& dir, const json& value, const std::string& field, const std::string& file) {
    const JsonObjectReader buffer(value, field, file);
    CaptureImage image;
    image.field = field;
    // The geometry has to be in place before allocateImage, which is given nothing else to size
    // the memory from.
    image.geometry = readResultGeometry(buffer);
    allocateImage(image);
    loadImageFile(image, bufferPath(dir, buffer), file, buffer.field("file"));
    return image;
}

// Takes the size from the JSON alone, so an input's dimensions can be used without loading its
// file.
Size bufferSize(const json& value, const std::string& field, const std::string& file) {
    const JsonObjectReader buffer(value, field, file);
    return {buffer.u32("width"), buffer.u32("height")};
}

// A port that is absent or has an empty list gives nothing, which pathTaken counts as an input
// that is not there.
std::optional<Size> inputSize(const json& top, const char* port, const std::string& file) {
    const json* b = firstBuffer(top, "inputs", port);
    if (b == nullptr) return std::nullopt;
    return bufferSize(*b, std::string("inputs.") + port + "[0]", file);
}

// The record's bytes in whichever form result.json gives it (bytes or named fields), read as every
// metadata entry is.
std::vector<uint8_t> recordBytes(const json& output, const std::string& field, const std::string& file) {
    // A missing record comes back as an empty vector, which readGainMapResult reports as no record
    // published.
    const json* metadata = output.contains("metadata") ? &output["metadata"] : nullptr;
    if (metadata == nullptr || !metadata->is_object() || !metadata->contains(kRecordTag)) return {};
    // The entry is wrapped in an object of its own so that only this tag is parsed; other tags in
    // the metadata cannot make the read fail.
    const std::shared_ptr<VuMetadata> entry =
        metadataFromJson(json{{kRecordTag, (*metadata)[kRecordTag]}}, file, field + ".metadata");
    // The entry's data belongs to the metadata object, which is released on return, so the bytes
    // are copied out.
    const camera_metadata_entry_t e = entry->find(kRecordTag);
    return std::vector<uint8_t>(e.data.u8, e.data.u8 + e.count);
}


// Without createInfo or an id in it the camera counts as 0, for which computedMapArea reports an
// upright map.
uint32_t cameraId(const json& top, const std::string& file) {
    if (!top.contains("createInfo")) return 0;
    return JsonObjectReader(top["createInfo"], "createInfo", file).u32("frameworkCameraId", 0);
}

// Copies one byte per pixel and leaves out the padding columns and rows. The area must already
// have been checked against the output size, as computedMapArea does. Upside down with firstRow 1
// and height 3, map rows 0, 1 and 2 come from output rows 3, 2 and 1.
std::vector<uint8_t> mapArea(const CaptureImage& output, const MapArea& area) {
    std::vector<uint8_t> map(size_t{area.width} * area.height);
    const uint32_t stride = output.geometry.stride;
    for (uint32_t r = 0; r < area.height; ++r) {
        const uint32_t outRow = area.upsideDown ? area.firstRow + area.height - 1 - r : area.firstRow + r;
        std::memcpy(map.data() + size_t{r} * area.width, output.memory.data() + size_t{outRow} * stride, area.width);
    }
    return map;
}

}  // namespace

nlohmann::json readResultTop(const std::string& dir) {
    const std::string file = (fs::path(dir) / "result.json").string();
    std::ifstream in(file, std::ios::binary);
    if (!in) throw HostError(file, "", "cannot be read (not a result folder?)");
    std::ostringstream text;
    text << in.rdbuf();
    json top = parseJsonText(text.str(), file);
    if (!top.is_object()) throw HostError(file, "", "must be a JSON object");
    return top;
}

std::map<std::string, std::string> resultProperties(const json& top, const std::string& file) {
    std::map<std::string, std::string> out;
    // No properties means an empty map, from which gainMapSettings takes its default for every
    // setting.
    if (!top.contains("properties")) return out;
    const json& p = top["properties"];
    if (!p.is_object()) throw HostError(file, "properties", "must be an object");
    for (const auto& [key, value] : p.items()) {
        if (!value.is_string()) throw HostError(file, "properties." + key, "must be a string");
        out[key] = value.get<std::string>();
    }
    return out;
}

// The size is tested first because the version test reads byte 0, which an empty record does not
// have.
std::optional<GainMapValues> readMetadataRecord(const std::vector<uint8_t>& record, std::string* reason) {
    if (record.size() != kRecordBytes) {
        noResult(reason, std::string(kRecordTag) + " holds " + std::to_string(record.size()) + " bytes, not 32");
        return std::nullopt;
    }
    if (record[0] == 0) {
        noResult(reason, std::string(kRecordTag) + " has no version: the gain map was not computed");
        return std::nullopt;
    }
    // The decoded optional is dereferenced without a test of its own, so the size and version
    // checks have to stay ahead of it.
    const GainMapValues v = *decodeGainMapRecord(record.data(), record.size());
    if (const auto problem = gainMapValuesProblem(v)) {
        noResult(reason, std::string(kRecordTag) + ": " + *problem);
        return std::nullopt;
    }
    return v;
}

std::optional<GainMapResult> readGainMapResult(const std::string& dir, std::string* reason, bool* recordFound) {
    // Cleared before anything can throw or return, so the caller never sees a stale value.
    if (recordFound != nullptr) *recordFound = false;
    const std::string file = (fs::path(dir) / "result.json").string();
    const json top = readResultTop(dir);

    const json* output = firstBuffer(top, "outputs", "0");
    if (output == nullptr) {
        noResult(reason, "the request has no output buffer");
        return std::nullopt;
    }
    const std::vector<uint8_t> record = recordBytes(*output, "outputs.0[0]", file);
    if (record.empty()) {
        noResult(reason, std::string("no ") + kRecordTag + " record was published");
        return std::nullopt;
    }
    // Set before the record is examined, so that a caller can tell a rejected record from one that
    // was not published.
    if (recordFound != nullptr) *recordFound = true;
    const std::optional<GainMapValues> values = readMetadataRecord(record, reason);
    if (!values) return std::nullopt;

    const json* sdr = firstBuffer(top, "inputs", "0");
    if (sdr == nullptr) {
        noResult(reason, "the request has no SDR input (port 0)");
        return std::nullopt;
    }
    // The format comes from the JSON, so an unsuitable SDR input is turned down before its pixels
    // are read.
    const uint32_t sdrFormat = JsonObjectReader(*sdr, "inputs.0[0]", file).u32("format");
    if (sdrFormat != vualgo2::kFormatYuv420 && sdrFormat != vualgo2::kFormatNv21) {
        noResult(reason, "the SDR input is not 8-bit Y'CbCr 4:2:0");
        return std::nullopt;
    }

    GainMapRequest request;
    // Port 0 was found above, so the ratio path's SDR condition holds.
    request.sdr = true;
    request.p010 = inputSize(top, "1", file);
    request.linearYuv = inputSize(top, "2", file);
    request.raw = inputSize(top, "3", file);
    request.output = bufferSize(*output, "outputs.0[0]", file);
    request.frameworkCameraId = cameraId(top, file);
    // computedMapArea fills in the reason itself, so a refusal is passed on unchanged.
    const std::optional<MapArea> area = computedMapArea(request, gainMapSettings(resultProperties(top, file)), reason);
    if (!area) return std::nullopt;

    // The gamut keeps its member default, as nothing read from the folder sets it.
    GainMapResult result;
    result.sdr = loadBuffer(dir, *sdr, "inputs.0[0]", file);
    if (sdr->is_object() && sdr->contains("exif"))
        result.exif = readSideFile(dir, (*sdr)["exif"], file, "inputs.0[0].exif");
    const CaptureImage map = loadBuffer(dir, *output, "outputs.0[0]", file);
    // mapArea copies area.width bytes per row, so with two-byte samples it would take only half of
    // each row. This test must therefore come before the copy.
    if (bytesPerSample(map.geometry.format) != 1) {
        noResult(reason, "the gain map is not an 8-bit buffer");
        return std::nullopt;
    }
    result.map = mapArea(map, *area);
    result.area = *area;
    result.values = *values;
    return result;
}

}  // namespace pelta::host::uhdr
