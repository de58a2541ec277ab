/*
 * Declares the `import` subcommand and turns its parsed options into the ImportOptions that
 * importCommand works from. The constructor binds the options to members, CLI11 fills them during
 * parsing, and run() then converts the raw texts and numbers, checks the combinations CLI11's
 * per-option checks do not cover, and starts the import. So run() is only meaningful after the app
 * has parsed its command line. propertyOptions does the splitting and checking of the --property
 * texts.
 */
#include "import/ImportCli.h"

#include <cstdio>

#include "VuaPluginTypes.h"
#include "capture/CaptureParser.h"
#include "common/HostError.h"
#include "discovery/PluginCatalog.h"
#include "import/ImportCommand.h"
#include "import/PluginCaptures.h"

namespace pelta::host::import {

namespace {

// The deflicker lines and the help of --camera-id and --operation-mode restate by hand the tuning
// sets of CameraChoice.cpp, so a change to those sets needs one here too.
constexpr const char* kFooter = R"(Files are told apart by content. 8-bit PNG and JPEG are SDR: YUV420 (or NV21), full range,
BT.601 coefficients. 16-bit PNG (transfer from its cICP chunk) and 10/12-bit AVIF are HDR: P010,
narrow range, Display P3 primaries, BT.601 coefficients (as the gain-map plugin reads it), the
transfer kept. DNG is RAW16 with its sensor data in the metadata.
  gainmap        one SDR + one HDR picture: ratio path (ports 0, 1; hdrtf and fullrange set;
                 SDR as yuv420 only: that path reads chroma U first); one SDR or HDR picture
                 alone: linear-YUV path (port 2); one DNG: RAW path (port 3); the output is sized
                 by the plugin (customizeOutBufferFormats)
  deflicker      DNG burst, frames form; camera id and operation mode from the frames' levels:
                 10-bit above black 64 camera 2 (camera 1 for RGGB), 14-bit above black 1024
                 camera 1 in operation mode 0x8001; other bursts warned about, camera 2 used;
                 --flicker-hz records flicker and marks the frames exposed shorter than one
                 flicker period as banded
  rawhdr-anchor  DNG burst, frames form, burst size and EVs (from exposure time x ISO) per frame;
                 its library reads 14-bit above black 1024 whatever the camera (others warned)
  idle           one picture of any kind on port 0, an output like it
A burst frame with more than half its samples within 1/64 of the range below white is warned
about as mostly clipped; frames of a burst must be one size.)";

}  // namespace

// CLI11 keeps references to the members bound here and writes to them while parsing, so this
// object has to stay alive and in place until then. capture_default_str takes the default shown in
// the help from the member's value at this moment.
ImportCli::ImportCli(CLI::App& app) {
    mCommand = app.add_subcommand("import", "turn photos, HDR images and DNGs into a capture that `run` replays");
    std::string plugins;
    for (const std::string& name : importPluginNames()) plugins += (plugins.empty() ? "" : ", ") + name;
    mCommand->add_option("--plugin", mOptions.plugin, "the plugin the capture is for: " + plugins)
        ->required()
        ->check(CLI::IsMember(importPluginNames()));
    mCommand->add_option("FILE", mOptions.files, "PNG, JPEG, AVIF or DNG files (a burst: in frame order)")
        ->required();
    mCommand->add_option("--out", mOptions.out, "the capture folder to write (capture.json and buffer files)")
        ->required();
    mCommand->add_option("--transfer", mTransfer,
                         "transfer of the HDR pictures, overriding what they declare: pq or hlg")
        ->check(CLI::IsMember({"pq", "hlg"}));
    mCommand->add_option("--sdr-format", mSdrFormat, "buffer format of SDR pictures: yuv420 (35) or nv21 (17)")
        ->check(CLI::IsMember({"yuv420", "nv21"}))
        ->capture_default_str();
    mCommand->add_option("--property", mProperties,
                         "KEY=VALUE, a property set before the plugin is loaded (repeatable; wins over the "
                         "ones import sets)");
    mCommand->add_option("--camera-id", mCameraId,
                         "frameworkCameraId of the capture, decimal or 0x hex (default: deflicker the camera whose "
                         "tuning set fits the DNGs' levels, of cameras 1, 2, 3, 0x301, 0x302; else 0)");
    mCommand->add_option("--operation-mode", mOperationMode,
                         "operationMode of the capture, decimal or 0x hex (default: deflicker 0x8001 for a 14-bit "
                         "burst, else 0)");
    // The check admits only 100 and 120, which leaves 0 free to mean "not given" in run().
    mCommand->add_option("--flicker-hz", mOptions.flickerHz,
                         "deflicker: the burst was lit by light flickering at 100 or 120 Hz")
        ->check(CLI::IsMember({100u, 120u}));
    mCommand->add_option("--flicker-amplitude", mOptions.flickerAmplitude,
                         "deflicker: banding amplitude recorded with --flicker-hz")
        ->check(CLI::Range(1u, 65535u))
        ->capture_default_str();
    mCommand->footer(kFooter);
}

int ImportCli::run() {
    // Without --transfer the text is empty and mOptions.transfer is left alone, so what the files
    // declare can stand.
    if (!mTransfer.empty()) mOptions.transfer = mTransfer == "pq" ? HdrTransfer::Pq : HdrTransfer::Hlg;
    mOptions.sdrFormat = mSdrFormat == "nv21" ? vualgo2::kFormatNv21 : vualgo2::kFormatYuv420;
    // Asks whether the option was given, not what its value is: 0 is a valid camera id and mode,
    // and `--camera-id 0` must stay distinct from leaving the choice to the frames.
    if (mCommand->count("--camera-id") > 0) mOptions.cameraId = mCameraId;
    if (mCommand->count("--operation-mode") > 0) mOptions.operationMode = mOperationMode;
    // The amplitude has a default, so its value cannot tell whether the user set it; count() can.
    if (mOptions.flickerHz == 0 && mCommand->count("--flicker-amplitude") > 0)
        throw HostError("", "--flicker-amplitude", "needs --flicker-hz");
    if (mOptions.flickerHz != 0 && mOptions.plugin != "deflicker")
        throw HostError("", "--flicker-hz", "only the deflicker plugin reads flicker data");
    mOptions.properties = propertyOptions(mProperties);
    return importCommand(mOptions);
}

std::vector<std::pair<std::string, std::string>> propertyOptions(const std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> properties;
    for (const std::string& text : texts) {
        const size_t eq = text.find('=');
        // The first '=' splits the text, so "a=b=c" gives key "a" and value "b=c", and "a=" gives
        // an empty value. A text without '=' or with nothing before it is refused.
        if (eq == 0 || eq == std::string::npos)
            throw HostError("", "--property", "\"" + text + "\" is not KEY=VALUE");
        const std::string value = text.substr(eq + 1);
        // Refused here rather than cut short, with the key named so the user can find it among
        // several.
        if (value.size() > kMaxPropertyValue)
            throw HostError("", "--property", text.substr(0, eq) + ": value of " + std::to_string(value.size()) +
                                                  " characters; at most " + std::to_string(kMaxPropertyValue) +
                                                  " fit in a property");
        // Order and repeated keys are kept as given on the command line.
        properties.emplace_back(text.substr(0, eq), value);
    }
    // These go to stderr and do not stop the import, unlike the malformed or overlong texts above.
    for (const std::string& warning : unreadPropertyWarnings(properties))
        std::fprintf(stderr, "pelta-host: warning: --property: %s\n", warning.c_str());
    return properties;
}

}  // namespace pelta::host::import
