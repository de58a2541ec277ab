#include "ProviderManager.h"

#include "PluginWraper.h"

// The engine's constants for plugin providers. A provider of another type or version is not a
// plugin this engine can drive.
const unsigned int PluginWraperProvider::PLUMA_INTERFACE_VERSION = 2;
const std::string PluginWraperProvider::PLUMA_PROVIDER_TYPE = "PluginWraper";

namespace vualgo2 {

Provider::~Provider() = default;

ProviderManager::ProviderManager() = default;

ProviderManager::~ProviderManager() {
    for (Provider* p : mProviders) delete p;
}

bool ProviderManager::add(Provider* provider) {
    if (provider == nullptr) return false;
    if (provider->plumaGetType() != PluginWraperProvider::PLUMA_PROVIDER_TYPE ||
        provider->getVersion() != PluginWraperProvider::PLUMA_INTERFACE_VERSION) {
        delete provider;
        return false;
    }
    mProviders.push_back(provider);
    return true;
}

Provider* ProviderManager::findByName(const std::string& name) const {
    for (Provider* p : mProviders) {
        // add() admitted only plugin providers.
        if (static_cast<PluginWraperProvider*>(p)->getName() == name) return p;
    }
    return nullptr;
}

}  // namespace vualgo2
