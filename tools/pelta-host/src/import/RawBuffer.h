// A DNG's Bayer frame as a RAW16 capture buffer, with the sensor facts the plugins read written
// into its metadata under the tags each plugin looks for.
#pragma once

#include <string>

#include "capture/Capture.h"
#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// Sensor gain written for the RAW HDR readers: ISO / kBaseIso (the DNG gives no base sensitivity).
constexpr double kBaseIso = 100.0;

// RAW16 at the frame's size (natural row pitch), samples as read. Metadata:
//   android.sensor.exposureTime (ns), android.sensor.sensitivity (0xe0002, ISO),
//   android.sensor.dynamicBlackLevel (per quad position), android.colorCorrection.gains
//   ([R, G even, G odd, B]), korvan.sensorinfo.colorFilterArrangement (Android numbering),
//   com.qti.sensorbps.bayer_pattern (where blue sits in the quad), korvan.snapshot.cropRegion,
//   korvan.supernight.brightlevel (white level), mtk.3a.aeSensorGain (ISO / 100 in 1/1024),
//   mtk.3a.aeIspGain (1.0 in 1/4096) and korvan.snapshot.imageName (`imageName`).
CaptureImage rawToRaw16(const RawFrame& frame, const std::string& imageName);

}  // namespace pelta::host::import
