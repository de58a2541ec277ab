// Settings of the gain-map plugin, read from system properties once when the library loads.
#pragma once

namespace vualgo2 {
namespace gainmap {

struct PluginSettings {
    int scaleFactor = 2;            // output size, linear-YUV and RAW paths
    int superhdScaleFactor = 4;     // replaces scaleFactor in the super-HD operation modes
    int maxHdrBoost = 500;          // max content boost x 100 of the linear-YUV and RAW paths
    int dump = 0;                   // raw dumps of inputs and outputs
    int policy = 2;                 // low byte: preferred path; 0x100: side paths; 0x200: ratio on linear YUV
    int dumpToJpeg = 0;             // JPEG dumps of the SDR and P010 inputs
    int hdrtf = -1;                 // transfer function of the P010 image; -1 means sRGB
    int maxRGB = 1;                 // 8-bit linear YUV takes the MaxRGB path
};

PluginSettings loadPluginSettings();
const PluginSettings& pluginSettings();

}  // namespace gainmap
}  // namespace vualgo2
