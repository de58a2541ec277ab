#include "dumps/DumpImage.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "common/HostError.h"
#include "pluginutils_testing.h"

namespace pelta::host::dumps {

namespace {

namespace fs = std::filesystem;

uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Rows of all planes together for a scanline: the plane layout of the dump service.
uint64_t totalRows(uint32_t format, uint32_t scanline) {
    uint64_t rows = 0;
    for (int i = 0; i < pelta::pluginutils::planeCount(format); ++i)
        rows += pelta::pluginutils::planeRows(format, scanline, i);
    return rows;
}

struct Fit {
    ImageGeometry geometry;
    uint64_t padding = 0;  // bytes beyond the unpadded planes
};

// Row pitches are whole multiples of the alignment the buffer's allocator asks for: of two
// layouts that fit the size, the one with the more aligned stride is the likelier (up to 64).
int strideAlignment(uint64_t stride) {
    int bits = 0;
    while (bits < 6 && stride % (uint64_t{2} << bits) == 0) ++bits;
    return bits;
}

// Less padding first (it tells the formats apart), then the better aligned stride, then the
// smaller scanline.
bool better(const Fit& a, const Fit& b) {
    if (a.padding != b.padding) return a.padding < b.padding;
    const int alignA = strideAlignment(a.geometry.stride), alignB = strideAlignment(b.geometry.stride);
    if (alignA != alignB) return alignA > alignB;
    return a.geometry.scanline < b.geometry.scanline;
}

std::optional<Fit> fitFormat(const DumpName& name, uint64_t fileBytes, uint32_t format) {
    std::optional<Fit> best;
    const ImageGeometry tight{format, name.width, name.height, name.width * bytesPerSample(format), name.height};
    const uint64_t tightBytes = imageBytes(tight);
    // Buffers are padded to row counts that are multiples of small powers of two, if at all.
    uint64_t previous = 0;
    for (uint64_t alignment : {1, 2, 4, 8, 16, 32, 64, 128}) {
        const uint64_t scanline = alignUp(name.height, alignment);
        if (scanline == previous || scanline > UINT32_MAX) continue;
        previous = scanline;
        const uint64_t rows = totalRows(format, static_cast<uint32_t>(scanline));
        if (rows == 0 || fileBytes % rows != 0) continue;
        const uint64_t stride = fileBytes / rows;
        if (stride < tight.stride || stride > UINT32_MAX || stride % bytesPerSample(format) != 0) continue;
        Fit fit{{format, name.width, name.height, static_cast<uint32_t>(stride), static_cast<uint32_t>(scanline)},
                fileBytes - tightBytes};
        if (checkGeometry(fit.geometry)) continue;
        if (!best || better(fit, *best)) best = fit;
    }
    return best;
}

}  // namespace

std::optional<ImageGeometry> dumpGeometry(const DumpName& name, uint64_t fileBytes, uint32_t format) {
    std::vector<uint32_t> formats;
    if (format != 0) formats = {format};
    else if (name.format != 0) formats = {name.format};
    else if (name.source == DumpSource::GainMap) formats = {vualgo2::kFormatYuv420, vualgo2::kFormatP010};  // linear YUV
    else formats = {vualgo2::kFormatYuv420, vualgo2::kFormatP010, vualgo2::kFormatRaw16, vualgo2::kFormatY8};
    std::optional<Fit> best;
    for (uint32_t f : formats) {
        const auto fit = fitFormat(name, fileBytes, f);
        if (fit && (!best || better(*fit, *best))) best = fit;
    }
    if (!best) return std::nullopt;
    return best->geometry;
}

CaptureImage loadDumpImage(const std::string& path, const DumpName& name, uint32_t format) {
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(path, ec);
    if (ec) throw HostError(path, "", ec.message());
    const auto geometry = dumpGeometry(name, bytes, format);
    if (!geometry) {
        const uint32_t shown = format != 0 ? format : name.format;
        throw HostError(path, "", std::to_string(bytes) + " bytes do not make a " +
                                      (shown != 0 ? formatName(shown) + " "
                                       : name.source == DumpSource::GainMap ? std::string("YUV420 or P010 ")
                                                                            : std::string("YUV420, P010, RAW16 or Y8 ")) +
                                      std::to_string(name.width) + "x" + std::to_string(name.height) +
                                      " image at any stride and scanline");
    }
    CaptureImage image;
    image.geometry = *geometry;
    image.roleId = name.roleId;
    image.sourceFile = path;
    image.metadata = std::make_shared<VuMetadata>();
    allocateImage(image);
    loadImageFile(image, path, path, "");
    if (name.source == DumpSource::Deflicker) {
        uint32_t tag = 0;
        if (VuMetadata::getTagFromName("korvan.sensorinfo.colorFilterArrangement", &tag) == 0)
            image.metadata->update(tag, &name.arrangement, 1);
    }
    return image;
}

}  // namespace pelta::host::dumps
