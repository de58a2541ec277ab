// Dump and time helpers of the engine (libcom.korvan.pluginutils).
#pragma once

#include <string>

#include "VuaPluginTypes.h"

namespace vualgo2 {

class PluginUtils {
public:
    // Write the planes of buf to a file named after name (below the dump folder). Returns 0 when
    // the file was written.
    static int dumpToFile(const char* name, VuImageBuffer* buf);
    static int vuDumpBuffer(VuImageBuffer* buf, const char* name);
    // The dump folder, ending in '/'.
    static std::string getDumpPath();
    static double nowMSec();
};

}  // namespace vualgo2
