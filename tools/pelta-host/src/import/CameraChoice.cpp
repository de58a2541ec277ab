/*
 * Matches a burst's bit depth, black level and colour filter order against a fixed table of tuning
 * sets to settle which camera id and operation mode it is imported with. rawLevelsOf reduces a
 * frame to those values, deflickerTuningFor holds the sets, and chooseDeflickerCamera searches
 * them or, when the user named a camera or mode, passes to givenDeflickerCamera, which keeps that
 * choice and only checks it. A poor match is no error here: it travels in the warning of the
 * returned CameraChoice, beside the reason. chooseAnchorCamera only compares the frames with one
 * fixed depth and black level.
 */
#include "import/CameraChoice.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace pelta::host::import {

namespace {

struct TunedCamera {
    uint32_t cameraId;
    uint32_t operationMode;
};

// Every camera id and operation mode with a deflicker tuning set of its own, in the order a burst
// takes them when more than one fits: camera 2 first, the camera imports used before the frames
// were looked at.
const std::vector<TunedCamera>& tunedCameras() {
    // Each pair listed must have a set in deflickerTuningFor, because the searches below
    // dereference its result unchecked. A camera added there but not here is reached only when the
    // user names it.
    static const std::vector<TunedCamera> cameras = {{2, 0}, {1, 0}, {3, 0}, {0x301, 0}, {0x302, 0}, {1, 0x8001}};
    return cameras;
}

constexpr TunedCamera kUntunedDefault{2, 0};
constexpr int kAnchorBits = 14;
constexpr int kAnchorBlack = 1024;

std::string framesText(const RawLevels& levels) {
    char text[96];
    std::snprintf(text, sizeof text, "%d-bit (white level %u) above black %.0f, %s", levels.bits, levels.white,
                  levels.black, arrangementName(levels.arrangement));
    return text;
}

std::string tuningText(const DeflickerTuning& t) {
    return std::to_string(t.bits) + "-bit above black " + std::to_string(t.black) + ", " +
           arrangementName(t.arrangement);
}

std::string cameraText(const TunedCamera& c) {
    return "camera id " + idText(c.cameraId) + ", operation mode " + idText(c.operationMode);
}

// Colour filter order plays no part, since the plugin takes it from the frames; only depth and
// black level can make a set unusable.
bool fits(const DeflickerTuning& t, const RawLevels& levels) {
    return t.bits == levels.bits && blackLevelFits(levels.black, t.black);
}

// The choice the user made with --camera-id / --operation-mode, checked against the frames.
CameraChoice givenDeflickerCamera(const TunedCamera& given, const RawLevels& levels) {
    CameraChoice choice{given.cameraId, given.operationMode, "as given", ""};
    const std::optional<DeflickerTuning> tuning = deflickerTuningFor(given.cameraId, given.operationMode);
    if (!tuning) {
        choice.reason = "as given; the deflicker plugin has no tuning set for it";
        choice.warning = cameraText(given) + " as given: the deflicker plugin has no tuning set for it and passes "
                         "the burst through";
    } else if (!fits(*tuning, levels)) {
        choice.reason = "as given; tuning for " + tuningText(*tuning);
        choice.warning = cameraText(given) + " as given: its tuning set reads " + tuningText(*tuning) +
                         ", the burst is " + framesText(levels) + "; the plugin will likely leave it as it is";
    } else {
        choice.reason = "as given; tuning for " + tuningText(*tuning);
    }
    return choice;
}

}  // namespace

// Counts the shifts until nothing is left, so any white level from 8192 to 16383 gives 14, and
// 1024 already gives 11. A white level of 0 gives 0 bits, which no tuning set has.
int bitDepthOfWhite(uint32_t whiteLevel) {
    int bits = 0;
    while (whiteLevel != 0) {
        ++bits;
        whiteLevel >>= 1;
    }
    return bits;
}

RawLevels rawLevelsOf(const RawFrame& frame) {
    RawLevels levels;
    levels.white = frame.whiteLevel;
    levels.bits = bitDepthOfWhite(frame.whiteLevel);
    // The first cast makes the sum and the division double, so 64, 64, 65, 65 averages to 64.5
    // instead of being cut to 64.
    levels.black = (double(frame.blackLevel[0]) + frame.blackLevel[1] + frame.blackLevel[2] + frame.blackLevel[3]) / 4;
    levels.arrangement = frame.arrangement;
    return levels;
}

std::optional<DeflickerTuning> deflickerTuningFor(uint32_t cameraId, uint32_t operationMode) {
    // The plugin's sets (its rawFormat 5 is 10-bit, 6 is 14-bit; pixelLevel is the black level)
    // and the colour filter order of each camera's sensor (the one its dumps are named after).
    constexpr uint8_t kRggb = 0, kBggr = 3;
    // The mode matters for camera 1 alone: 0x8001 selects its 14-bit set and every other mode its
    // 10-bit one. The other cameras give the same set in any mode.
    switch (cameraId) {
        case 1: return operationMode == 0x8001 ? DeflickerTuning{14, 1024, kRggb} : DeflickerTuning{10, 64, kRggb};
        case 2: return DeflickerTuning{10, 64, kBggr};
        case 3: return DeflickerTuning{10, 64, kBggr};
        case 0x301: return DeflickerTuning{10, 64, kBggr};
        case 0x302: return DeflickerTuning{10, 64, kRggb};
        default: return std::nullopt;
    }
}

// The limit itself still fits: a tuning black of 64 takes 56 to 72, one of 1024 takes 896 to 1152.
bool blackLevelFits(double black, int tuningBlack) { return std::fabs(black - tuningBlack) <= tuningBlack / 8.0; }

CameraChoice chooseDeflickerCamera(const RawLevels& levels, std::optional<uint32_t> cameraId,
                                   std::optional<uint32_t> operationMode) {
    if (operationMode) {
        // The mode alone keeps the camera the frames choose.
        const uint32_t camera = cameraId ? *cameraId : chooseDeflickerCamera(levels, std::nullopt, std::nullopt).cameraId;
        return givenDeflickerCamera({camera, *operationMode}, levels);
    }
    if (cameraId) {
        // The camera alone runs in the mode of its tuning set that fits the frames (camera 1 has
        // two), else in mode 0.
        uint32_t mode = 0;
        // The last fitting row would win, but camera 1's two sets differ in depth, so at most one
        // row per camera fits. A camera not in the table keeps mode 0.
        for (const TunedCamera& c : tunedCameras())
            if (c.cameraId == *cameraId && fits(*deflickerTuningFor(c.cameraId, c.operationMode), levels))
                mode = c.operationMode;
        return givenDeflickerCamera({*cameraId, mode}, levels);
    }
    const TunedCamera* best = nullptr;        // depth and black level fit
    const TunedCamera* sameDepth = nullptr;   // the depth fits
    // For 10-bit RGGB frames above black 64, camera 2 becomes best first, camera 1 replaces it for
    // its matching order, and 0x302 changes nothing because best already matches. For GRBG no set
    // matches the order, so camera 2 stays.
    for (const TunedCamera& c : tunedCameras()) {
        const DeflickerTuning t = *deflickerTuningFor(c.cameraId, c.operationMode);
        if (t.bits != levels.bits) continue;
        // Recorded before the black level test, so a burst whose black level fits nowhere still
        // gets a set of its depth: 10-bit above black 100 is 36 away from 64, more than the 8
        // allowed, and ends with camera 2.
        if (!sameDepth) sameDepth = &c;
        if (!blackLevelFits(levels.black, t.black)) continue;
        if (!best || (t.arrangement == levels.arrangement &&
                      deflickerTuningFor(best->cameraId, best->operationMode)->arrangement != levels.arrangement))
            best = &c;
    }
    if (best) {
        const DeflickerTuning t = *deflickerTuningFor(best->cameraId, best->operationMode);
        CameraChoice choice{best->cameraId, best->operationMode, "tuning for " + tuningText(t), ""};
        if (t.arrangement != levels.arrangement)
            choice.reason += "; no camera of " + std::string(arrangementName(levels.arrangement)) +
                             " order, the plugin reads the order from the frames";
        return choice;
    }
    if (sameDepth) {
        const DeflickerTuning t = *deflickerTuningFor(sameDepth->cameraId, sameDepth->operationMode);
        char black[32];
        std::snprintf(black, sizeof black, "%.0f", levels.black);
        return {sameDepth->cameraId, sameDepth->operationMode, "tuning for " + tuningText(t),
                "the burst is " + framesText(levels) + ": no deflicker tuning set fits its black level; " +
                    cameraText(*sameDepth) + " used, whose set subtracts " + std::to_string(t.black) + ", not " +
                    black + ", so rows are corrected about the wrong zero"};
    }
    // Reached when no set has the frames' depth, as with a white level of 4095 (12-bit).
    return {kUntunedDefault.cameraId, kUntunedDefault.operationMode, "no tuning set fits; the default",
            "the burst is " + framesText(levels) + ": no deflicker tuning set is made for it (10-bit above black 64 "
            "on cameras 1, 2, 3, 0x301 and 0x302; 14-bit above black 1024 on camera 1 in operation mode 0x8001); " +
                cameraText(kUntunedDefault) + " used, whose set reads 10-bit frames, so the plugin will likely "
                "leave the burst as it is (--camera-id and --operation-mode choose another)"};
}

CameraChoice chooseAnchorCamera(const RawLevels& levels, std::optional<uint32_t> cameraId,
                                std::optional<uint32_t> operationMode) {
    CameraChoice choice{cameraId.value_or(0), operationMode.value_or(0),
                        cameraId || operationMode ? "as given; the anchor reads neither"
                                                  : "the anchor reads neither; its library takes 14-bit above black "
                                                    "1024",
                        ""};
    // The depth must be exactly 14, while the black level has the same eighth of leeway as for
    // deflicker.
    if (levels.bits != kAnchorBits || !blackLevelFits(levels.black, kAnchorBlack))
        choice.warning = "the burst is " + framesText(levels) +
                         ": the RAW HDR anchor's library reads every frame as 14-bit above black 1024 whatever the "
                         "camera, so its measure of each frame's detail is off";
    return choice;
}

std::string idText(uint32_t id) {
    // 255 gives "255" and 256 gives "0x100". The longest result, "0xffffffff", fits the buffer
    // with its terminator.
    if (id < 256) return std::to_string(id);
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

const char* arrangementName(uint8_t arrangement) {
    static const char* const names[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    return arrangement < 4 ? names[arrangement] : "?";
}

}  // namespace pelta::host::import
