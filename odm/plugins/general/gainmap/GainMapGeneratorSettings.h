// Settings of the gain-map generator, read from system properties once when the library loads.
#pragma once

namespace vualgo2 {
namespace gainmap {

struct GeneratorSettings {
    int scaleFactor = 2;        // source pixels per map pixel on each axis
    int lowLightProtectA = 2;   // SDR nits below which the gain is 1
    int lowLightProtectB = 5;   // SDR nits from which the full gain applies
    int fullrange = 1;          // non-zero: full-range P010 sampling
    int maxHdrNits = 0;         // non-zero: HDR white level replacing the transfer's own
};

// Reads the properties now (tests use it to build settings as a fresh load would see them).
GeneratorSettings loadGeneratorSettings();
// The settings read at library load.
const GeneratorSettings& generatorSettings();

}  // namespace gainmap
}  // namespace vualgo2
