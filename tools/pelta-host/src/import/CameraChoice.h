// The camera id and operation mode a RAW burst is imported with, chosen from what its DNG says
// (bit depth from the white level, black level, colour filter order), so that the plugin runs the
// tuning made for such frames instead of one that reads them as something else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// Sample depth a white level implies: the bits needed to hold it (1023 gives 10, 16383 14).
int bitDepthOfWhite(uint32_t whiteLevel);

// What the frames are, as a tuning set reads them.
struct RawLevels {
    uint32_t white = 0;
    int bits = 0;
    double black = 0.0;   // mean of the four positions of the 2 x 2 pattern
    uint8_t arrangement = 0;  // Android numbering: 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR
};
RawLevels rawLevelsOf(const RawFrame& frame);

// The frames a deflicker tuning set is made for. The plugin's library takes the depth and the
// black level from the tuning set, not from the frames; the colour filter order it reads from
// each frame, so `arrangement` (the order of that camera's sensor) only names the camera.
struct DeflickerTuning {
    int bits = 0;
    int black = 0;
    uint8_t arrangement = 0;
};
// The tuning set the deflicker plugin runs for a camera id and operation mode; none for a camera
// it has no set for (it then passes the burst through).
std::optional<DeflickerTuning> deflickerTuningFor(uint32_t cameraId, uint32_t operationMode);

// A black level fits a tuning's within an eighth of the tuning's value.
bool blackLevelFits(double black, int tuningBlack);

struct CameraChoice {
    uint32_t cameraId = 0;
    uint32_t operationMode = 0;
    std::string reason;    // for the progress line: "tuning for 14-bit above black 1024, RGGB"
    std::string warning;   // empty when the frames fit what the plugin is set to read
};

// The camera for a deflicker burst: among the tuning sets of the frames' depth whose black level
// fits, the one of the camera with the frames' colour filter order, else the first (camera 2 for
// 10-bit, camera 1 in operation mode 0x8001 for 14-bit). A depth with a set whose black level does
// not fit takes that set with a warning; a depth without any set gets a warning and camera 2 in
// operation mode 0. `cameraId` / `operationMode` (the user's) replace the choice: a camera given
// alone runs in the mode of its set that fits the frames (else 0), a mode given alone on the camera
// the frames choose; the warning then says when the set they select does not fit the frames.
CameraChoice chooseDeflickerCamera(const RawLevels& levels, std::optional<uint32_t> cameraId,
                                   std::optional<uint32_t> operationMode);

// The RAW HDR anchor reads neither camera id nor operation mode: its library takes every RAW16
// frame as 14-bit above a fixed black level of 1024. Camera 0 and operation mode 0 (or the
// user's), with a warning when the frames are not such frames.
CameraChoice chooseAnchorCamera(const RawLevels& levels, std::optional<uint32_t> cameraId,
                                std::optional<uint32_t> operationMode);

// A camera id or operation mode as the plugins define it: decimal below 256, else hex ("0x8001").
std::string idText(uint32_t id);
// "RGGB" and the others; "?" beyond 3.
const char* arrangementName(uint8_t arrangement);

}  // namespace pelta::host::import
