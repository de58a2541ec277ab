#include "PluginOutputFormat.h"

#include <map>
#include <string>
#include <vector>

#include "EnginePluginObject.h"
#include "HostError.h"
#include "PluginLibrary.h"
#include "android_testing.h"

namespace pelta::host::import {

namespace {

// The properties hold for this question only, as they do for one run.
class ScopedProperties {
public:
    explicit ScopedProperties(const std::vector<std::pair<std::string, std::string>>& properties) {
        for (const auto& [key, value] : properties) {
            pelta::android::setProperty(key, value);
            mKeys.push_back(key);
        }
    }
    ~ScopedProperties() {
        for (const std::string& key : mKeys) pelta::android::clearProperty(key);
    }
    ScopedProperties(const ScopedProperties&) = delete;
    ScopedProperties& operator=(const ScopedProperties&) = delete;

private:
    std::vector<std::string> mKeys;
};

}  // namespace

vualgo2::VuaFrameInfo askOutputFormat(const Capture& capture) {
    ScopedProperties properties(capture.properties);
    // Settings read at load time must see the properties: load only now.
    PluginLibrary library(capture.library, capture.baseDir, capture.library, "");
    EnginePluginObject object(library, capture.createInfo);
    if (!object.creationProblem().empty()) throw HostError(capture.library, "", object.creationProblem());

    std::map<int, vualgo2::VuaFrameInfo> inFormats;
    for (const auto& [port, images] : capture.inputs) {
        vualgo2::VuaFrameInfo info;
        info.format = images.front().geometry.format;
        info.width = images.front().geometry.width;
        info.height = images.front().geometry.height;
        inFormats[static_cast<int>(port)] = info;
    }
    std::map<int, vualgo2::VuaFrameInfo> outFormats;
    const std::map<int, vualgo2::VuaFrameInfo> otherFormats;
    try {
        object.plugin()->customizeOutBufferFormats(outFormats, inFormats, otherFormats, vualgo2::customizeOutExtend{});
    } catch (const std::exception& e) {
        throw HostError(capture.library, "", std::string("customizeOutBufferFormats threw: ") + e.what());
    }
    const std::string finished = object.finish();
    if (!finished.empty()) throw HostError(capture.library, "", finished);
    const auto it = outFormats.find(0);
    return it == outFormats.end() ? vualgo2::VuaFrameInfo{} : it->second;
}

}  // namespace pelta::host::import
