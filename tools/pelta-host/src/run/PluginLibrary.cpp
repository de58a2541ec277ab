/*
 * Turns a plugin name into a library path, loads that library and lets its peltaconnect function
 * fill a registry, from which the one provider is taken. A library that fails one of the checks on
 * the way is reported as a HostError carrying the caller's file and field. The provider pointer is
 * borrowed from the registry and its code from the library, so neither may be used once this
 * object is gone.
 */
#include "run/PluginLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/HostError.h"

namespace pelta::host {

namespace fs = std::filesystem;

std::string hostBinaryDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

std::string resolveLibraryPath(const std::string& nameOrPath, const std::string& baseDir) {
    // With baseDir /cfg, sub/x.so becomes /cfg/sub/x.so, /opt/x.so stays as it is, and plain idle
    // becomes libidle.so in the program's own folder.
    const bool isPath = nameOrPath.find('/') != std::string::npos ||
                        (nameOrPath.size() > 3 && nameOrPath.compare(nameOrPath.size() - 3, 3, ".so") == 0);
    if (!isPath) return (fs::path(hostBinaryDir()) / ("lib" + nameOrPath + ".so")).string();
    if (nameOrPath[0] == '/' || baseDir.empty()) return nameOrPath;
    return (fs::path(baseDir) / nameOrPath).string();
}

PluginLibrary::PluginLibrary(const std::string& nameOrPath, const std::string& baseDir, const std::string& file,
                             const std::string& field, const CallObserver& observeStep)
    : mPath(resolveLibraryPath(nameOrPath, baseDir)) {
    std::error_code ec;
    if (!fs::exists(mPath, ec)) throw HostError(file, field, mPath + " does not exist (is the plugin built?)");
    // Clears any older error, so that the text read after a failed dlopen is about this one.
    dlerror();
    if (observeStep) observeStep("dlopen");
    mHandle = dlopen(mPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr) {
        const char* why = dlerror();
        throw HostError(file, field, "cannot load " + mPath + ": " + (why ? why : "dlopen failed"));
    }
    using Connect = bool (*)(vualgo2::ProviderManager&);
    auto connect = reinterpret_cast<Connect>(dlsym(mHandle, "peltaconnect"));
    if (connect == nullptr) {
        // The destructor does not run for a constructor that throws, so the handle is closed here.
        dlclose(mHandle);
        throw HostError(file, field, mPath + " has no peltaconnect: not a plugin library");
    }
    mRegistry = std::make_unique<vualgo2::ProviderManager>();
    if (observeStep) observeStep("peltaconnect");
    const bool connected = connect(*mRegistry);
    if (!connected || mRegistry->providers().size() != 1) {
        const size_t count = mRegistry->providers().size();
        // The count had to be read before this, and the registry has to go before dlclose takes
        // away its providers' code.
        mRegistry.reset();
        dlclose(mHandle);
        throw HostError(file, field,
                        mPath + ": peltaconnect returned " + (connected ? "true" : "false") + " and registered " +
                            std::to_string(count) + " plugin provider(s) the engine accepts, expected 1");
    }
    // The registry admits only providers of the plugin type (see ProviderManager::add).
    mProvider = static_cast<PluginWraperProvider*>(mRegistry->providers().front());
}

PluginLibrary::~PluginLibrary() {
    mRegistry.reset();  // the providers' code lives in the library
    if (mHandle != nullptr) dlclose(mHandle);
}

}  // namespace pelta::host
