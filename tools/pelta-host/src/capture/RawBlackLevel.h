// The sensor's black level of a RAW16 buffer, from the metadata the camera stack attaches.
#pragma once

#include "capture/Capture.h"

namespace pelta::host {

// Per position of the 2 x 2 quad (row-major, the order Android lists the colour filter's channels
// in), from the buffer's android.sensor.dynamicBlackLevel; false when it is not given (or not four
// finite values of 0 or more).
bool rawBlackLevels(const CaptureImage& image, double black[4]);

}  // namespace pelta::host
