// What a plugin's dump file name says about the image in it. The plugins name their dumps:
//   gain map   gainmap_in_yuv420_<w>x<h>, gainmap_in_p010_..., gainmap_in_LinearYuv_...,
//              gainmap_in_raw_... (input ports 0 to 3), gainmap_out_<w>x<h> (the map) and the
//              side results gainmap_out_HDR_div_SDR_..., gainmap_out_linearYuv_..., gainmap_out_Raw_...
//   deflicker  <run>_<image name>_<camera code>_DeFlk_<input|output>_<w>x<h>_<frame>.<RGGB|BGGR>
//   idle       IdlePlugin_input_<w>x<h>_roleId_<role>
// The names carry no stride, scanline or (for some) format: DumpImage works those out from the
// file's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelta::host::dumps {

enum class DumpSource { GainMap, Deflicker, Idle };

struct DumpName {
    DumpSource source = DumpSource::Idle;
    std::string stem;  // the name without its size and what follows it
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;  // buffer format the stem implies; 0 when only the file size can tell
    // Gain map: the input port the image was on, or -1 for the map and the side results.
    int port = -1;
    // Deflicker.
    uint32_t run = 0;           // the plugin's count of runs
    std::string imageName;      // the shot's name as the plugin kept it ("unnamed" when it knew none)
    std::string cameraCode;     // "W", "T", "UW", "WT" or "WU"
    bool inputStage = false;    // before the deflicker jobs ("input") or after ("output")
    uint32_t frame = 0;         // index within the burst
    uint8_t arrangement = 0;    // colour filter order from the extension: 0 RGGB, 3 BGGR
    // Idle.
    uint32_t roleId = 0;
};

// The description of a dump named `fileName` (a name without folders), or nothing when no plugin
// writes such a name.
std::optional<DumpName> parseDumpName(const std::string& fileName);

// The frameworkCameraId a deflicker camera code stands for (the plugin's dump naming run backwards;
// "W" is every other camera, of which camera 1 has a tuning set). Nothing for an unknown code.
std::optional<uint32_t> cameraIdForCode(const std::string& code);

}  // namespace pelta::host::dumps
