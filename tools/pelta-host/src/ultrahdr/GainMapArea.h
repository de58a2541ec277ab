// Where the computed part of a gain map lies in the plugin's output buffer.
//
// The generator of the ratio path computes floor(w / s) x floor(h / s) map pixels for an HDR
// input of w x h at map scale s, but allocates its rows rounded up to a multiple of 64 and its
// row count rounded up to even, filling the extra columns and row with copies. The output buffer
// (sized by the host, often wider still) receives those rows, upside down for the camera that
// is mounted that way. Only the computed pixels belong in a file: an encoded padding column
// would stretch the map against the SDR image. The linear-YUV and RAW paths write every pixel of
// the output buffer, so there the whole buffer is the map.
//
// The request's inputs, the output's geometry, the camera id and the plugin's settings (from the
// properties it was run with, its defaults otherwise) are all a result folder records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pelta::host::uhdr {

enum class GainMapPathTaken { None, Ratio, LinearYuv, Raw };

struct GainMapSettings {
    int64_t scaleFactor = 2;  // "persist.vendor.camera.gainmap.scaleFactor"
    int64_t policy = 2;       // "persist.vendor.camera.algoengine.gainmap.policy"
    // How the ratio path reads its P010 input.
    int64_t hdrTransfer = -1;  // "...algoengine.gainmap.hdrtf": 0 linear, 1 HLG, 2 PQ, 3 sRGB, -1 sRGB
    int64_t fullRange = 1;     // "...algoengine.gainmap.fullrange": non-zero full range
    int64_t maxHdrNits = 0;    // "...algoengine.gainmap.maxHdrNits": non-zero replaces the transfer's white
};

// The plugin's settings from the properties of a run, read as the platform's integer getter
// reads them (leading number, any base prefix; the default without a digit or out of range).
GainMapSettings gainMapSettings(const std::map<std::string, std::string>& properties);

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct GainMapRequest {
    bool sdr = false;
    std::optional<Size> p010;       // input port 1
    std::optional<Size> linearYuv;  // input port 2
    std::optional<Size> raw;        // input port 3
    Size output;                    // output port 0
    uint32_t frameworkCameraId = 0;
};

// The path the plugin took with these inputs: the first whose input is there and that is the
// only HDR input or the preferred one.
GainMapPathTaken pathTaken(const GainMapRequest& request, int64_t policy);

struct MapArea {
    uint32_t width = 0;       // computed columns, from the output's first column
    uint32_t height = 0;      // computed rows
    bool upsideDown = false;  // map row r is output row firstRow + height - 1 - r
    uint32_t firstRow = 0;    // output row of the computed area's top (bottom when upside down)
};

// The computed area in the output buffer, or nothing with `reason` set (no path, a scale that
// gives an empty map, an output too small to hold the computed area).
std::optional<MapArea> computedMapArea(const GainMapRequest& request, const GainMapSettings& settings,
                                       std::string* reason);

}  // namespace pelta::host::uhdr
