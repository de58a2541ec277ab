#include "resultpreviews/FinishedResult.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <limits>

#include "capture/BufferFiles.h"
#include "capture/CaptureParser.h"
#include "capture/ImageLayout.h"
#include "capture/MetadataJson.h"
#include "capture/PriorBuffers.h"
#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/RegularFile.h"
#include "results/GoldenResult.h"
#include "results/OutputFolder.h"

namespace pelta::host {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// More buffers than any request has, or dumps than any run writes: a list longer than that is
// not a result of ours (and the dumps' previews are planned in time growing with its square).
constexpr size_t kMaxBuffersPerSide = 4096;
constexpr size_t kMaxDumps = 4096;

uint32_t portNumber(const std::string& key, const std::string& file, const std::string& field) {
    const bool digits = !key.empty() && key.size() <= 10 && key.find_first_not_of("0123456789") == std::string::npos;
    const uint64_t port = digits ? std::stoull(key) : 0;
    // The key a run writes: the number without leading zeros, which names the buffer files.
    if (!digits || port > std::numeric_limits<uint32_t>::max() || std::to_string(port) != key)
        throw HostError(file, field, "a port must be a number from 0 to 4294967295");
    return static_cast<uint32_t>(port);
}

// One buffer's entry; its memory is allocated and read once every buffer is known.
CaptureImage readBuffer(const json& value, const std::string& stem, const std::string& field,
                        const std::string& resultFile) {
    const JsonObjectReader r(value, field, resultFile);
    CaptureImage image;
    image.field = field;
    image.geometry = readResultGeometry(r);
    const json* file = r.find("file");
    if (file != nullptr && file->is_null()) {
        // Not kept (run --keep changed): the bytes are those of the golden buffer it was identical to.
        image.sourceFile = r.text("identical_to");
        if (!fs::path(image.sourceFile).is_absolute() || image.sourceFile.find('\0') != std::string::npos)
            r.fail("identical_to", "must be the absolute path of the golden buffer file");
    } else {
        if (r.text("file") != stem + ".raw") r.fail("file", "must be " + stem + ".raw, the name pelta-host gives it");
        image.sourceFile = stem + ".raw";
    }
    const json* preview = r.find("preview");
    if (preview != nullptr && !preview->is_null() && (!preview->is_string() || *preview != stem + ".png"))
        r.fail("preview", "must be " + stem + ".png, the name pelta-host gives it");
    const json* metadata = r.find("metadata");
    image.metadata = metadata != nullptr && !metadata->is_null()
                         ? metadataFromJson(*metadata, resultFile, r.field("metadata"))
                         : std::make_shared<VuMetadata>();
    const json* physical = r.find("physicalMetadata");
    if (physical != nullptr && !physical->is_null())
        image.physicalMetadata = metadataFromJson(*physical, resultFile, r.field("physicalMetadata"));
    return image;
}

ImagePorts readPorts(const JsonObjectReader& top, const char* side, bool output) {
    ImagePorts ports;
    const json* value = top.find(side);
    if (value == nullptr || value->is_null()) return ports;
    const JsonObjectReader r(*value, side, top.file());
    size_t count = 0;
    for (auto it = value->begin(); it != value->end(); ++it) {
        const std::string field = r.field(it.key());
        const uint32_t port = portNumber(it.key(), top.file(), field);
        if (!it.value().is_array())
            throw HostError(top.file(), field, std::string("must be an array of buffers, not ") + jsonKind(it.value()));
        count += it.value().size();
        if (count > kMaxBuffersPerSide)
            throw HostError(top.file(), side, "more than " + std::to_string(kMaxBuffersPerSide) + " buffers");
        std::vector<CaptureImage>& images = ports[port];
        for (size_t i = 0; i < it.value().size(); ++i)
            images.push_back(
                readBuffer(it.value()[i], bufferStem(output, port, i), field + "[" + std::to_string(i) + "]", top.file()));
    }
    return ports;
}

void readProperties(const JsonObjectReader& top, Capture& capture) {
    const json* value = top.find("properties");
    if (value == nullptr || value->is_null()) return;
    const JsonObjectReader r(*value, "properties", top.file());
    for (auto it = value->begin(); it != value->end(); ++it) {
        if (it.key().empty()) r.fail(it.key(), "empty property name");
        if (!it.value().is_string()) r.fail(it.key(), std::string("must be a string, not ") + jsonKind(it.value()));
        const std::string text = it.value().get<std::string>();
        if (text.size() > kMaxPropertyValue)
            r.fail(it.key(), "value of " + std::to_string(text.size()) + " characters; at most " +
                                 std::to_string(kMaxPropertyValue) + " fit in a property");
        capture.properties.emplace_back(it.key(), text);
    }
}

std::vector<pelta::pluginutils::DumpRecord> readDumps(const JsonObjectReader& top, const std::string& dir) {
    std::vector<pelta::pluginutils::DumpRecord> dumps;
    const json* value = top.find("dumps");
    if (value == nullptr || value->is_null()) return dumps;
    if (!value->is_array()) throw HostError(top.file(), "dumps", std::string("must be an array, not ") + jsonKind(*value));
    if (value->size() > kMaxDumps) throw HostError(top.file(), "dumps", "more than " + std::to_string(kMaxDumps) + " dumps");
    for (size_t i = 0; i < value->size(); ++i) {
        const JsonObjectReader r((*value)[i], "dumps[" + std::to_string(i) + "]", top.file());
        pelta::pluginutils::DumpRecord dump;
        dump.name = r.text("name", "");
        dump.written = r.boolean("written", false);
        const std::string path = r.text("path", "");
        if (path.find('\0') != std::string::npos) r.fail("path", "holds a NUL character");
        // A run names the dumps of its folder relative to it; a path elsewhere (a shared dump root)
        // is not the folder's and gets no preview.
        if (path.empty() || fs::path(path).is_absolute()) continue;
        dump.path = (fs::path(dir) / path).string();
        dumps.push_back(std::move(dump));
    }
    return dumps;
}

// Why the golden file a not-kept buffer names may not be read, or empty when it may. result.json
// is the user's to edit, so "identical_to" may name any file: only a plain file (no link, no FIFO,
// no device) of exactly the buffer's size in a folder pelta-host marked as a result is read.
std::string refusedGoldenFile(const CaptureImage& image) {
    const fs::path path(image.sourceFile);
    if (folderMarkerKind(path.parent_path().string()) != kResultFolder.name)
        return "is not in a pelta-host result folder (no result marker beside it)";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "is not there";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    const uint64_t expected = imageBytes(image.geometry);
    if (static_cast<uint64_t>(st.st_size) != expected)
        return "is " + std::to_string(st.st_size) + " bytes, not the buffer's " + std::to_string(expected);
    return "";
}

// The buffer file of one buffer: a plain file (never a link, a FIFO, a device), which
// loadImageFile then reads only when its size is exactly that of the planes. A not-kept buffer
// whose golden file is refused is left without memory, so that it gets no preview.
void loadBuffer(CaptureImage& image, const std::string& dir, const std::string& file) {
    const bool kept = !fs::path(image.sourceFile).is_absolute();
    const std::string path = kept ? (fs::path(dir) / image.sourceFile).string() : image.sourceFile;
    const std::string field = joinField(image.field, kept ? "file" : "identical_to");
    if (!kept) {
        if (const std::string refused = refusedGoldenFile(image); !refused.empty()) {
            std::fprintf(stderr, "pelta-host: %s: %s: %s %s; no preview of this buffer\n", file.c_str(),
                         field.c_str(), image.sourceFile.c_str(), refused.c_str());
            image.memory.clear();
            return;
        }
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw HostError(file, field, image.sourceFile + (kept ? " is not in the result folder" : " is not there"));
    if (!S_ISREG(st.st_mode)) throw HostError(file, field, image.sourceFile + " is not a regular file");
    allocateImage(image);
    loadImageFile(image, path, file, field);
}

}  // namespace

FinishedResult readFinishedResult(const std::string& dir) {
    FinishedResult result;
    result.resultFile = (fs::path(dir) / "result.json").string();
    const std::string& file = result.resultFile;
    RegularFileLimits limits;
    limits.maxBytes = kMaxGoldenResultBytes;
    std::string problem;
    const std::optional<std::string> text = readRegularFile(file, limits, problem);
    if (!text) throw HostError(file, "", problem);
    const json top = parseJsonText(*text, file);
    const JsonObjectReader r(top, "", file);

    Capture& capture = result.capture;
    capture.file = file;
    capture.baseDir = dir;
    readProperties(r, capture);
    capture.inputs = readPorts(r, "inputs", false);
    capture.outputs = readPorts(r, "outputs", true);
    result.dumps = readDumps(r, dir);

    const uint64_t total = captureMemoryBytes(capture);
    if (total > kMaxCaptureBytes)
        throw HostError(file, "", "its buffers would take " + std::to_string(total) + " bytes in all, more than the " +
                                      std::to_string(kMaxCaptureBytes) + " a capture may have");
    return result;
}

void loadFinishedBuffers(FinishedResult& result, const std::string& dir) {
    for (ImagePorts* ports : {&result.capture.inputs, &result.capture.outputs})
        for (auto& [port, images] : *ports)
            for (CaptureImage& image : images) loadBuffer(image, dir, result.resultFile);
}

}  // namespace pelta::host
