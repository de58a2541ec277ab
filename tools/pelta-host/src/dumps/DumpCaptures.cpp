/*
 * Rebuilds replayable captures from the image files a camera plugin dumped into a folder. A caller
 * first asks for the groups: the folder is walked, file names are parsed, and the dumps of the
 * chosen plugin are split into one group per request. Each group then goes back in with the same
 * options, and a builder for that plugin loads the images, derives what the names leave open and
 * returns the capture with a description of what was assumed. The builders lean on checks made
 * while grouping, such as a gain-map group holding at least one input, so groups should come from
 * the grouping step. Problems are thrown as HostError naming the file, folder or option concerned.
 */
#include "dumps/DumpCaptures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <tuple>

#include <system/camera_metadata.h>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "dumps/DumpImage.h"
#include "import/MetadataEntries.h"

namespace pelta::host::dumps {

namespace {

namespace fs = std::filesystem;

constexpr const char* kGainMapLibrary = "com.korvan.plugin.gainmap";
constexpr const char* kDeflickerLibrary = "com.korvan.plugin.vudeflicker";
constexpr const char* kIdleLibrary = "com.korvan.plugin.idle";
// Holds the path number in the low bits, with 0x100 added when side results were dumped too;
// gainMapCapture writes it as hex text.
constexpr const char* kPropertyPolicy = "persist.vendor.camera.algoengine.gainmap.policy";
constexpr const char* kPropertyHdrTransfer = "persist.vendor.camera.algoengine.gainmap.hdrtf";
constexpr const char* kUnnamedImage = "unnamed";

using import::addInput;
using import::addProperty;
using import::setEntry;
using import::setVendorEntry;
using import::setVendorText;

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// Maps the option text to the source that parsed dump names carry. The names accepted here have to
// match dumpPluginNames, and any other text throws.
DumpSource sourceFor(const std::string& plugin) {
    if (plugin == "gainmap") return DumpSource::GainMap;
    if (plugin == "deflicker") return DumpSource::Deflicker;
    if (plugin == "idle") return DumpSource::Idle;
    throw HostError("", "--plugin", "unknown plugin \"" + plugin + "\"");
}

// Every dump of the plugin below `dir`, in path order.
std::vector<DumpFile> scanDumps(const std::string& dir, DumpSource source) {
    std::error_code ec;
    // is_directory is also false for a path that does not exist, so a missing folder gets this
    // same message.
    if (!fs::is_directory(dir, ec)) throw HostError(dir, "", "is not a folder");
    std::vector<DumpFile> found;
    // A failed step sets ec and ends the loop, and the check after the loop turns that into an
    // error, so a half-read folder is not mistaken for a complete one.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        // A separate error code keeps a single entry that cannot be examined from ending the whole
        // walk; that entry is just skipped.
        if (!it->is_regular_file(fileEc)) continue;
        auto name = parseDumpName(it->path().filename().string());
        // Names that do not parse and dumps of other plugins are passed over, so the dumps of
        // several plugins can share a folder.
        if (name && name->source == source) found.push_back({it->path().string(), *name});
    }
    if (ec) throw HostError(dir, "", "could not be read: " + ec.message());
    // Directory iteration has no defined order. Sorting makes the order of the groups, and which
    // of two duplicates is called the first, the same on every run.
    std::sort(found.begin(), found.end(), [](const DumpFile& a, const DumpFile& b) { return a.path < b.path; });
    return found;
}

std::string sizeText(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// Puts all the files into one group after checking that each input stem occurs once and that there
// is at least one input. Files with a negative port are not inputs; they stay in the group because
// gainMapCapture reads from them whether side results were dumped. The map points into `files`, so
// it must not be used once the vector has been moved into the result.
std::vector<DumpGroup> gainMapGroups(std::vector<DumpFile> files, const std::string& dir) {
    // The names carry no shot: a folder holds the dumps of the last request of each input size.
    std::map<std::string, const DumpFile*> inputs;
    for (const DumpFile& f : files) {
        if (f.name.port < 0) continue;
        const auto [it, added] = inputs.emplace(f.name.stem, &f);
        if (!added)
            throw HostError(f.path, "", "a second " + f.name.stem + " dump (the first is " + it->second->path +
                                            "); keep the dumps of one request in the folder");
    }
    if (inputs.empty())
        throw HostError(dir, "", "holds no input dump of the gain-map plugin (gainmap_in_yuv420_<w>x<h>, "
                                 "gainmap_in_p010_..., gainmap_in_LinearYuv_..., gainmap_in_raw_...)");
    return {{"gainmap", std::move(files)}};
}

std::vector<DumpGroup> deflickerGroups(const std::vector<DumpFile>& files, const std::string& dir) {
    // The run number leads the key and is compared as a number, so run 2 comes before run 10,
    // which a sort by text would reverse. Image name and camera keep apart bursts that share a run
    // number.
    std::map<std::tuple<uint32_t, std::string, std::string>, DumpGroup> runs;
    for (const DumpFile& f : files) {
        DumpGroup& group = runs[{f.name.run, f.name.imageName, f.name.cameraCode}];
        // Run 12 with image "a" and camera code "w" is named "12_a_w", or "12_w" without an image
        // name. Each file of a run sets the same text again.
        group.name = std::to_string(f.name.run) + (f.name.imageName.empty() ? "" : "_" + f.name.imageName) + "_" +
                     f.name.cameraCode;
        group.files.push_back(f);
    }
    if (runs.empty())
        throw HostError(dir, "", "holds no dump of the deflicker plugin "
                                 "(<run>_<image>_<camera>_DeFlk_<input|output>_<w>x<h>_<frame>.<RGGB|BGGR>)");
    std::vector<DumpGroup> groups;
    for (auto& [key, group] : runs) groups.push_back(std::move(group));
    return groups;
}

std::vector<DumpGroup> idleGroups(const std::vector<DumpFile>& files, const std::string& dir) {
    if (files.empty())
        throw HostError(dir, "", "holds no dump of the idle plugin (IdlePlugin_input_<w>x<h>_roleId_<role>)");
    std::vector<DumpGroup> groups;
    for (const DumpFile& f : files) {
        const std::string name = fileName(f.path);
        // Cuts the fixed prefix, so IdlePlugin_input_640x480_roleId_2 gives the group name
        // "640x480_roleId_2". Each dump is a request of its own.
        groups.push_back({name.substr(std::strlen("IdlePlugin_input_")), {f}});
    }
    return groups;
}

std::string indexList(const std::vector<uint32_t>& indices) {
    std::string text;
    for (uint32_t i : indices) text += (text.empty() ? "" : ", ") + std::to_string(i);
    return text.empty() ? "none" : text;
}

// The shot's name as the JPEG dumps carry it (<name>_sdr.jpg), when exactly one is there.
std::string gainMapImageName(const std::string& dir) {
    // A file "a_sdr.jpg" yields "a"; a file called just "_sdr.jpg" does not count, as it would
    // give an empty name. With two or more matches there is no telling which belongs to the dumps,
    // so the result is empty, as it is with none. A read error only ends the search, because the
    // name is optional.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr size_t kSuffix = 8;  // "_sdr.jpg"
        if (name.size() > kSuffix && name.compare(name.size() - kSuffix, kSuffix, "_sdr.jpg") == 0)
            names.push_back(name.substr(0, name.size() - kSuffix));
    }
    return names.size() == 1 ? names.front() : std::string();
}

// Starts a fresh enableMetadata holding one vendor entry, whose type follows T; callers therefore
// spell out uint8_t{1} or int32_t{1}. Entries added earlier would be lost, so further ones must be
// set after this call, as idleCapture does.
template <class T>
void enableWith(Capture& capture, const char* tag, T value) {
    capture.askEnabled = true;
    capture.enableMetadata = std::make_shared<VuMetadata>();
    setVendorEntry<T>(*capture.enableMetadata, tag, {value});
}

import::ImportedCapture gainMapCapture(const DumpImportOptions& options, const DumpGroup& group) {
    import::ImportedCapture out;
    Capture& c = out.capture;
    std::map<int, CaptureImage> inputs;
    bool sideResults = false;
    std::string files;
    // Sorts the group into inputs, keyed by port, and other dumps, which are not loaded. Of the
    // latter, a plain gainmap_out is the normal result, while any other stem shows that side
    // results were written.
    for (const DumpFile& f : group.files) {
        if (f.name.port < 0) {
            sideResults = sideResults || f.name.stem != "gainmap_out";
            continue;
        }
        // A format of 0 leaves the choice to the dump's name or, failing that, to what fits the
        // file size. Only port 0 is loaded with the SDR format from the options.
        CaptureImage image = loadDumpImage(f.path, f.name, f.name.port == 0 ? options.sdrFormat : 0);
        // The 8-bit 4:2:0 formats share one layout; the dump cannot tell U first from V first.
        if (image.geometry.format == vualgo2::kFormatYuv420) image.geometry.format = options.sdrFormat;
        files += (files.empty() ? "" : ", ") + fileName(f.path) + " (" + formatName(image.geometry.format) +
                 ", stride " + std::to_string(image.geometry.stride) + ")";
        inputs.emplace(f.name.port, std::move(image));
    }
    // There is at least one input, since gainMapGroups refuses a folder without any. The map is
    // ordered by port, so the lowest port present gives the capture its size.
    const CaptureImage& first = inputs.begin()->second;
    // This assignment replaces the whole capture, so properties, inputs and enable data have to be
    // added after it.
    c = import::newCapture(kGainMapLibrary, options.cameraId.value_or(0), first.geometry.width, first.geometry.height);
    const std::string imageName = gainMapImageName(options.dir);
    // The name goes on the port 0 image only, and must be set before the loop below moves the
    // images out of the map.
    if (!imageName.empty() && inputs.count(0) != 0)
        setVendorText(*inputs.at(0).metadata, "korvan.snapshot.imageName", imageName);

    // The path the dumped inputs make, as the plugin's policy names it; with side results
    // dumped the other paths ran as well.
    const bool sdr = inputs.count(0) != 0, p010 = inputs.count(1) != 0, linear = inputs.count(2) != 0,
               raw = inputs.count(3) != 0;
    // The order decides when several inputs are present: linear YUV wins over SDR with P010, which
    // wins over RAW. Ports 0, 1 and 3 give 1; port 0 or port 1 alone gives 0, and then no policy
    // property is written.
    int path = linear ? 2 : (sdr && p010) ? 1 : raw ? 3 : 0;
    std::string pathText = path == 1 ? "ratio path" : path == 2 ? "linear-YUV path" : path == 3 ? "RAW path" : "";
    if (path != 0) {
        // Path 1 with side results gives 0x101, written as "0x101"; without them it is "0x1".
        const int policy = path | (sideResults ? 0x100 : 0);
        char text[16];
        std::snprintf(text, sizeof(text), "0x%x", policy);
        addProperty(c, kPropertyPolicy, text);
        if (sideResults) pathText += " and the others beside it";
    } else {
        pathText = "the plugin's default path";
    }
    // PQ is written as "2" and any other given transfer as "1". Without the option no property is
    // added, and the description mentions the default where it matters.
    if (options.transfer)
        addProperty(c, kPropertyHdrTransfer, *options.transfer == import::HdrTransfer::Pq ? "2" : "1");
    for (auto& [port, image] : inputs) addInput(c, static_cast<uint32_t>(port), std::move(image));
    import::addProperties(c, options.properties);
    enableWith(c, "com.korvan.ultraHDR.enabled", uint8_t{1});
    c.form = RequestForm::Buffers;  // no outputs: the run asks the plugin for its map size
    // What a dump cannot carry is said, so that a replay that differs from the phone is explained.
    std::string unknown;
    if (p010 || linear)
        unknown += options.transfer ? "" : "; the HDR input's transfer and range are the plugin's defaults (--transfer, "
                                           "--property ...gainmap.fullrange=)";
    if (raw) unknown += "; the RAW input has no metadata (black level, colour filter order, gains: the plugin's defaults)";
    out.description = "gain map from dumps: " + files + "; " + pathText +
                      (imageName.empty() ? "" : "; image name " + imageName) +
                      "; the map is sized by the plugin when the capture runs" + unknown;
    return out;
}

import::ImportedCapture deflickerCapture(const DumpImportOptions& options, const DumpGroup& group) {
    // Input and output dumps are indexed separately by frame number, so a frame may have one of
    // each but not two of the same stage. The pointers refer to group.files, which outlives both
    // maps.
    std::map<uint32_t, const DumpFile*> before, after;
    for (const DumpFile& f : group.files) {
        const auto [it, added] = (f.name.inputStage ? before : after).emplace(f.name.frame, &f);
        if (!added)
            throw HostError(f.path, "", "a second dump of frame " + std::to_string(f.name.frame) + " of run " +
                                            group.name + " (the first is " + it->second->path +
                                            "); keep one copy of a run's dumps in the folder");
    }
    if (before.empty())
        throw HostError(group.files.front().path, "", "only output dumps of run " + group.name +
                                                          " (taken after the frames were corrected); the capture "
                                                          "is made of the input dumps");
    // The highest input frame number sets the burst length, and the loop then demands each frame
    // below it. Inputs 0, 1 and 3 make a burst of 4, and frame 2 is reported missing.
    const uint32_t frames = before.rbegin()->first + 1;
    for (uint32_t i = 0; i < frames; ++i)
        if (before.count(i) == 0)
            throw HostError(before.begin()->second->path, "", "the input dump of frame " + std::to_string(i) +
                                                                  " of run " + group.name + " is missing");
    // An empty list means that no exposure times were given; otherwise there must be exactly one
    // per frame, as the list is indexed by frame below.
    if (!options.exposureMs.empty() && options.exposureMs.size() != frames)
        throw HostError("", "--exposure-ms", std::to_string(options.exposureMs.size()) +
                                                 " exposure times for a burst of " + std::to_string(frames) +
                                                 " frames (run " + group.name + ")");
    // Frame 0 exists here because the gap check above has passed. It stands for the burst in size,
    // image name, camera code and filter order.
    const DumpName& firstName = before.at(0)->name;
    std::vector<CaptureImage> images;
    for (uint32_t i = 0; i < frames; ++i) {
        const DumpFile& f = *before.at(i);
        if (f.name.width != firstName.width || f.name.height != firstName.height)
            throw HostError(f.path, "", sizeText(f.name.width, f.name.height) + ", but frame 0 is " +
                                            sizeText(firstName.width, firstName.height) + "; a burst is one size");
        // Images are appended in frame order, so images[i] is frame i in the steps that follow.
        images.push_back(loadDumpImage(f.path, f.name));
    }

    // Which frames the phone corrected: named, or seen as the frames its output dumps changed.
    std::vector<uint32_t> banded;
    std::string bandedFrom;
    // A given list is used even when it is empty, which means that no frame was banded, and no
    // output dumps are needed then. Without a list, every frame must have an output dump to
    // compare.
    if (options.banded) {
        for (uint32_t i : *options.banded)
            if (i >= frames)
                throw HostError("", "--banded", "frame " + std::to_string(i) + " of a burst of " +
                                                    std::to_string(frames) + " frames (run " + group.name + ")");
        banded = *options.banded;
        bandedFrom = "as given";
    } else {
        if (after.empty())
            throw HostError(before.begin()->second->path, "",
                            "run " + group.name + " has no output dumps to tell which frames were corrected; name "
                                                  "the banded frames with --banded");
        for (uint32_t i = 0; i < frames; ++i) {
            if (after.count(i) == 0)
                throw HostError(before.at(i)->path, "", "frame " + std::to_string(i) + " of run " + group.name +
                                                            " has no output dump; name the banded frames with --banded");
            const CaptureImage corrected = loadDumpImage(after.at(i)->path, after.at(i)->name);
            const ImageGeometry& a = corrected.geometry;
            const ImageGeometry& b = images[i].geometry;
            // The plugin corrects in place: a frame's two dumps are one buffer, before and after.
            if (a.width != b.width || a.height != b.height || a.stride != b.stride || a.scanline != b.scanline)
                throw HostError(after.at(i)->path, "", "is " + sizeText(a.width, a.height) + " at stride " +
                                                           std::to_string(a.stride) + ", but its input dump " +
                                                           before.at(i)->path + " is " + sizeText(b.width, b.height) +
                                                           " at stride " + std::to_string(b.stride));
            // The layouts were found equal just above, so equal offsets hold the same pixel in
            // both buffers. One differing byte is enough to count the frame as corrected.
            if (std::memcmp(corrected.memory.data(), images[i].memory.data(), imageBytes(b)) != 0) banded.push_back(i);
        }
        bandedFrom = "the frames the output dumps changed";
    }
    // A list from the options may be unordered or repeat a frame: 2, 0, 2 becomes 0, 2, which is
    // how the description shows it. The list found by comparison is already in this form.
    std::sort(banded.begin(), banded.end());
    banded.erase(std::unique(banded.begin(), banded.end()), banded.end());

    import::ImportedCapture out;
    Capture& c = out.capture;
    // The option comes first, then the id that belongs to the camera code in the dump name, and 1
    // when the code maps to none.
    const uint32_t cameraId = options.cameraId.value_or(cameraIdForCode(firstName.cameraCode).value_or(1));
    c = import::newCapture(kDeflickerLibrary, cameraId, firstName.width, firstName.height);
    c.form = RequestForm::Frames;
    c.frameNumber = 1;
    // All frames go to port 0 in frame order. Each image's metadata must be complete before
    // addInput, which takes the image by move.
    for (uint32_t i = 0; i < frames; ++i) {
        CaptureImage& image = images[i];
        // The plugin names a burst without an image name "unnamed": such a burst had none.
        if (!firstName.imageName.empty() && firstName.imageName != kUnnamedImage)
            setVendorText(*image.metadata, "korvan.snapshot.imageName", firstName.imageName);
        const bool isBanded = std::find(banded.begin(), banded.end(), i) != banded.end();
        import::recordFlicker(image, options.flickerHz, options.flickerAmplitude, isBanded);
        if (!options.exposureMs.empty()) {
            image.physicalMetadata = std::make_shared<VuMetadata>();
            // Android's exposure time is in whole nanoseconds: 10 ms becomes 10000000. Rounding
            // matters because a floating-point product can land just below the whole number and
            // would lose a nanosecond if cut off.
            setEntry<int64_t>(*image.physicalMetadata, ANDROID_SENSOR_EXPOSURE_TIME,
                              {std::llround(options.exposureMs[i] * 1e6)});
        }
        addInput(c, 0, std::move(image));
    }
    import::addProperties(c, options.properties);
    out.description = "deflicker from dumps: run " + group.name + ", " + std::to_string(frames) + " frame(s) " +
                      sizeText(firstName.width, firstName.height) + ", camera id " + std::to_string(cameraId) + ", " +
                      std::to_string(options.flickerHz) + " Hz flicker, banded frames: " + indexList(banded) + " (" +
                      bandedFrom + "), colour filter order " + (firstName.arrangement == 3 ? "BGGR" : "RGGB") +
                      " from the file extension" + (options.exposureMs.empty() ? ", exposure times not recorded (--exposure-ms)" : "");
    return out;
}

import::ImportedCapture idleCapture(const DumpImportOptions& options, const DumpGroup& group) {
    // idleGroups puts exactly one file in each group.
    const DumpFile& f = group.files.front();
    CaptureImage input = loadDumpImage(f.path, f.name, options.format);
    // The size of the file cannot tell the 8-bit 4:2:0 orders apart, so the option settles it, as
    // for the gain map.
    if (input.geometry.format == vualgo2::kFormatYuv420) input.geometry.format = options.sdrFormat;
    import::ImportedCapture out;
    Capture& c = out.capture;
    // A copy, because the input is moved into the capture before the description reads these
    // values.
    const ImageGeometry g = input.geometry;
    c = import::newCapture(kIdleLibrary, options.cameraId.value_or(0), g.width, g.height);
    c.createInfo.roleId = f.name.roleId;
    c.form = RequestForm::Buffers;
    // A pass-through node: its output is a buffer like its input.
    CaptureImage output = makeImage(g.format, g.width, g.height, g.stride);
    // makeImage receives the stride but no scanline. Both this and the reset size must be in place
    // before allocateImage, or the output could differ in size from an input with padded rows: an
    // input of 1080 rows padded to 1088 needs an output with 1088 as well.
    output.geometry.scanline = g.scanline;
    output.bufferSize = 0;  // the planes' size at that scanline
    allocateImage(output);
    output.field = "request.outputs.0[0]";
    addInput(c, 0, std::move(input));
    c.outputs[0].push_back(std::move(output));
    import::addProperties(c, options.properties);
    enableWith(c, "com.korvan.pelta2.preAnchorProc", int32_t{1});
    // Added to the metadata that enableWith has just created, so the two lines cannot change
    // places.
    setVendorEntry<uint8_t>(*c.enableMetadata, "korvan.mfnr.enabled", {1});
    out.description = "idle from dumps: " + fileName(f.path) + " as " + formatName(g.format) + ", stride " +
                      std::to_string(g.stride) + ", scanline " + std::to_string(g.scanline) + ", roleId " +
                      std::to_string(f.name.roleId);
    return out;
}

}  // namespace

// Built once on first use, so the returned reference stays valid for later callers.
const std::vector<std::string>& dumpPluginNames() {
    static const std::vector<std::string> names = {"gainmap", "deflicker", "idle"};
    return names;
}

// The plugin name is checked before the folder is touched, so a wrong name is reported even if the
// folder is wrong too. The gain map takes the file list by move, as it keeps it whole; the other
// two copy files into their groups.
std::vector<DumpGroup> findDumpGroups(const DumpImportOptions& options) {
    const DumpSource source = sourceFor(options.plugin);
    std::vector<DumpFile> files = scanDumps(options.dir, source);
    switch (source) {
        case DumpSource::GainMap: return gainMapGroups(std::move(files), options.dir);
        case DumpSource::Deflicker: return deflickerGroups(files, options.dir);
        case DumpSource::Idle: return idleGroups(files, options.dir);
    }
    return {};
}

import::ImportedCapture dumpCapture(const DumpImportOptions& options, const DumpGroup& group) {
    // The plugin is looked up again from the options rather than from the group, so the options
    // must name the plugin the group was found for.
    switch (sourceFor(options.plugin)) {
        case DumpSource::GainMap: return gainMapCapture(options, group);
        case DumpSource::Deflicker: return deflickerCapture(options, group);
        case DumpSource::Idle: return idleCapture(options, group);
    }
    throw HostError("", "--plugin", "unknown plugin \"" + options.plugin + "\"");
}

}  // namespace pelta::host::dumps
