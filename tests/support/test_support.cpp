/*
 * Builds image buffers and metadata for tests, collects the log lines they assert on, and loads
 * plugin libraries with dlopen. The setters end in VuMetadata::update and turn a refusal into an
 * exception, so a wrong fixture stops a test at once instead of leaving a tag missing. A plugin
 * passes through dlopen, peltaconnect and a registry of its own, and is taken down in the reverse
 * order. Logs, dumps and reports belong to the whole process, so resetObservations has to run
 * before the action a test wants to watch.
 */
#include "test_support.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

#include "android_testing.h"
#include "debug_testing.h"
#include "metadata_testing.h"
#include "pluginutils_testing.h"

namespace pelta::test {

namespace {

// A format not listed counts as one byte per sample, so another 16-bit format has to be added here
// or its natural row pitch comes out at half the size.
uint32_t bytesPerSample(uint32_t format) {
    switch (format) {
        case vualgo2::kFormatRaw16:
        case vualgo2::kFormatP010:
            return 2;
        default:
            return 1;
    }
}

template <class T>
void setByName(VuMetadata& m, const char* name, const std::vector<T>& values) {
    // tagOf throws for an unknown name, so a misspelt tag is reported before update is tried.
    uint32_t tag = tagOf(name);
    if (m.update(tag, values.data(), values.size()) != 0)
        throw std::runtime_error(std::string("metadata update refused for ") + name);
}

template <class T>
void setById(VuMetadata& m, uint32_t tag, const std::vector<T>& values) {
    if (m.update(tag, values.data(), values.size()) != 0)
        throw std::runtime_error("metadata update refused for tag " + std::to_string(tag));
}

}  // namespace

TestImage::TestImage(uint32_t format, uint32_t width, uint32_t height, uint32_t stride, uint32_t scanline,
                     bool withPhysicalMetadata) {
    params.format = format;
    params.width = width;
    params.height = height;
    // A P010 image 8 pixels wide gets 8 x 2 = 16 bytes per row when no stride is given.
    params.stride = stride != 0 ? stride : width * bytesPerSample(format);
    params.scanline = scanline != 0 ? scanline : height;
    int planes = pelta::pluginutils::planeCount(format);
    // A format without a plane count still gets one plane, so that there is memory to point at.
    if (planes == 0) planes = 1;
    size_t total = 0;
    size_t offsets[3] = {0, 0, 0};
    for (int i = 0; i < planes; ++i) {
        offsets[i] = total;
        size_t rows = pelta::pluginutils::planeRows(format, params.scanline, i);
        // The same fallback for the rows: that single plane then takes stride x scanline bytes.
        if (rows == 0) rows = params.scanline;
        total += static_cast<size_t>(params.stride) * rows;
    }
    // Pointers are taken only after this, because assign sets the final size and may move the
    // storage. Resizing the vector later through memory() would leave params.plane dangling.
    mMemory.assign(total, 0);
    params.numberOfPlanes = static_cast<uint32_t>(planes);
    for (int i = 0; i < planes; ++i) {
        params.plane[i] = mMemory.data() + offsets[i];
        // Made-up descriptor numbers, distinct per plane (100, 101, 102); no file is opened for
        // them here.
        params.fd[i] = 100 + i;
    }
    params.bufferSize = static_cast<uint32_t>(total);
    params.metadata = makeMetadata();
    if (withPhysicalMetadata) params.physicalMetadata = makeMetadata();
}

size_t TestImage::planeBytes(int i) const {
    size_t rows = pelta::pluginutils::planeRows(params.format, params.scanline, i);
    return static_cast<size_t>(params.stride) * rows;
}

std::shared_ptr<VuMetadata> makeMetadata() { return std::make_shared<VuMetadata>(); }

uint32_t tagOf(const char* vendorName) {
    uint32_t tag = 0;
    // Without the throw, a failed lookup would hand tag 0 to the caller as if it were a real one.
    if (VuMetadata::getTagFromName(vendorName, &tag) != 0)
        throw std::runtime_error(std::string("unknown vendor tag ") + vendorName);
    return tag;
}

void setU8(VuMetadata& m, const char* name, std::vector<uint8_t> values) { setByName(m, name, values); }
void setI32(VuMetadata& m, const char* name, std::vector<int32_t> values) { setByName(m, name, values); }
void setF32(VuMetadata& m, const char* name, std::vector<float> values) { setByName(m, name, values); }
void setI64(VuMetadata& m, const char* name, std::vector<int64_t> values) { setByName(m, name, values); }
void setText(VuMetadata& m, const char* name, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Even an empty text stores one byte, so update never gets a count of 0 from here.
    bytes.push_back(0);
    setByName(m, name, bytes);
}
void setI32(VuMetadata& m, uint32_t tag, std::vector<int32_t> values) { setById(m, tag, values); }
void setI64(VuMetadata& m, uint32_t tag, std::vector<int64_t> values) { setById(m, tag, values); }
void setF32(VuMetadata& m, uint32_t tag, std::vector<float> values) { setById(m, tag, values); }

void resetObservations() {
    pelta::android::clearLog();
    pelta::debug::clearHostLog();
    pelta::debug::clearReports();
    pelta::pluginutils::clearDumps();
    pelta::pluginutils::clearPerfEvents();
    // Undoes a failure that an earlier test may have switched on.
    pelta::pluginutils::setCreatePerfLockFails(false);
    pelta::debug::setSwitches({3, 0xFFFFFFFFu, 1});
}

std::vector<std::string> androidLog() { return pelta::android::logLines(); }
std::vector<std::string> hostLog() { return pelta::debug::hostLogLines(); }

std::vector<std::string> logLinesWith(const std::string& piece, const std::string& piece2) {
    std::vector<std::string> out;
    for (const std::string& line : pelta::android::logLines())
        if (line.find(piece) != std::string::npos && (piece2.empty() || line.find(piece2) != std::string::npos))
            out.push_back(line);
    return out;
}

bool logContains(const std::string& piece) { return !logLinesWith(piece).empty(); }

ScopedProperty::ScopedProperty(std::string key, const std::string& value) : mKey(std::move(key)) {
    // The parameter has been moved from by now, so only mKey holds the name.
    pelta::android::setProperty(mKey, value);
}

ScopedProperty::~ScopedProperty() { pelta::android::clearProperty(mKey); }

std::string binaryDir() { return PELTA_BINARY_DIR; }
std::string testDataDir() { return PELTA_TEST_DATA_DIR; }
std::string pluginLibraryPath(const std::string& deliverable) { return binaryDir() + "/lib" + deliverable + ".so"; }

// A failed step leaves its reason in mError and mProvider null, so callers check ok() after
// construction. What was opened by then is still released by the destructor.
LoadedPlugin::LoadedPlugin(const std::string& deliverable) {
    std::string path = pluginLibraryPath(deliverable);
    // RTLD_NOW resolves undefined functions here, so a missing symbol fails the load instead of a
    // later call. RTLD_LOCAL keeps this library's symbols from satisfying those of libraries
    // loaded after it.
    mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr) {
        // dlerror clears its message when read, so a second call would return null.
        const char* why = dlerror();
        mError = why ? why : "dlopen failed";
        return;
    }
    using Connect = bool (*)(vualgo2::ProviderManager&);
    auto connect = reinterpret_cast<Connect>(dlsym(mHandle, "peltaconnect"));
    if (connect == nullptr) {
        mError = path + ": no peltaconnect";
        return;
    }
    mRegistry = std::make_unique<vualgo2::ProviderManager>();
    if (!connect(*mRegistry) || mRegistry->providers().size() != 1) {
        mError = path + ": peltaconnect did not register one provider";
        return;
    }
    // The cast is unchecked: the one registered provider has to be a PluginWraperProvider. The
    // pointer is borrowed from the registry and must not be used after it is reset.
    mProvider = static_cast<PluginWraperProvider*>(mRegistry->providers().front());
}

LoadedPlugin::~LoadedPlugin() {
    mRegistry.reset();  // the providers' code lives in the library: delete them first
    if (mHandle != nullptr) dlclose(mHandle);
}

// Gives a null pointer when loading failed. The object's code, its destructor included, lives in
// the library, so it has to be gone before this LoadedPlugin is.
std::unique_ptr<vualgo2::PluginWraper> LoadedPlugin::create() const {
    return std::unique_ptr<vualgo2::PluginWraper>(mProvider ? mProvider->create() : nullptr);
}

}  // namespace pelta::test
