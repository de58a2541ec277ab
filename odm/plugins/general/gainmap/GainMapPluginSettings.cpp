/*
 * Takes each setting from its system property, or the given default where the property is unset or
 * not a number, into one constant object that the accessor shares.
 */
#include "GainMapPluginSettings.h"

#include <cutils/properties.h>

namespace vualgo2 {
namespace gainmap {

namespace {
const PluginSettings gLoadedSettings = loadPluginSettings();
}  // namespace

PluginSettings loadPluginSettings() {
    PluginSettings s;
    s.scaleFactor = property_get_int32("persist.vendor.camera.gainmap.scaleFactor", 2);
    s.superhdScaleFactor = property_get_int32("persist.vendor.camera.gainmap.superhd.scaleFactor", 4);
    // In hundredths: the RAW path divides by 100.0f, so 500 gives a boost of 5.0.
    s.maxHdrBoost = property_get_int32("persist.vendor.camera.gainmap.maxHdrBoost", 500);
    s.dump = property_get_int32("persist.vendor.camera.algoengine.gainmap.dump", 0);
    s.policy = property_get_int32("persist.vendor.camera.algoengine.gainmap.policy", 2);
    s.dumpToJpeg = property_get_int32("persist.vendor.camera.algoengine.gainmap.dumpToJpeg", 0);
    s.hdrtf = property_get_int32("persist.vendor.camera.algoengine.gainmap.hdrtf", -1);
    s.maxRGB = property_get_int32("persist.vendor.camera.algoengine.gainmap.maxRGB", 1);
    return s;
}

// A static initialiser in another source file may run before the object is filled.
const PluginSettings& pluginSettings() { return gLoadedSettings; }

}  // namespace gainmap
}  // namespace vualgo2
