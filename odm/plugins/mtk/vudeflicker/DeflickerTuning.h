// Per-device and per-camera settings of the deflicker run: the device table that sets the banding
// threshold, the tuning sets of the cameras, the Bayer code and the parameter block.
#pragma once

#include <cstdint>

namespace vualgo2::deflicker {

constexpr int kParamCount = 23;

// What the device properties say. `matched` is false when the table leaves the values as they are.
struct DeviceSettings {
    bool matched = false;
    int32_t strongBandingThre = 0;
    int32_t deviceVariant = 0;
};
DeviceSettings deviceSettingsFromProperties();

struct TuningSet {
    double rawFormat = 0.0;
    int pixelLevel = 0;
    double deflkMode = 0.0;
    double factorA = 0.0;
    double factorB = 0.0;
    double factorC = 0.0;
};
// False when the camera has no tuning set (no deflicker for it).
bool findTuningSet(int32_t fwkCameraId, uint32_t operationMode, int32_t deviceVariant, TuningSet* out);

// Bayer code of an Android colour filter arrangement; `present` false means the tag was absent.
int bayerCodeFor(bool present, uint8_t arrangement);

// Values of one parameter block that are the same for every job of a run.
struct RunValues {
    double stride = 0.0;
    int bayerCode = 0;
    double amplitude = 0.0;
    int32_t strongBandingThre = 0;
};
// Fills the 23 slots of one block (zeroed first) for a target exposed for `exposureNs`.
void fillParams(double* block, const TuningSet& tuning, const RunValues& run, int64_t exposureNs);

}  // namespace vualgo2::deflicker
