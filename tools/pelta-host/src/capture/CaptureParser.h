// Reads a capture file into a Capture: every field checked, every buffer file loaded, every
// metadata entry built. Errors are HostErrors naming the capture file and the field.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "capture/Capture.h"

namespace pelta::host {

// Largest capture file read (the JSON, not the buffers it names).
constexpr size_t kMaxCaptureFileBytes = size_t{16} << 20;
// Android's limit on a property value (PROPERTY_VALUE_MAX less the NUL).
constexpr size_t kMaxPropertyValue = 91;
// An input's EXIF file: what one JPEG APP1 segment holds after its "Exif\0\0" namespace.
constexpr size_t kMaxExifFileBytes = 65533 - 6;

Capture parseCaptureFile(const std::string& path);

// `file` is used in messages; relative buffer paths start at `baseDir`.
Capture parseCapture(const nlohmann::json& root, const std::string& file, const std::string& baseDir);

}  // namespace pelta::host
