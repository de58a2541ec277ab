/*
 * Turns decoded pictures into one capture for the chosen plugin. buildCapture picks a builder by
 * plugin name; the builder checks the pictures, converts them to YUV, P010 or RAW16 buffers and
 * attaches metadata. A builder starts from baseCapture, whose result replaces the whole Capture,
 * so inputs and properties have to come after it. User properties follow the builder's own so that
 * they win. The gain-map builder asks the plugin for its output format last, the idle builder
 * copies its input's geometry, and the two burst builders add no output.
 */
#include "import/PluginCaptures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include <system/camera_metadata.h>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "common/HostError.h"
#include "common/Progress.h"
#include "container/JpegExif.h"
#include "import/BurstChecks.h"
#include "import/BurstExposure.h"
#include "import/CameraChoice.h"
#include "import/MetadataEntries.h"
#include "import/PluginOutputFormat.h"
#include "import/RawBuffer.h"
#include "import/YuvConversion.h"
#include "pictures/FileKind.h"

namespace pelta::host::import {

namespace {

namespace fs = std::filesystem;

// Gain-map ports and settings.
constexpr uint32_t kSdrPort = 0, kP010Port = 1, kLinearPort = 2, kRawPort = 3;
// gainMapCapture sets the policy from the pictures it got: 1 for an SDR and an HDR picture, 2 for
// a single SDR or HDR picture, 3 for a single DNG. The other two keys are written for the ratio
// path alone.
constexpr const char* kPropertyPolicy = "persist.vendor.camera.algoengine.gainmap.policy";
constexpr const char* kPropertyHdrTransfer = "persist.vendor.camera.algoengine.gainmap.hdrtf";
constexpr const char* kPropertyFullRange = "persist.vendor.camera.algoengine.gainmap.fullrange";

std::string displayName(const std::string& path) { return fs::path(path).filename().string(); }

// Id and mode fall back to 0 when the user gave none. The RAW burst builders then overwrite both
// through applyCameraChoice, so the fallback lasts only in gain-map and idle captures.
Capture baseCapture(const std::string& library, const ImportOptions& options, uint32_t width, uint32_t height) {
    Capture capture = newCapture(library, options.cameraId.value_or(0), width, height);
    capture.createInfo.operationMode = options.operationMode.value_or(0);
    return capture;
}

void warn(const std::string& text) { std::fprintf(stderr, "pelta-host: warning: %s\n", text.c_str()); }

// The camera id and operation mode a RAW plugin's capture gets, named on the progress line.
std::string applyCameraChoice(Capture& capture, const CameraChoice& choice, const char* plugin) {
    // Replaces what baseCapture put in. The choosers were handed the user's own id and mode, so
    // those are not consulted again here. The returned text ends up in the capture's description.
    capture.createInfo.frameworkCameraId = choice.cameraId;
    capture.createInfo.operationMode = choice.operationMode;
    const std::string text = "camera id " + idText(choice.cameraId) + ", operation mode " +
                             idText(choice.operationMode) + " (" + choice.reason + ")";
    progress(std::string(plugin) + ": " + text);
    if (!choice.warning.empty()) warn(choice.warning);
    return text;
}

void addUserProperties(Capture& capture, const ImportOptions& options) {
    addProperties(capture, options.properties);
}

std::string fileList(const std::vector<InputPicture>& pictures) {
    std::string text;
    for (const InputPicture& p : pictures) text += (text.empty() ? "" : ", ") + displayName(p.path);
    return text;
}

CaptureImage sdrImage(const InputPicture& p, uint32_t format) {
    CaptureImage image = sdrToYuv420(p.sdr, format);
    setVendorText(*image.metadata, "korvan.snapshot.imageName", displayName(p.path));
    return image;
}

// A JPEG photo's EXIF rides with its SDR input into ultrahdr.jpg (see container/JpegExif.h).
void attachPhotoExif(CaptureImage& image, const std::string& path) {
    // For a PNG the image is left as it was. The kind is sniffed from the file again because
    // InputPicture does not keep it. An EXIF warning is printed and the import goes on.
    if (sniffFileKind(path) != FileKind::Jpeg) return;
    uhdr::PhotoExif exif = uhdr::readJpegExif(path);
    if (!exif.warning.empty()) std::fprintf(stderr, "pelta-host: warning: %s: %s\n", path.c_str(), exif.warning.c_str());
    image.exif = std::move(exif.tiff);
}

// Sorts the pictures by kind and lets the counts choose the path, so the SDR and HDR files may
// come in either order. The three vectors point into pictures, which must not be resized while
// they are in use.
ImportedCapture gainMapCapture(const ImportOptions& options, std::vector<InputPicture>& pictures) {
    std::vector<const InputPicture*> sdr, hdr, raw;
    for (const InputPicture& p : pictures)
        (p.kind == PictureKind::Sdr ? sdr : p.kind == PictureKind::Hdr ? hdr : raw).push_back(&p);
    // Two pictures pass only as one SDR plus one HDR. Two JPEGs, or a JPEG with a DNG, leave ratio
    // false with a size of 2 and are refused; the hint about HDR inputs is added only when all of
    // them were SDR.
    const bool ratio = sdr.size() == 1 && hdr.size() == 1 && raw.empty();
    if (!ratio && pictures.size() != 1)
        throw HostError(pictures.back().path, "", "the gain-map plugin takes one SDR and one HDR picture (ratio path) "
                                                  "or one picture or DNG alone; got " + fileList(pictures) +
                                                  (hdr.empty() && raw.empty() ? std::string(", all SDR (8-bit); ") +
                                                                                    kWhatAnHdrInputIs
                                                                              : std::string()));
    const InputPicture& first = pictures.front();
    ImportedCapture out;
    Capture& c = out.capture;
    std::string path;
    if (ratio) {
        const RgbImage& s = sdr.front()->sdr;
        const RgbImage& h = hdr.front()->hdr.image;
        if (s.width != h.width || s.height != h.height)
            throw HostError(hdr.front()->path, "", std::to_string(h.width) + "x" + std::to_string(h.height) +
                                                       ", but the SDR picture " + displayName(sdr.front()->path) +
                                                       " is " + std::to_string(s.width) + "x" +
                                                       std::to_string(s.height) + "; the renditions must be one size");
        // The ratio path reads every SDR chroma pair as U then V, whatever the buffer's format
        // says; its linear-YUV path reads luma only, or the pairs in the format's order.
        if (options.sdrFormat == vualgo2::kFormatNv21)
            throw HostError("", "--sdr-format", "nv21: the gain-map plugin's ratio path (an SDR and an HDR picture) "
                                                "reads the SDR chroma as U first, so its map would be wrong; use "
                                                "yuv420");
        c = baseCapture("com.korvan.plugin.gainmap", options, s.width, s.height);
        addInput(c, kSdrPort, sdrImage(*sdr.front(), options.sdrFormat));
        // addInput has already moved the image into the capture, so the EXIF goes to the stored
        // one, the only image on this port.
        attachPhotoExif(c.inputs[kSdrPort].front(), sdr.front()->path);
        addInput(c, kP010Port, hdrToP010(h));
        // PQ is written as 2 and anything else as 1, so this relies on settlePicture having turned
        // away a file whose transfer stayed Unknown.
        const HdrTransfer transfer = hdr.front()->hdr.transfer;
        addProperty(c, kPropertyPolicy, "1");
        addProperty(c, kPropertyHdrTransfer, transfer == HdrTransfer::Pq ? "2" : "1");
        addProperty(c, kPropertyFullRange, "0");  // the P010 written is narrow range
        path = std::string("ratio path, SDR ") + displayName(sdr.front()->path) + ", HDR " +
               displayName(hdr.front()->path) + " (" + transferName(transfer) + ")";
    } else if (first.kind == PictureKind::Sdr) {
        // A lone SDR or HDR picture goes to the same port with the same policy; the buffers differ
        // in format, the --sdr-format one here and P010 in the next branch.
        c = baseCapture("com.korvan.plugin.gainmap", options, first.sdr.width, first.sdr.height);
        addInput(c, kLinearPort, sdrImage(first, options.sdrFormat));
        addProperty(c, kPropertyPolicy, "2");
        path = "linear-YUV path, 8-bit " + displayName(first.path);
    } else if (first.kind == PictureKind::Hdr) {
        c = baseCapture("com.korvan.plugin.gainmap", options, first.hdr.image.width, first.hdr.image.height);
        addInput(c, kLinearPort, hdrToP010(first.hdr.image));
        addProperty(c, kPropertyPolicy, "2");
        path = "linear-YUV path, P010 " + displayName(first.path);
    } else {
        c = baseCapture("com.korvan.plugin.gainmap", options, first.raw.width, first.raw.height);
        addInput(c, kRawPort, rawToRaw16(first.raw, displayName(first.path)));
        addProperty(c, kPropertyPolicy, "3");
        path = "RAW path, " + displayName(first.path);
    }
    // Placed after the path's own properties and before the plugin is asked, so a user's policy
    // replaces the one set above and is in the capture that askOutputFormat receives. It does not
    // move the pictures to another port.
    addUserProperties(c, options);
    c.askEnabled = true;
    c.enableMetadata = std::make_shared<VuMetadata>();
    setVendorEntry<uint8_t>(*c.enableMetadata, "com.korvan.ultraHDR.enabled", {1});
    c.form = RequestForm::Buffers;

    // The output is whatever the plugin asks for, as the engine would allocate it.
    const vualgo2::VuaFrameInfo asked = askOutputFormat(c);
    if (asked.format == 0 || asked.width == 0 || asked.height == 0)
        throw HostError(c.library, "", "customizeOutBufferFormats left output port 0 without a format");
    // The stride is the width in bytes without padding: at 2 bytes a sample, a 4032-wide output
    // gets 8064. The format and size are the plugin's answer, so checkGeometry must accept them
    // before makeImage builds an image from them.
    ImageGeometry g{asked.format, asked.width, asked.height, 0, asked.height};
    g.stride = asked.width * bytesPerSample(asked.format);
    if (auto problem = checkGeometry(g))
        throw HostError(c.library, "", "customizeOutBufferFormats asked for an output whose " + problem->field +
                                           " is wrong: " + problem->message);
    CaptureImage map = makeImage(g.format, g.width, g.height, g.stride);
    map.field = "request.outputs.0[0]";
    c.outputs[0].push_back(std::move(map));
    out.description = "gain map: " + path + "; output " + formatName(g.format) + " " + std::to_string(g.width) + "x" +
                      std::to_string(g.height) + " as the plugin asked";
    return out;
}

// The order of the three passes matters. Kinds come first because the raw member of an SDR or HDR
// picture was never filled, so its size would mean nothing. Clipping warnings come last, so none
// is printed for a burst refused here. At least one picture is required, which buildCapture
// ensures.
void requireRawBurst(const std::vector<InputPicture>& pictures, const char* plugin) {
    for (const InputPicture& p : pictures)
        if (p.kind != PictureKind::Raw)
            throw HostError(p.path, "", std::string("an ") + pictureKindName(p.kind) + " picture; the " + plugin +
                                            " plugin takes DNG files");
    const RawFrame& first = pictures.front().raw;
    for (const InputPicture& p : pictures)
        if (p.raw.width != first.width || p.raw.height != first.height)
            throw HostError(p.path, "", std::to_string(p.raw.width) + "x" + std::to_string(p.raw.height) +
                                            ", but the burst's first frame is " + std::to_string(first.width) + "x" +
                                            std::to_string(first.height) + "; a burst is one size");
    for (const InputPicture& p : pictures)
        if (auto warning = clippedFrameWarning(p.raw, displayName(p.path))) warn(*warning);
}

// Puts the frames on port 0 in the order given. evs runs parallel to pictures, so evs[i] becomes
// frame i's exposure compensation. Each frame also carries the size of the burst: an import of
// three frames writes 3 on all three.
ImportedCapture anchorCapture(const ImportOptions& options, const std::vector<InputPicture>& pictures) {
    requireRawBurst(pictures, "RAW HDR anchor");
    std::vector<RawFrame> frames;
    for (const InputPicture& p : pictures) frames.push_back(p.raw);
    const std::vector<int> evs = burstEvs(frames);
    ImportedCapture out;
    Capture& c = out.capture;
    c = baseCapture("com.korvan.plugin.rawhdranchor", options, frames.front().width, frames.front().height);
    // The first frame's levels choose the camera for the whole burst. This has to follow
    // baseCapture, which would otherwise overwrite the chosen id and mode.
    const std::string camera = applyCameraChoice(
        c, chooseAnchorCamera(rawLevelsOf(frames.front()), options.cameraId, options.operationMode), "rawhdr-anchor");
    c.form = RequestForm::Frames;
    c.frameNumber = 1;
    std::string evText;
    for (size_t i = 0; i < pictures.size(); ++i) {
        CaptureImage image = rawToRaw16(pictures[i].raw, displayName(pictures[i].path));
        setVendorEntry<int32_t>(*image.metadata, "korvan.multiframe.inputNum", {static_cast<int32_t>(pictures.size())});
        setEntry<int32_t>(*image.metadata, ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION, {evs[i]});
        addInput(c, 0, std::move(image));
        evText += (evText.empty() ? "" : ", ") + std::to_string(evs[i]);
    }
    addUserProperties(c, options);
    c.askEnabled = true;
    c.enableMetadata = std::make_shared<VuMetadata>();
    setVendorEntry<uint8_t>(*c.enableMetadata, "korvan.hdr.anchor.enabled", {1});
    out.description = "RAW HDR anchor: " + std::to_string(pictures.size()) + " frame(s) " + fileList(pictures) +
                      ", EV " + evText + "; " + camera;
    return out;
}

// Puts the frames on port 0 in the order given, each with its exposure time. With flickerHz at 0
// no frame gets flicker entries; otherwise every frame gets them, and the motion part tells banded
// frames from the rest.
ImportedCapture deflickerCapture(const ImportOptions& options, const std::vector<InputPicture>& pictures) {
    requireRawBurst(pictures, "deflicker");
    ImportedCapture out;
    Capture& c = out.capture;
    const RawFrame& first = pictures.front().raw;
    c = baseCapture("com.korvan.plugin.vudeflicker", options, first.width, first.height);
    const std::string camera = applyCameraChoice(
        c, chooseDeflickerCamera(rawLevelsOf(first), options.cameraId, options.operationMode), "deflicker");
    c.form = RequestForm::Frames;
    c.frameNumber = 1;
    std::string banded;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const RawFrame& frame = pictures[i].raw;
        CaptureImage image = rawToRaw16(frame, displayName(pictures[i].path));
        // The plugin reads each frame's exposure from its physical camera's metadata.
        image.physicalMetadata = std::make_shared<VuMetadata>();
        setEntry<int64_t>(*image.physicalMetadata, ANDROID_SENSOR_EXPOSURE_TIME, {frame.exposureNs});
        if (options.flickerHz != 0) {
            // Light flickering at flickerHz bands a frame exposed for less than one flicker
            // period; a longer exposure integrates over whole periods and averages it out.
            const int64_t periodNs = 1000000000LL / options.flickerHz;
            // Strictly shorter than one period: at 100 Hz the period is 10,000,000 ns, so 5 ms is
            // banded and 10 ms is not. At 120 Hz the integer division gives 8,333,333. An exposure
            // of 0 counts as not banded.
            const bool isBanded = frame.exposureNs > 0 && frame.exposureNs < periodNs;
            recordFlicker(image, options.flickerHz, options.flickerAmplitude, isBanded);
            if (isBanded) banded += (banded.empty() ? "" : ", ") + std::to_string(i);
        }
        addInput(c, 0, std::move(image));
    }
    addUserProperties(c, options);
    out.description = "deflicker: " + std::to_string(pictures.size()) + " frame(s) " + fileList(pictures) + "; " +
                      camera +
                      (options.flickerHz == 0 ? ", no flicker recorded (the plugin passes the burst through)"
                                              : ", " + std::to_string(options.flickerHz) + " Hz flicker, banded frames: " +
                                                    (banded.empty() ? std::string("none") : banded));
    return out;
}

// buildCapture has refused an empty list, so a size other than 1 means there is a second picture,
// and pictures[1] can be named in the error.
ImportedCapture idleCapture(const ImportOptions& options, const std::vector<InputPicture>& pictures) {
    if (pictures.size() != 1)
        throw HostError(pictures[1].path, "", "the idle plugin takes one picture; got " + fileList(pictures));
    const InputPicture& p = pictures.front();
    CaptureImage input = p.kind == PictureKind::Sdr   ? sdrImage(p, options.sdrFormat)
                         : p.kind == PictureKind::Hdr ? hdrToP010(p.hdr.image)
                                                      : rawToRaw16(p.raw, displayName(p.path));
    ImportedCapture out;
    Capture& c = out.capture;
    c = baseCapture("com.korvan.plugin.idle", options, input.geometry.width, input.geometry.height);
    c.form = RequestForm::Buffers;
    // A pass-through node: its output is a buffer like its input.
    CaptureImage output = makeImage(input.geometry.format, input.geometry.width, input.geometry.height,
                                    input.geometry.stride);
    output.field = "request.outputs.0[0]";
    // Taken before the next line moves input into the capture; the output above is built from its
    // geometry ahead of the move too.
    const std::string format = formatName(input.geometry.format);
    addInput(c, 0, std::move(input));
    c.outputs[0].push_back(std::move(output));
    addUserProperties(c, options);
    c.askEnabled = true;
    c.enableMetadata = std::make_shared<VuMetadata>();
    setVendorEntry<int32_t>(*c.enableMetadata, "com.korvan.pelta2.preAnchorProc", {1});
    setVendorEntry<uint8_t>(*c.enableMetadata, "korvan.mfnr.enabled", {1});
    out.description = "idle: " + displayName(p.path) + " as " + format;
    return out;
}

}  // namespace

Capture newCapture(const std::string& library, uint32_t cameraId, uint32_t width, uint32_t height) {
    Capture capture;
    capture.name = "import";
    capture.library = library;
    capture.createInfo.frameworkCameraId = cameraId;
    capture.createInfo.initSize = {width, height};
    capture.createInfo.instanceName = "import";
    return capture;
}

// A key already present has its value replaced where it stands, a new one goes to the end. Adding
// policy 1 and then policy 3 leaves one entry with 3, which is how --property overrides a
// builder's value.
void addProperty(Capture& capture, const std::string& key, const std::string& value) {
    for (auto& [k, v] : capture.properties)
        if (k == key) {
            v = value;
            return;
        }
    capture.properties.emplace_back(key, value);
}

void addProperties(Capture& capture, const std::vector<std::pair<std::string, std::string>>& properties) {
    for (const auto& [key, value] : properties) addProperty(capture, key, value);
}

// The index in the field name is the port's image count before the push: the first image on port 0
// is request.inputs.0[0], the next request.inputs.0[1].
void addInput(Capture& capture, uint32_t port, CaptureImage image) {
    image.field = "request.inputs." + std::to_string(port) + "[" + std::to_string(capture.inputs[port].size()) + "]";
    capture.inputs[port].push_back(std::move(image));
}

void recordFlicker(CaptureImage& frame, uint32_t hz, uint32_t amplitude, bool banded) {
    constexpr int32_t kMotionCaptureType = 0x10002;  // capture type 2 with the capture flag
    constexpr int32_t kBandedMotion = 24;            // motion strength above the plugin's 10
    const int32_t motion = banded ? kBandedMotion : 0;
    // The motion strength goes in from bit 8 up, where the base constant has zeros: a banded frame
    // gets 0x10002 | (24 << 8) = 0x11802, any other plain 0x10002.
    setVendorEntry<int32_t>(*frame.metadata, "korvan.ai.vusd.motionCaptureType", {kMotionCaptureType | (motion << 8)});
    // The rate fills the upper 32 bits and the amplitude the lower: 100 Hz with amplitude 1000
    // gives 0x64000003E8. hz is widened first because shifting a 32-bit value by 32 is undefined.
    const int64_t flicker = int64_t{amplitude} | (int64_t{hz} << 32);
    setVendorEntry<int64_t>(*frame.metadata, "korvan.ais.flicker.info", {flicker});
}

// Keep this list in step with the comparisons in buildCapture; a name with no branch there ends in
// the unknown plugin error.
const std::vector<std::string>& importPluginNames() {
    static const std::vector<std::string> names = {"gainmap", "deflicker", "rawhdr-anchor", "idle"};
    return names;
}

ImportedCapture buildCapture(const ImportOptions& options, std::vector<InputPicture> pictures) {
    // Has to stay ahead of the dispatch, since the builders use the first picture without testing
    // for an empty list.
    if (pictures.empty()) throw HostError("", "", "no files to import");
    if (options.plugin == "gainmap") return gainMapCapture(options, pictures);
    if (options.plugin == "deflicker") return deflickerCapture(options, pictures);
    if (options.plugin == "rawhdr-anchor") return anchorCapture(options, pictures);
    if (options.plugin == "idle") return idleCapture(options, pictures);
    throw HostError("", "--plugin", "unknown plugin \"" + options.plugin + "\"");
}

}  // namespace pelta::host::import
