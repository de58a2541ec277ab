/*
 * Ties the platform tag ids to a dotted name, a macro name and an item type, and finds an entry by
 * id or by either name. Both lookups scan one shared table from the front and return pointers into
 * it, so callers own nothing. The type given for a tag matters beyond this table, since the vendor
 * tag registry reports it as the type of a standard tag.
 */
#include <system/camera_metadata.h>

#include <cstring>

#include "android_testing.h"

namespace pelta::android {

const std::vector<TagInfo>& standardTags() {
    // Built once on the first call, which C++ makes thread-safe, and const afterwards, so readers
    // need no lock and the returned element addresses stay valid as long as the table lives.
    static const std::vector<TagInfo> tags = {
        {ANDROID_COLOR_CORRECTION_TRANSFORM, "android.colorCorrection.transform", "ANDROID_COLOR_CORRECTION_TRANSFORM", TYPE_RATIONAL},
        {ANDROID_COLOR_CORRECTION_GAINS, "android.colorCorrection.gains", "ANDROID_COLOR_CORRECTION_GAINS", TYPE_FLOAT},
        {ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION, "android.control.aeExposureCompensation", "ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION", TYPE_INT32},
        {ANDROID_CONTROL_ZOOM_RATIO, "android.control.zoomRatio", "ANDROID_CONTROL_ZOOM_RATIO", TYPE_FLOAT},
        {ANDROID_JPEG_ORIENTATION, "android.jpeg.orientation", "ANDROID_JPEG_ORIENTATION", TYPE_INT32},
        {ANDROID_SENSOR_EXPOSURE_TIME, "android.sensor.exposureTime", "ANDROID_SENSOR_EXPOSURE_TIME", TYPE_INT64},
        {ANDROID_SENSOR_TIMESTAMP, "android.sensor.timestamp", "ANDROID_SENSOR_TIMESTAMP", TYPE_INT64},
        {ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL, "android.sensor.dynamicBlackLevel", "ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL", TYPE_FLOAT},
        {ANDROID_STATISTICS_FACE_RECTANGLES, "android.statistics.faceRectangles", "ANDROID_STATISTICS_FACE_RECTANGLES", TYPE_INT32},
        {ANDROID_STATISTICS_LENS_SHADING_MAP, "android.statistics.lensShadingMap", "ANDROID_STATISTICS_LENS_SHADING_MAP", TYPE_FLOAT},
        {MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX, "mtk.mfnr.bssGoldenIndex", "MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX", TYPE_INT32},
        {MTK_3A_FEATURE_AWB_COLOR_TEMPERATURE, "mtk.3a.awbColorTemperature", "MTK_3A_FEATURE_AWB_COLOR_TEMPERATURE", TYPE_INT32},
        {MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE, "mtk.3a.aeSensorGain", "MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE", TYPE_INT32},
        {MTK_3A_FEATURE_AE_ISP_GAIN_VALUE, "mtk.3a.aeIspGain", "MTK_3A_FEATURE_AE_ISP_GAIN_VALUE", TYPE_INT32},
        {MTK_3A_FEATURE_AE_LUX_INDEX_VALUE, "mtk.3a.aeLuxIndex", "MTK_3A_FEATURE_AE_LUX_INDEX_VALUE", TYPE_INT32},
        {MTK_CONTROL_CAPTURE_REPROCESS_CROP, "mtk.control.captureReprocessCrop", "MTK_CONTROL_CAPTURE_REPROCESS_CROP", TYPE_INT32},
    };
    return tags;
}

// Null means that the id is not in this table; it may still be a vendor or private tag.
const TagInfo* findStandardTag(uint32_t tag) {
    for (const TagInfo& t : standardTags())
        if (t.tag == tag) return &t;
    return nullptr;
}

// Matching is exact and case-sensitive: "android.jpeg.orientation" and "ANDROID_JPEG_ORIENTATION"
// both find id 0x70003, while "jpeg.orientation" gives null.
const TagInfo* findStandardTag(const std::string& name) {
    for (const TagInfo& t : standardTags())
        if (name == t.name || name == t.macroName) return &t;
    return nullptr;
}

}  // namespace pelta::android
