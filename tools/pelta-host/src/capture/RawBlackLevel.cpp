/*
 * Copies the first four floats of a buffer's dynamic black level to the caller's array, which
 * stays untouched unless all four pass the checks.
 */
#include "capture/RawBlackLevel.h"

#include <cmath>

#include <system/camera_metadata.h>

namespace pelta::host {

bool rawBlackLevels(const CaptureImage& image, double black[4]) {
    if (!image.metadata) return false;
    const camera_metadata_entry_t e = image.metadata->find(uint32_t{ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL});
    if (e.count < 4 || e.type != TYPE_FLOAT) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(e.data.f[i]) || e.data.f[i] < 0.0f) return false;
    for (int i = 0; i < 4; ++i) black[i] = e.data.f[i];
    return true;
}

}  // namespace pelta::host
