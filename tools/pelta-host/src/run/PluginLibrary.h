// A plugin library loaded as the engine loads it: dlopen, peltaconnect with a registry of its own,
// one provider. Closing destroys the registry (and so the provider, whose code lives in the
// library) before the library is unloaded.
#pragma once

#include <memory>
#include <string>

#include "PluginWraper.h"
#include "ProviderManager.h"
#include "run/CallObserver.h"

namespace pelta::host {

// The folder pelta-host runs from; plugin libraries named without a path are looked for there.
std::string hostBinaryDir();

// "com.korvan.plugin.idle" -> <hostBinaryDir>/libcom.korvan.plugin.idle.so; anything with a '/'
// or ending in ".so" is a path, relative to `baseDir`.
std::string resolveLibraryPath(const std::string& nameOrPath, const std::string& baseDir);

class PluginLibrary {
public:
    // Errors are HostErrors naming `file` and `field` (where the library was named).
    // `observeStep` hears "dlopen" and "peltaconnect" before each is made.
    PluginLibrary(const std::string& nameOrPath, const std::string& baseDir, const std::string& file,
                  const std::string& field, const CallObserver& observeStep = {});
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    PluginWraperProvider& provider() const { return *mProvider; }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
    void* mHandle = nullptr;
    std::unique_ptr<vualgo2::ProviderManager> mRegistry;
    PluginWraperProvider* mProvider = nullptr;
};

}  // namespace pelta::host
