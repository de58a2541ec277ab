// Small writers of metadata entries for the imported captures, by vendor tag name or by id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VuMetadata.h"

namespace pelta::host::import {

// Android's sensitivity tag (ISO), which the registry knows only by number.
constexpr uint32_t kSensorSensitivityTag = 0xE0002;

template <class T>
void setEntry(VuMetadata& metadata, uint32_t tag, const std::vector<T>& values);

template <class T>
void setVendorEntry(VuMetadata& metadata, const char* name, const std::vector<T>& values);

// A text entry, stored with its terminating NUL as the camera stack stores names.
void setVendorText(VuMetadata& metadata, const char* name, const std::string& text);

}  // namespace pelta::host::import
