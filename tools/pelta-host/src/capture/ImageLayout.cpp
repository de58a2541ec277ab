/*
 * Holds the rules for pixel formats and buffer geometry that the capture parser and result reader
 * share. checkGeometry is the centre: it reports the first broken rule as a field and a message,
 * and leaves the throwing to its caller, which knows the file. The byte sizes come from
 * pluginutils, so imageBytes should be relied on only for a geometry that has passed the check.
 */
#include "capture/ImageLayout.h"

#include "VuaPluginTypes.h"
#include "common/JsonFields.h"
#include "pluginutils_testing.h"

namespace pelta::host {

bool isKnownFormat(uint32_t format) { return pelta::pluginutils::planeCount(format) > 0; }

// Any other code gives 1, even an unknown one, so callers test isKnownFormat first.
uint32_t bytesPerSample(uint32_t format) {
    return (format == vualgo2::kFormatRaw16 || format == vualgo2::kFormatP010) ? 2 : 1;
}

std::string formatName(uint32_t format) {
    switch (format) {
        case vualgo2::kFormatRaw16: return "RAW16";
        case vualgo2::kFormatBlob: return "BLOB";
        case vualgo2::kFormatNv21: return "NV21";
        case vualgo2::kFormatYuv420: return "YUV420";
        case vualgo2::kFormatP010: return "P010";
        case vualgo2::kFormatY8: return "Y8";
        default: return std::to_string(format);
    }
}

// Compares with formatName's output, so the spellings live in one place. The match is exact:
// "NV21" is found, "nv21" is not and gives 0.
uint32_t formatFromName(const std::string& name) {
    for (uint32_t format : {uint32_t{vualgo2::kFormatRaw16}, uint32_t{vualgo2::kFormatBlob}, uint32_t{vualgo2::kFormatNv21},
                            uint32_t{vualgo2::kFormatYuv420}, uint32_t{vualgo2::kFormatP010}, uint32_t{vualgo2::kFormatY8}})
        if (formatName(format) == name) return format;
    return 0;
}

// Depends on stride and scanline, not on width and height, so padding is included.
size_t imageBytes(const ImageGeometry& g) { return pelta::pluginutils::layoutBytes(g.format, g.stride, g.scanline); }

// Returns nullopt when every rule holds. The order counts: later tests rely on a known format and
// nonzero sizes.
std::optional<GeometryProblem> checkGeometry(const ImageGeometry& g) {
    if (!isKnownFormat(g.format))
        return GeometryProblem{"format", "unknown pixel format " + std::to_string(g.format) +
                                             " (known: 32 RAW16, 33 BLOB, 17 NV21, 35 YUV420, 54 P010, "
                                             "538982489 Y8)"};
    if (g.width == 0) return GeometryProblem{"width", "must be at least 1"};
    if (g.height == 0) return GeometryProblem{"height", "must be at least 1"};
    // Two 32-bit factors cannot overflow 64 bits, so the limit is compared with the true product.
    const uint64_t pixels = uint64_t{g.width} * g.height;
    if (pixels > kMaxPixels)
        return GeometryProblem{"width", std::to_string(g.width) + "x" + std::to_string(g.height) +
                                            " is more than " + std::to_string(kMaxPixels) + " pixels"};
    const uint64_t rowBytes = uint64_t{g.width} * bytesPerSample(g.format);
    // RAW16 at width 4000 needs 8000 bytes: 7998 fails here, 8001 fails the next test for being
    // odd, and 8002 passes both.
    if (g.stride < rowBytes)
        return GeometryProblem{"stride", std::to_string(g.stride) + " bytes is less than a row of " +
                                             std::to_string(rowBytes) + " bytes (width x bytes per sample)"};
    // 16-bit samples start on even bytes in every row; a plugin indexes rows in samples.
    if (g.stride % bytesPerSample(g.format) != 0)
        return GeometryProblem{"stride", std::to_string(g.stride) + " bytes is not a whole number of " +
                                             std::to_string(bytesPerSample(g.format)) + "-byte samples"};
    if (g.scanline < g.height)
        return GeometryProblem{"scanline", std::to_string(g.scanline) + " rows is less than the height " +
                                               std::to_string(g.height)};
    // The first plane alone (stride x scanline, which cannot wrap) settles the largest geometries,
    // before the sum over all planes could wrap around 64 bits and pass as a small buffer.
    const uint64_t firstPlane = uint64_t{g.stride} * g.scanline;
    if (firstPlane > kMaxBufferBytes)
        return GeometryProblem{"stride", "the planes would take at least " + std::to_string(firstPlane) +
                                             " bytes, more than " + std::to_string(kMaxBufferBytes)};
    // Covers the further planes: the first may fit on its own while the sum does not.
    const uint64_t bytes = imageBytes(g);
    if (bytes > kMaxBufferBytes)
        return GeometryProblem{"stride", "the planes would take " + std::to_string(bytes) + " bytes, more than " +
                                             std::to_string(kMaxBufferBytes)};
    return std::nullopt;
}

// All five fields are read without a default, whereas parseImage fills in a missing stride or
// scanline. The geometry is returned only after it passes the same check.
ImageGeometry readResultGeometry(const JsonObjectReader& buffer) {
    ImageGeometry g;
    g.format = buffer.u32("format");
    g.width = buffer.u32("width");
    g.height = buffer.u32("height");
    g.stride = buffer.u32("stride");
    g.scanline = buffer.u32("scanline");
    if (const auto problem = checkGeometry(g)) buffer.fail(problem->field, problem->message);
    return g;
}

}  // namespace pelta::host
