// Properties that hold for one run of a plugin only: set when made, cleared when it goes, so the
// next capture (in a demo, a soak, an import's question to the plugin) starts from a clean store.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "android_testing.h"

namespace pelta::host {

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

}  // namespace pelta::host
