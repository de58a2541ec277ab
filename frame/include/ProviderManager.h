// The engine's provider registry (com.korvan.camdfx).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vualgo2 {

class Provider {
public:
    virtual ~Provider();
    virtual unsigned int getVersion() const = 0;
    virtual std::string plumaGetType() const = 0;
};

class ProviderManager {
public:
    ProviderManager();
    ~ProviderManager();  // deletes every provider it was given
    ProviderManager(const ProviderManager&) = delete;
    ProviderManager& operator=(const ProviderManager&) = delete;

    // Takes ownership. Providers of an unknown type or an incompatible version are refused
    // (and deleted); returns whether the provider was kept.
    bool add(Provider* provider);

    const std::vector<Provider*>& providers() const { return mProviders; }
    // The plugin provider registered under this name, or null.
    Provider* findByName(const std::string& name) const;

private:
    std::vector<Provider*> mProviders;
};

}  // namespace vualgo2
