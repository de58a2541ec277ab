/*
 * Turns a capture's JSON into a Capture that is ready to run. parseCaptureFile reads the text,
 * parses it, refuses repeated keys and passes the tree to parseCapture, which reads the sections
 * and leaves the request to parseRequest. Buffers are handled in two passes: parsePorts and
 * parseImage first describe and check each image, then fillImages allocates memory and reads the
 * files. The second pass waits until inputs and outputs are both known, because the memory limit
 * covers their sum. The file name and field path travel with the values, so an error deep in the
 * tree can say where it arose.
 */
#include "capture/CaptureParser.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <limits>
#include <sstream>
#include <system_error>

#include "capture/BufferFiles.h"
#include "capture/DuplicateKeys.h"
#include "capture/MetadataJson.h"
#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/Progress.h"
#include "common/RegularFile.h"
#include "pluginutils_testing.h"

namespace pelta::host {

namespace fs = std::filesystem;

namespace {

// Makes the tests that need no open file first, then reads everything in binary. Errors here carry
// the path as given, while later ones carry just the file's name.
std::string readTextFile(const std::string& path) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    // A path whose status cannot be queried is reported like a missing one.
    if (ec || !fs::exists(status)) throw HostError(path, "", "no such capture file");
    // Tested before opening, because a FIFO, for example, could block the read.
    if (!fs::is_regular_file(status)) throw HostError(path, "", "not a regular file");
    // When the size cannot be found, file_size returns the largest uintmax_t, so that file is
    // refused here as well.
    if (fs::file_size(path, ec) > kMaxCaptureFileBytes)
        throw HostError(path, "", "larger than " + std::to_string(kMaxCaptureFileBytes) + " bytes; not a capture");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open sets failbit without eofbit, so it is reported here too.
    if (!in && !in.eof()) throw HostError(path, "", "could not be read");
    return text.str();
}

// Puts a relative path under baseDir: "in_0_0.nv21" with "/data/c" gives "/data/c/in_0_0.nv21". An
// absolute path comes back unchanged, as does an empty one, or any path when baseDir is empty.
std::string resolvePath(const std::string& baseDir, const std::string& path) {
    if (path.empty() || path[0] == '/' || baseDir.empty()) return path;
    return (fs::path(baseDir) / path).string();
}

// Describes one buffer without allocating it or opening its files; names are recorded for
// fillImages. The order of the steps matters: the default stride and scanline need format, width
// and height, and the bufferSize test calls imageBytes, whose sum is bounded only once
// checkGeometry has passed.
CaptureImage parseImage(const nlohmann::json& value, const std::string& field, const std::string& file) {
    JsonObjectReader r(value, field, file);
    r.rejectUnknown({"format", "width", "height", "stride", "scanline", "planes", "file", "bufferSize", "roleId",
                     "metadata", "physicalMetadata", "exif"});
    CaptureImage image;
    image.field = field;
    ImageGeometry& g = image.geometry;
    // A HAL code, or its name for captures written by hand.
    if (r.has("format") && r.require("format").is_string()) {
        // formatFromName returns 0 for a name it does not know, so 0 cannot stand for a real
        // format here.
        g.format = formatFromName(r.text("format"));
        if (g.format == 0)
            r.fail("format", "unknown pixel format \"" + r.text("format") +
                                 "\" (known: RAW16, BLOB, NV21, YUV420, P010, Y8 or their codes)");
    } else {
        g.format = r.u32("format");
    }
    g.width = r.u32("width");
    g.height = r.u32("height");
    // For an unknown format checkGeometry returns a problem from its very first test, so the
    // optional holds a value here. This has to come before the stride default, since
    // bytesPerSample counts an unknown code as one byte per sample.
    if (!isKnownFormat(g.format)) r.fail("format", checkGeometry(g)->message);
    // Natural row pitch and no padding rows unless the capture says otherwise.
    const uint64_t naturalStride = uint64_t{g.width} * bytesPerSample(g.format);
    // RAW16 at width 4000 defaults to 8000 bytes. A width of 3000000000 would need 6000000000,
    // which does not fit 32 bits; the default is then capped at 4294967295, still less than a row,
    // so checkGeometry refuses it instead of seeing a small wrapped value.
    g.stride = r.u32("stride", naturalStride <= std::numeric_limits<uint32_t>::max()
                                   ? static_cast<uint32_t>(naturalStride)
                                   : std::numeric_limits<uint32_t>::max());
    g.scanline = r.u32("scanline", g.height);
    if (auto problem = checkGeometry(g)) r.fail(problem->field, problem->message);

    // "planes" is just a cross-check: the count follows from the format, and the given number is
    // compared but not stored.
    const int planes = pelta::pluginutils::planeCount(g.format);
    if (r.has("planes") && r.u32("planes") != static_cast<uint32_t>(planes))
        r.fail("planes", formatName(g.format) + " has " + std::to_string(planes) + " plane(s), not " +
                             std::to_string(r.u32("planes")));
    // 0 stands for a size the capture does not give, and skips the comparison with the planes
    // below.
    image.bufferSize = r.u32("bufferSize", 0);
    if (image.bufferSize > kMaxBufferBytes)
        r.fail("bufferSize", std::to_string(image.bufferSize) + " is more than " + std::to_string(kMaxBufferBytes));
    // The plugin is told bufferSize; one smaller than the planes would contradict the geometry.
    if (image.bufferSize != 0 && image.bufferSize < imageBytes(g))
        r.fail("bufferSize", std::to_string(image.bufferSize) + " bytes cannot hold the planes' " +
                                 std::to_string(imageBytes(g)) + " bytes");
    image.roleId = r.u32("roleId", 0);

    // Without the key the image gets an empty metadata object, not a null pointer.
    // physicalMetadata is assigned only when its key is present, so its absence stays visible to
    // code such as the writer.
    image.metadata = r.has("metadata") ? metadataFromJson(r.require("metadata"), file, r.field("metadata"))
                                       : std::make_shared<VuMetadata>();
    if (r.has("physicalMetadata"))
        image.physicalMetadata = metadataFromJson(r.require("physicalMetadata"), file, r.field("physicalMetadata"));

    // The memory is allocated once every buffer of the capture is known (fillImages).
    if (r.has("file")) {
        // An empty name is refused because fillImages reads an empty sourceFile as "no file" and
        // would skip the load without a word. The same holds for exifFile below.
        image.sourceFile = r.text("file");
        if (image.sourceFile.empty()) r.fail("file", "empty file name");
    }
    if (r.has("exif")) {
        image.exifFile = r.text("exif");
        if (image.exifFile.empty()) r.fail("exif", "empty file name");
    }
    return image;
}

// An input's EXIF: a file inside the capture's folder (a relative path without "..", no symbolic
// link on the way, so that a capture cannot carry a file from elsewhere into what it writes), a
// regular file of at most one APP1 segment's payload. What the bytes say is checked where they
// are used: a malformed EXIF costs only itself.
void loadExifFile(CaptureImage& image, const std::string& baseDir, const std::string& file) {
    const std::string field = joinField(image.field, "exif");
    const fs::path name(image.exifFile);
    // A NUL would end the path early in the system call, so the name tested and the file opened
    // could differ.
    if (name.is_absolute() || image.exifFile.find('\0') != std::string::npos)
        throw HostError(file, field, "\"" + image.exifFile + "\" must name a file inside the capture's folder");
    // The path grows one component at a time, and each prefix below the capture's folder is tested
    // for a link. For "exif/a.exif" that is first "exif", then "exif/a.exif". The folder itself is
    // not tested.
    fs::path path = baseDir.empty() ? fs::path(".") : fs::path(baseDir);
    for (const fs::path& part : name) {
        // A trailing slash gives an empty last component, so "exif/" is refused here too.
        if (part == ".." || part == "." || part.empty())
            throw HostError(file, field, "\"" + image.exifFile + "\" must name a file inside the capture's folder");
        path /= part;
        std::error_code ec;
        // symlink_status looks at the link itself, where status would follow it. A missing
        // component is not a link and passes on to readRegularFile, which reports it.
        if (fs::is_symlink(fs::symlink_status(path, ec)))
            throw HostError(file, field, image.exifFile + ": a symbolic link; the EXIF file is read from the capture's folder itself");
    }
    std::string problem;
    const std::optional<std::string> bytes = readRegularFile(path.string(), {kMaxExifFileBytes, std::nullopt, true}, problem);
    // readRegularFile leaves the reason in problem, which completes the sentence begun by the file
    // name.
    if (!bytes) throw HostError(file, field, image.exifFile + " " + problem);
    if (bytes->empty()) throw HostError(file, field, image.exifFile + " is empty");
    image.exif.assign(bytes->begin(), bytes->end());
}

// The buffers' memory: their sum checked against the capture limit before any is allocated,
// then each zero-filled or loaded from its file.
void fillImages(Capture& capture) {
    const uint64_t total = captureMemoryBytes(capture);
    if (total > kMaxCaptureBytes)
        throw HostError(capture.file, "request",
                        "the buffers would take " + std::to_string(total) + " bytes in all (inputs and outputs), "
                        "more than the " + std::to_string(kMaxCaptureBytes) + " a capture may have");
    // The loop goes through pointers and references, so the images are filled in place. Outputs
    // take the same path as inputs, and one that names a "file" is loaded from it.
    for (ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (auto& [port, images] : *ports)
            for (CaptureImage& image : images) {
                allocateImage(image);
                if (!image.exifFile.empty()) loadExifFile(image, capture.baseDir, capture.file);
                if (image.sourceFile.empty()) continue;
                progress("loading " + image.sourceFile + " for " + image.field + " (" +
                         std::to_string(imageBytes(image.geometry)) + " bytes)");
                // Unlike an EXIF name, a buffer's name may be absolute or contain "..", as
                // resolvePath puts no limit on it.
                loadImageFile(image, resolvePath(capture.baseDir, image.sourceFile), capture.file,
                              joinField(image.field, "file"));
            }
}

// Builds the map from port number to images, for inputs and outputs alike. A port that is present
// has at least one image, because an empty array is refused.
ImagePorts parsePorts(const nlohmann::json& value, const std::string& field, const std::string& file) {
    JsonObjectReader r(value, field, file);
    ImagePorts ports;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        std::string portField = r.field(key);
        // Ten digits are enough for 4294967295 and keep stoull from overflowing: the largest text
        // let through is 9999999999. A value such as "4294967296" passes this test and fails the
        // range test below.
        bool digits = !key.empty() && key.size() <= 10 && key.find_first_not_of("0123456789") == std::string::npos;
        uint64_t port = digits ? std::stoull(key) : 0;
        if (!digits || port > std::numeric_limits<uint32_t>::max())
            throw HostError(file, portField, "a port must be a number from 0 to 4294967295");
        // "1" and "01" are different JSON keys but the same port, so rejectDuplicateKeys does not
        // catch them.
        if (ports.count(static_cast<uint32_t>(port)) != 0)
            throw HostError(file, portField, "port given twice");
        if (!it.value().is_array())
            throw HostError(file, portField, std::string("must be an array of images, not ") + jsonKind(it.value()));
        if (it.value().empty()) throw HostError(file, portField, "no buffers on the port");
        std::vector<CaptureImage>& images = ports[static_cast<uint32_t>(port)];
        // The index becomes part of the field path, so the second image on input port 0 is
        // "request.inputs.0[1]" in messages.
        for (size_t i = 0; i < it.value().size(); ++i)
            images.push_back(parseImage(it.value()[i], portField + "[" + std::to_string(i) + "]", file));
    }
    return ports;
}

// Collects the properties as text. They arrive in key order, not in the order of the file, because
// nlohmann::json keeps its objects sorted.
void parseProperties(const JsonObjectReader& top, Capture& capture) {
    const nlohmann::json* value = top.find("properties");
    if (value == nullptr) return;
    JsonObjectReader r(*value, "properties", top.file());
    for (auto it = value->begin(); it != value->end(); ++it) {
        std::string text;
        if (it.value().is_string()) {
            text = it.value().get<std::string>();
        } else if (it.value().is_number_integer() || it.value().is_number_unsigned()) {
            // An integer is taken as its decimal text, so 1 and "1" give the same property.
            // Booleans, fractions and null are refused.
            text = it.value().dump();
        } else {
            r.fail(it.key(), std::string("must be a string or an integer, not ") + jsonKind(it.value()));
        }
        if (it.key().empty()) r.fail(it.key(), "empty property name");
        if (text.size() > kMaxPropertyValue)
            r.fail(it.key(), "value of " + std::to_string(text.size()) + " characters; at most " +
                                 std::to_string(kMaxPropertyValue) + " fit in a property");
        capture.properties.emplace_back(it.key(), text);
    }
}

// Without the section, capture.createInfo keeps its initial values; with it, an omitted number
// becomes 0 and an omitted name an empty string.
void parseCreateInfo(const JsonObjectReader& top, Capture& capture) {
    const nlohmann::json* value = top.find("createInfo");
    if (value == nullptr) return;
    JsonObjectReader r(*value, "createInfo", top.file());
    r.rejectUnknown({"frameworkCameraId", "operationMode", "initSize", "roleId", "instanceName"});
    vualgo2::CreateInfo& info = capture.createInfo;
    info.frameworkCameraId = r.u32("frameworkCameraId", 0);
    info.operationMode = r.u32("operationMode", 0);
    info.roleId = r.u32("roleId", 0);
    info.instanceName = r.text("instanceName", "");
    // Two elements, width first: [4000, 3000]. When the key is missing, initSize is left alone.
    if (const nlohmann::json* size = r.find("initSize")) {
        if (!size->is_array() || size->size() != 2) r.fail("initSize", "must be [width, height]");
        info.initSize.width = static_cast<uint32_t>(
            jsonUnsigned((*size)[0], std::numeric_limits<uint32_t>::max(), r.file(), r.field("initSize[0]")));
        info.initSize.height = static_cast<uint32_t>(
            jsonUnsigned((*size)[1], std::numeric_limits<uint32_t>::max(), r.file(), r.field("initSize[1]")));
    }
}

// Reads the form before the outputs, because the form decides whether they are allowed, and calls
// fillImages last, when the descriptions of all buffers have passed their checks.
void parseRequest(const JsonObjectReader& top, Capture& capture) {
    JsonObjectReader r(top.require("request"), "request", top.file());
    r.rejectUnknown({"form", "frameNumber", "timestamp", "inputs", "outputs"});
    const std::string form = r.text("form", "buffers");
    if (form == "buffers") {
        capture.form = RequestForm::Buffers;
    } else if (form == "frames") {
        capture.form = RequestForm::Frames;
    } else {
        r.fail("form", "\"" + form + "\" is neither \"buffers\" nor \"frames\"");
    }
    capture.frameNumber = r.u32("frameNumber", 0);
    capture.timestamp = r.u64("timestamp", 0);
    capture.inputs = parsePorts(r.require("inputs"), r.field("inputs"), top.file());
    if (capture.inputs.empty()) r.fail("inputs", "no input buffers: a request needs at least one");
    if (r.has("outputs")) {
        // An empty "outputs" object is accepted with the frames form; one that names a port is
        // refused.
        if (capture.form == RequestForm::Frames && !r.require("outputs").empty())
            r.fail("outputs", "the \"frames\" form of processRequest carries no outputs");
        capture.outputs = parsePorts(r.require("outputs"), r.field("outputs"), top.file());
        // parseImage cannot tell an input from an output, so the rule is applied here, before
        // fillImages would open the EXIF file.
        for (const auto& [port, images] : capture.outputs)
            for (const CaptureImage& image : images)
                if (!image.exifFile.empty())
                    throw HostError(top.file(), joinField(image.field, "exif"), "only an input carries a photo's EXIF");
    }
    // A buffers request without outputs gets what the plugin asks for (customizeOutBufferFormats).
    fillImages(capture);
}

}  // namespace

Capture parseCapture(const nlohmann::json& root, const std::string& file, const std::string& baseDir) {
    JsonObjectReader top(root, "", file);
    top.rejectUnknown({"library", "properties", "createInfo", "enable", "request", "flush", "description"});
    Capture capture;
    capture.file = file;
    capture.baseDir = baseDir;
    capture.library = top.text("library");
    if (capture.library.empty()) top.fail("library", "empty library name");
    parseProperties(top, capture);
    parseCreateInfo(top, capture);
    // The presence of "enable" is itself the switch: an empty object sets askEnabled and gives
    // empty metadata.
    if (const nlohmann::json* enable = top.find("enable")) {
        JsonObjectReader r(*enable, "enable", file);
        r.rejectUnknown({"metadata"});
        capture.askEnabled = true;
        capture.enableMetadata = r.has("metadata") ? metadataFromJson(r.require("metadata"), file, r.field("metadata"))
                                                   : std::make_shared<VuMetadata>();
    }
    // This step reads the buffer files, so a mistake in the sections above is reported before any
    // of them is loaded.
    parseRequest(top, capture);
    capture.flush = top.boolean("flush", false);
    return capture;
}

Capture parseCaptureFile(const std::string& path) {
    const std::string shown = fs::path(path).filename().string();
    const std::string text = readTextFile(path);
    nlohmann::json root = parseJsonText(text, shown);
    // Runs after parseJsonText because it expects well-formed JSON. It needs the text, as the
    // repeated key is already gone from root.
    rejectDuplicateKeys(text, shown);
    std::string baseDir = fs::path(path).parent_path().string();
    // A bare "capture.json" has no parent path; "." keeps its buffers relative to the current
    // folder.
    if (baseDir.empty()) baseDir = ".";
    Capture capture = parseCapture(root, shown, baseDir);
    // The name is the file name without its last extension: "night.json" gives "night".
    // parseCapture alone does not set it.
    capture.name = fs::path(path).stem().string();
    return capture;
}

}  // namespace pelta::host
