// Helpers shared by the test suites: buffers with their own memory, metadata, observation of the
// stand-ins, and loading a plugin library the way the engine does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PluginWraper.h"
#include "VuMetadata.h"

namespace pelta::test {

// An image buffer with memory of its own, described by an ImageParams as the engine would.
// stride 0 picks the natural row pitch (width x bytes per sample); scanline 0 means height.
// The planes follow the capture layout (see pluginutils_testing.h). metadata and
// physicalMetadata start as fresh, empty containers (physicalMetadata only when asked).
class TestImage {
public:
    TestImage(uint32_t format, uint32_t width, uint32_t height, uint32_t stride = 0, uint32_t scanline = 0,
              bool withPhysicalMetadata = false);
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    vualgo2::ImageParams params;
    uint8_t* plane(int i) { return params.plane[i]; }
    size_t planeBytes(int i) const;
    VuMetadata& metadata() { return *params.metadata; }
    std::vector<uint8_t>& memory() { return mMemory; }

private:
    std::vector<uint8_t> mMemory;
};

std::shared_ptr<VuMetadata> makeMetadata();

// Set an entry by vendor tag name (must be known to the registry) or by id.
void setU8(VuMetadata& m, const char* name, std::vector<uint8_t> values);
void setI32(VuMetadata& m, const char* name, std::vector<int32_t> values);
void setF32(VuMetadata& m, const char* name, std::vector<float> values);
void setI64(VuMetadata& m, const char* name, std::vector<int64_t> values);
void setText(VuMetadata& m, const char* name, const std::string& text);  // bytes, NUL included
void setI32(VuMetadata& m, uint32_t tag, std::vector<int32_t> values);
void setI64(VuMetadata& m, uint32_t tag, std::vector<int64_t> values);
void setF32(VuMetadata& m, uint32_t tag, std::vector<float> values);
uint32_t tagOf(const char* vendorName);

// Clears the Android log, the host log, dumps, boost events and issue reports, and sets the log
// switches to let everything through.
void resetObservations();
std::vector<std::string> androidLog();
std::vector<std::string> hostLog();
// Lines of the Android log that contain every one of the given pieces.
std::vector<std::string> logLinesWith(const std::string& piece, const std::string& piece2 = "");
bool logContains(const std::string& piece);

// Sets a property for the duration of a scope and restores the earlier state afterwards.
class ScopedProperty {
public:
    ScopedProperty(std::string key, const std::string& value);
    ~ScopedProperty();

private:
    std::string mKey;
};

// A plugin library loaded with dlopen, connected through peltaconnect to a registry of its own.
// Settings read at load come from the properties set before construction.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& deliverable);  // e.g. "com.korvan.plugin.idle"
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool ok() const { return mProvider != nullptr; }
    const std::string& error() const { return mError; }
    PluginWraperProvider* provider() const { return mProvider; }
    vualgo2::ProviderManager& registry() { return *mRegistry; }
    void* handle() const { return mHandle; }
    // A new plugin object, deleted through its virtual destructor when the pointer goes.
    std::unique_ptr<vualgo2::PluginWraper> create() const;

private:
    void* mHandle = nullptr;
    std::unique_ptr<vualgo2::ProviderManager> mRegistry;
    PluginWraperProvider* mProvider = nullptr;
    std::string mError;
};

// Full path of lib<deliverable>.so in the build's output folder.
std::string pluginLibraryPath(const std::string& deliverable);
// Folder of the build's binaries, and of the reference data in the repository (tests/data).
std::string binaryDir();
std::string testDataDir();

}  // namespace pelta::test
