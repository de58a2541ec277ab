/*
 * Builds a RAW16 capture image in two steps: the samples are copied unchanged, then the frame's
 * facts go into the image's metadata under Android, MediaTek and vendor tags. Some facts are
 * written more than once in different forms, such as the ISO as a sensitivity and as a sensor
 * gain.
 */
#include "import/RawBuffer.h"

#include <cmath>
#include <cstring>

#include <system/camera_metadata.h>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "import/MetadataEntries.h"

namespace pelta::host::import {

CaptureImage rawToRaw16(const RawFrame& frame, const std::string& imageName) {
    CaptureImage image = makeImage(vualgo2::kFormatRaw16, frame.width, frame.height);
    // Row by row, because rows in the buffer start every `stride` bytes while those in `samples`
    // follow each other without a gap.
    for (uint32_t y = 0; y < frame.height; ++y)
        std::memcpy(image.memory.data() + size_t{y} * image.geometry.stride, frame.samples.data() + size_t{y} * frame.width,
                    size_t{frame.width} * 2);
    VuMetadata& m = *image.metadata;
    setEntry<int64_t>(m, ANDROID_SENSOR_EXPOSURE_TIME, {frame.exposureNs});
    setEntry<int32_t>(m, kSensorSensitivityTag, {frame.iso});
    setEntry<float>(m, ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL,
                    {frame.blackLevel[0], frame.blackLevel[1], frame.blackLevel[2], frame.blackLevel[3]});
    setEntry<float>(m, ANDROID_COLOR_CORRECTION_GAINS, {frame.gains[0], frame.gains[1], frame.gains[2], frame.gains[3]});
    setVendorEntry<uint8_t>(m, "korvan.sensorinfo.colorFilterArrangement", {frame.arrangement});
    // The gain-map plugin names the pattern by the quad position of blue: RGGB 3, GRBG 2, GBRG 1,
    // BGGR 0, which is 3 less the Android number.
    setVendorEntry<int32_t>(m, "com.qti.sensorbps.bayer_pattern", {3 - int32_t{frame.arrangement}});
    setVendorEntry<int32_t>(m, "korvan.snapshot.cropRegion", {frame.crop[0], frame.crop[1], frame.crop[2], frame.crop[3]});
    setVendorEntry<int32_t>(m, "korvan.supernight.brightlevel", {static_cast<int32_t>(frame.whiteLevel)});
    // ISO 400 gives 4.0, stored as 4096; ISO 50 gives 0.5, stored as 512. A frame without a
    // positive ISO gets gain 1.0, stored as 1024.
    const double sensorGain = frame.iso > 0 ? frame.iso / kBaseIso : 1.0;
    setEntry<int32_t>(m, MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE, {static_cast<int32_t>(std::lround(sensorGain * 1024.0))});
    setEntry<int32_t>(m, MTK_3A_FEATURE_AE_ISP_GAIN_VALUE, {4096});
    setVendorText(m, "korvan.snapshot.imageName", imageName);
    return image;
}

}  // namespace pelta::host::import
