/*
 * Reads five integer system properties into one constant object during static initialisation and
 * hands out references to it. A property changed afterwards reaches only direct callers of
 * loadGeneratorSettings().
 */
#include "GainMapGeneratorSettings.h"

#include <cutils/properties.h>

namespace vualgo2 {
namespace gainmap {

namespace {
// Static initialisers in other source files must not rely on this object, since their order
// relative to it is unspecified.
const GeneratorSettings gLoadedSettings = loadGeneratorSettings();
}  // namespace

GeneratorSettings loadGeneratorSettings() {
    GeneratorSettings s;
    s.scaleFactor = property_get_int32("persist.vendor.camera.gainmap.scaleFactor", 2);
    s.lowLightProtectA = property_get_int32("persist.vendor.camera.gainmap.lowLightProtectA", 2);
    s.lowLightProtectB = property_get_int32("persist.vendor.camera.gainmap.lowLightProtectB", 5);
    s.fullrange = property_get_int32("persist.vendor.camera.algoengine.gainmap.fullrange", 1);
    s.maxHdrNits = property_get_int32("persist.vendor.camera.algoengine.gainmap.maxHdrNits", 0);
    return s;
}

const GeneratorSettings& generatorSettings() { return gLoadedSettings; }

}  // namespace gainmap
}  // namespace vualgo2
