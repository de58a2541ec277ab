/*
 * Declares the import-dumps options and turns the parsed values into the DumpImportOptions that
 * importDumpsCommand takes. The constructor binds options to members and CLI11 fills them in
 * later, during parsing, so this object must stay alive and in place until then. Values that need
 * no translation go straight into mOptions; names of formats, optional values and raw properties
 * wait in members of their own. run converts those after parsing, once it has refused options that
 * do not belong to the chosen plugin.
 */
#include "dumps/ImportDumpsCli.h"

#include "VuaPluginTypes.h"
#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "dumps/DumpCaptures.h"
#include "dumps/ImportDumpsCommand.h"
#include "import/ImportCli.h"

namespace pelta::host::dumps {

namespace {

// In this raw string the line breaks and leading spaces are part of the text, and a closing
// parenthesis followed by a double quote would end it.
constexpr const char* kFooter = R"(Dumps are recognised by the names the plugins give them; the names carry the size, the file's
size tells the stride and scanline (and the format where the name does not say it).
  gainmap    gainmap_in_yuv420/_p010/_LinearYuv/_raw_<w>x<h> become input ports 0 to 3; the path
             (policy) follows from the inputs there, with bit 8 when side results were dumped; the
             map is sized by the plugin; <name>_sdr.jpg gives the SDR input its image name
  deflicker  <run>_<image>_<camera>_DeFlk_input_<w>x<h>_<frame>.<RGGB|BGGR>: one capture per run,
             frames form, camera id from the camera code, colour filter order from the extension;
             the banded frames are the ones the run's output dumps changed (or --banded)
  idle       IdlePlugin_input_<w>x<h>_roleId_<role>: one capture per dump, an output like it
Several captures go into one folder each below --out; `pelta-host run OUT` replays them all.)";

}  // namespace

ImportDumpsCli::ImportDumpsCli(CLI::App& app) {
    mCommand = app.add_subcommand("import-dumps", "rebuild captures from the dump files a plugin wrote, to replay "
                                                  "them with `run`");
    std::string plugins;
    // The help text and the IsMember check below both draw on dumpPluginNames, so a plugin added
    // there is listed and accepted together.
    for (const std::string& name : dumpPluginNames()) plugins += (plugins.empty() ? "" : ", ") + name;
    mCommand->add_option("DIR", mOptions.dir, "the folder the dumps are in (searched with its sub-folders)")
        ->required();
    mCommand->add_option("--plugin", mOptions.plugin, "the plugin that wrote the dumps: " + plugins)
        ->required()
        ->check(CLI::IsMember(dumpPluginNames()));
    mCommand->add_option("--out", mOptions.out,
                         "the capture folder to write; with several captures the folder they go below")
        ->required();
    mCommand->add_option("--property", mProperties,
                         "KEY=VALUE, a property set before the plugin is loaded (repeatable; wins over the "
                         "ones chosen from the dumps)");
    mCommand->add_option("--camera-id", mCameraId,
                         "frameworkCameraId (default: deflicker from the camera code, else 0)");
    mCommand->add_option("--sdr-format", mSdrFormat, "8-bit 4:2:0 dumps are: yuv420 (35) or nv21 (17)")
        ->check(CLI::IsMember({"yuv420", "nv21"}))
        ->capture_default_str();
    mCommand->add_option("--transfer", mTransfer, "gainmap: transfer of the P010 dump, pq or hlg (sets hdrtf)")
        ->check(CLI::IsMember({"pq", "hlg"}));
    mCommand->add_option("--format", mFormat, "idle: the dump's format, YUV420, NV21, P010, RAW16 or Y8 "
                                              "(default: the one its size fits best)")
        ->check(CLI::IsMember({"YUV420", "NV21", "P010", "RAW16", "Y8"}));
    // capture_default_str takes the default shown in the help from the bound member's present
    // value, so the member's initialiser is the one place to change it.
    mCommand->add_option("--flicker-hz", mOptions.flickerHz, "deflicker: the light's flicker, 100 or 120 Hz")
        ->check(CLI::IsMember({100u, 120u}))
        ->capture_default_str();
    mCommand->add_option("--flicker-amplitude", mOptions.flickerAmplitude,
                         "deflicker: banding amplitude recorded with the flicker")
        ->check(CLI::Range(1u, 65535u))
        ->capture_default_str();
    // The delimiter splits one argument into several values: 8.3,16.6 gives the exposures of
    // frames 0 and 1.
    mCommand->add_option("--exposure-ms", mOptions.exposureMs,
                         "deflicker: each frame's exposure time in milliseconds, in frame order (comma-separated)")
        ->delimiter(',')
        ->check(CLI::PositiveNumber);
    mCommand->add_option("--banded", mBanded,
                         "deflicker: the frames to correct (comma-separated indices), instead of the ones the "
                         "output dumps changed")
        ->delimiter(',');
    mCommand->footer(kFooter);
}

int ImportDumpsCli::run() {
    const std::string& plugin = mOptions.plugin;
    // Counting uses on the command line, not comparing values, lets defaults such as 100 Hz pass
    // for every plugin, while idle with --flicker-hz 100 is refused.
    auto onlyFor = [&](const char* option, const char* wanted) {
        if (mCommand->count(option) > 0 && plugin != wanted)
            throw HostError("", option, std::string("only for --plugin ") + wanted);
    };
    onlyFor("--transfer", "gainmap");
    // This option suits two plugins, so it names the one it does not suit instead of going through
    // onlyFor.
    if (mCommand->count("--sdr-format") > 0 && plugin == "deflicker")
        throw HostError("", "--sdr-format", "only for --plugin gainmap or idle");
    onlyFor("--format", "idle");
    for (const char* option : {"--flicker-hz", "--flicker-amplitude", "--exposure-ms", "--banded"})
        onlyFor(option, "deflicker");
    // The IsMember check leaves only pq and hlg, so what is not pq is hlg. Without the option the
    // transfer stays unset.
    if (!mTransfer.empty())
        mOptions.transfer = mTransfer == "pq" ? import::HdrTransfer::Pq : import::HdrTransfer::Hlg;
    mOptions.sdrFormat = mSdrFormat == "nv21" ? vualgo2::kFormatNv21 : vualgo2::kFormatYuv420;
    // Without --format the value stays 0, which has the format worked out from the dump's size.
    if (!mFormat.empty()) mOptions.format = formatFromName(mFormat);
    // An id of 0 can be asked for explicitly, so the value alone cannot tell whether the option
    // was given; the count does. Left unset, the id follows from the dumps.
    if (mCommand->count("--camera-id") > 0) mOptions.cameraId = mCameraId;
    // Unset means that the output dumps decide which frames are banded, so the list is passed on
    // only when it was given.
    if (mCommand->count("--banded") > 0) mOptions.banded = mBanded;
    mOptions.properties = import::propertyOptions(mProperties);
    return importDumpsCommand(mOptions);
}

}  // namespace pelta::host::dumps
