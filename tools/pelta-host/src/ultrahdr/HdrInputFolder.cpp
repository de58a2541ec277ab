/*
 * Finds the HDR picture a result's gain map was computed from and works out how its codes are to
 * be read. findHdrInput needs only result.json: it repeats the path choice with the recorded
 * inputs and properties, turns away the paths without an HDR picture, then derives the transfer,
 * range and white level from the settings. readHdrInput calls it and loads the pixels, so a caller
 * that wants just the file and its description can stop at the first step.
 */
#include "ultrahdr/HdrInputFolder.h"

#include <filesystem>
#include <map>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "ultrahdr/GainMapResultFolder.h"
#include "common/JsonFields.h"
#include "ultrahdr/GainMapArea.h"

namespace pelta::host::uhdr {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The same bit as in GainMapArea.cpp. The two must agree, or the picture found here would not be
// the one the map's area is computed from.
constexpr int64_t kPolicyRatioOnLinear = 0x200;

std::optional<HdrInputFile> none(std::string* reason, const std::string& text) {
    if (reason != nullptr) *reason = text;
    return std::nullopt;
}

// Gives null for a missing port or an empty list. The result points into top and is valid only as
// long as top is.
const json* firstInput(const json& top, const char* port) {
    if (!top.contains("inputs") || !top["inputs"].is_object() || !top["inputs"].contains(port)) return nullptr;
    const json& list = top["inputs"][port];
    return list.is_array() && !list.empty() ? &list[0] : nullptr;
}

std::optional<Size> inputSize(const json& top, const char* port, const std::string& file) {
    const json* b = firstInput(top, port);
    if (b == nullptr) return std::nullopt;
    const JsonObjectReader buffer(*b, std::string("inputs.") + port + "[0]", file);
    return Size{buffer.u32("width"), buffer.u32("height")};
}


// A plain name inside the folder, never a path that leaves it.
std::string inputPath(const std::string& dir, const JsonObjectReader& buffer) {
    const std::string name = buffer.text("file");
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        buffer.fail("file", "must name a file inside the result folder");
    return (fs::path(dir) / name).string();
}

}  // namespace

std::optional<HdrInputFile> findHdrInput(const std::string& dir, std::string* reason) {
    const std::string file = (fs::path(dir) / "result.json").string();
    const json top = readResultTop(dir);

    const GainMapSettings settings = gainMapSettings(resultProperties(top, file));
    GainMapRequest request;
    request.sdr = firstInput(top, "0") != nullptr;
    request.p010 = inputSize(top, "1", file);
    request.linearYuv = inputSize(top, "2", file);
    request.raw = inputSize(top, "3", file);
    // The output size and camera id stay unset, because pathTaken looks only at the inputs and the
    // policy.
    switch (pathTaken(request, settings.policy)) {
        case GainMapPathTaken::Ratio: break;
        case GainMapPathTaken::LinearYuv:
            return none(reason, "the linear-YUV path makes its map from one picture: no HDR rendition to compare with");
        case GainMapPathTaken::Raw:
            return none(reason, "the RAW path makes its map from sensor data: no HDR rendition to compare with");
        case GainMapPathTaken::None: return none(reason, "no gain-map path takes these inputs");
    }
    // With the ratio-on-linear policy bit the linear-YUV input stands in for the P010 one.
    const char* port = (settings.policy & kPolicyRatioOnLinear) && request.linearYuv ? "2" : "1";
    // Cannot be null: Ratio implies that port 1 is there, and port 2 is chosen only when linearYuv
    // was found. Policy 0x201 with both inputs takes the ratio path and reads port 2.
    const json& buffer = *firstInput(top, port);
    const std::string field = std::string("inputs.") + port + "[0]";
    if (JsonObjectReader(buffer, field, file).u32("format") != vualgo2::kFormatP010)
        return none(reason, "the HDR input is not a P010 buffer");

    HdrInputSignal signal;
    // -1, the default, reads as sRGB just as 3 does. Other values are checked against the enum's
    // range before the cast, so that no number without an enumerator gets through.
    if (settings.hdrTransfer == -1)
        signal.transfer = ultrahdr::ULTRAHDR_TF_SRGB;
    else if (settings.hdrTransfer >= ultrahdr::ULTRAHDR_TF_LINEAR && settings.hdrTransfer <= ultrahdr::ULTRAHDR_TF_SRGB)
        signal.transfer = static_cast<ultrahdr::ultrahdr_transfer_function>(settings.hdrTransfer);
    else
        return none(reason, "the HDR transfer " + std::to_string(settings.hdrTransfer) + " is none the plugin reads");
    signal.fullRange = settings.fullRange != 0;
    // With maxHdrNits 0 an HLG input takes 1000 nits; a setting of 600 would replace that.
    signal.whiteNits = settings.maxHdrNits != 0 ? static_cast<float>(settings.maxHdrNits) : transferWhiteNits(signal.transfer);
    // A negative maxHdrNits is non-zero and so becomes the white level. It is refused here, before
    // P010LinearReader could make a negative scale of it.
    if (!(signal.whiteNits > 0)) return none(reason, "the HDR white level is not positive");
    const JsonObjectReader reader(buffer, field, file);
    HdrInputFile found;
    // The file name is checked this late, so a bad one throws only for a result that does have an
    // HDR picture to read.
    found.path = inputPath(dir, reader);
    found.field = field;
    found.shownName = reader.field("file");
    found.geometry = readResultGeometry(reader);
    found.signal = signal;
    return found;
}

std::optional<HdrInput> readHdrInput(const std::string& dir, std::string* reason) {
    const std::optional<HdrInputFile> found = findHdrInput(dir, reason);
    // The reason was set by findHdrInput, and no pixel memory has been allocated yet.
    if (!found) return std::nullopt;
    CaptureImage image;
    image.field = found->field;
    image.geometry = found->geometry;
    allocateImage(image);
    loadImageFile(image, found->path, (fs::path(dir) / "result.json").string(), found->shownName);
    return HdrInput{std::move(image), found->signal};
}

}  // namespace pelta::host::uhdr
