// A finished gain-map result folder read back for its Ultra HDR file: the SDR input, the computed
// area of the gain map and the published metadata record.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/Capture.h"
#include "container/GainMapValues.h"
#include "ultrahdr/GainMapArea.h"
#include "ultrahdr/SdrGamut.h"

namespace pelta::host::uhdr {

struct GainMapResult {
    CaptureImage sdr;                // input port 0, 8-bit Y'CbCr 4:2:0
    SdrGamut gamut = SdrGamut::DisplayP3;  // the plugin takes its SDR input as Display P3
    std::vector<uint8_t> map;        // the computed area, rows top down, width bytes apart
    MapArea area;
    GainMapValues values;            // from the "com.korvan.ultraHDR.metadata" record
    std::vector<uint8_t> exif;       // the SDR photo's EXIF as the capture carried it, empty if none
};

// The 32-byte record as the plugin publishes it: a NUL-padded version text of 4 bytes, then
// max/min content boost, gamma, SDR/HDR offset, HDR capacity min/max as little-endian floats.
// Nothing, with `reason`, when the version is empty (the path failed before it filled them).
// <dir>/result.json parsed; HostErrors naming it when it cannot be read or is no JSON object.
nlohmann::json readResultTop(const std::string& dir);

// result.json's "properties" (the settings the capture ran with), checked: an object of strings.
std::map<std::string, std::string> resultProperties(const nlohmann::json& top, const std::string& file);

std::optional<GainMapValues> readMetadataRecord(const std::vector<uint8_t>& record, std::string* reason);

// Reads <dir>/result.json and the buffer files it names. Nothing, with `reason` set, when the
// folder is not a gain-map result that can make an Ultra HDR file (no record published, no SDR
// input, nothing computed). A folder that cannot be read as a result (missing or malformed
// result.json, a buffer file of the wrong size, a file name leaving the folder, an EXIF side file
// that is not the one recorded) throws HostError.
// `recordFound` (optional) tells whether a record was published at all.
std::optional<GainMapResult> readGainMapResult(const std::string& dir, std::string* reason,
                                               bool* recordFound = nullptr);

}  // namespace pelta::host::uhdr
