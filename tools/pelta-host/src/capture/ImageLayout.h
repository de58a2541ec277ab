// What pelta-host knows about the pixel formats of capture buffers, and the sanity limits that
// keep a typing error in a capture from turning into a multi-gigabyte allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pelta::host {

// Largest image pelta-host accepts (width x height), and largest buffer memory in bytes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
constexpr uint64_t kMaxBufferBytes = uint64_t{1} << 30;
// Largest memory of all buffers of one capture together, inputs and outputs: a burst of eight
// 50-megapixel RAW16 frames takes 800 MB and its outputs a few hundred more, so twice that
// leaves room; eight buffers at the per-buffer limit (each a few bytes of JSON) do not fit.
constexpr uint64_t kMaxCaptureBytes = uint64_t{2} << 30;

struct ImageGeometry {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;    // bytes
    uint32_t scanline = 0;  // rows per plane
};

bool isKnownFormat(uint32_t format);
// Bytes of one sample of the luma (or only) plane: 2 for RAW16 and P010, else 1.
uint32_t bytesPerSample(uint32_t format);
// "RAW16", "NV21", "YUV420", "P010", "Y8", "BLOB" or the number.
std::string formatName(uint32_t format);
// The code of a format name formatName gives ("RAW16", "P010", ...), or 0.
uint32_t formatFromName(const std::string& name);
// Bytes of the planes back to back (the capture file layout).
size_t imageBytes(const ImageGeometry& g);

struct GeometryProblem {
    std::string field;  // "format", "width", "stride", ...
    std::string message;
};
// Why this geometry cannot describe a buffer, or nothing when it can.
std::optional<GeometryProblem> checkGeometry(const ImageGeometry& g);

class JsonObjectReader;
// The geometry of a buffer as a result.json lists it (format, width, height, stride, scanline,
// all required), checked; errors name the buffer's field.
ImageGeometry readResultGeometry(const JsonObjectReader& buffer);

}  // namespace pelta::host
