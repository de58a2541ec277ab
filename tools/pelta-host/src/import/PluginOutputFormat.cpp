/*
 * Asks one plugin object what it would like for output port 0 and returns that answer. Each step
 * rests on the one before: properties, library, object, the customizeOutBufferFormats call,
 * finish. Trouble at creation, in the call or at finish becomes a HostError.
 */
#include "import/PluginOutputFormat.h"

#include <map>
#include <string>
#include <vector>

#include "capture/ScopedProperties.h"
#include "common/HostError.h"
#include "run/EnginePluginObject.h"
#include "run/PluginLibrary.h"
#include "run/PluginRunner.h"

namespace pelta::host::import {

vualgo2::VuaFrameInfo askOutputFormat(const Capture& capture) {
    // Declared first so that it is destroyed last: the object and then the library go while the
    // properties are still in scope.
    ScopedProperties properties(capture.properties);
    // Settings read at load time must see the properties: load only now.
    PluginLibrary library(capture.library, capture.baseDir, capture.library, "");
    EnginePluginObject object(library, capture.createInfo);
    if (!object.creationProblem().empty()) throw HostError(capture.library, "", object.creationProblem());

    std::map<int, vualgo2::VuaFrameInfo> outFormats;
    const std::map<int, vualgo2::VuaFrameInfo> otherFormats;
    try {
        object.plugin()->customizeOutBufferFormats(outFormats, inputFormats(capture), otherFormats,
                                                   vualgo2::customizeOutExtend{});
    } catch (const std::exception& e) {
        throw HostError(capture.library, "", std::string("customizeOutBufferFormats threw: ") + e.what());
    }
    // Finished before the answer is looked up, so a problem reported here wins over a format
    // already filled in.
    const std::string finished = object.finish();
    if (!finished.empty()) throw HostError(capture.library, "", finished);
    const auto it = outFormats.find(0);
    return it == outFormats.end() ? vualgo2::VuaFrameInfo{} : it->second;
}

}  // namespace pelta::host::import
