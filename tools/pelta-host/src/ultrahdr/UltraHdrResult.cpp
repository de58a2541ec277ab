#include "ultrahdr/UltraHdrResult.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/HostError.h"
#include "container/JpegSegments.h"
#include "ultrahdr/GainMapResultFolder.h"
#include "ultrahdr/JpegCodec.h"
#include "ultrahdr/UltraHdrEncoder.h"

namespace pelta::host::uhdr {

namespace fs = std::filesystem;

namespace {

Yuv420View yuvView(const CaptureImage& image) {
    const ImageGeometry& g = image.geometry;
    Yuv420View v;
    v.luma = image.memory.data();
    v.lumaStride = g.stride;
    v.chroma = image.memory.data() + size_t{g.stride} * g.scanline;
    v.chromaStride = g.stride;
    v.crFirst = g.format == vualgo2::kFormatNv21;
    v.width = g.width;
    v.height = g.height;
    return v;
}

void writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw HostError(path, "", "could not be written");
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw HostError(path, "", "could not be written: " + ec.message());
    }
}

}  // namespace

UltraHdrOutcome writeUltraHdrFromResult(const std::string& dir, const std::string& outFile, int quality) {
    UltraHdrOutcome outcome;
    const std::optional<GainMapResult> result = readGainMapResult(dir, &outcome.reason, &outcome.recordFound);
    if (!result) return outcome;
    GreyView map;
    map.data = result->map.data();
    map.stride = result->area.width;
    map.width = result->area.width;
    map.height = result->area.height;
    std::vector<uint8_t> file;
    try {
        file = encodeUltraHdr(yuvView(result->sdr), result->gamut, map, result->values, quality);
    } catch (const std::invalid_argument& e) {
        outcome.reason = e.what();
        return outcome;
    } catch (const JpegCodecError& e) {
        throw HostError(outFile, "", e.what());
    } catch (const JpegFormatError& e) {
        throw HostError(outFile, "", e.what());
    }
    writeAtomically(outFile, file);
    outcome.written = true;
    outcome.area = result->area;
    outcome.bytes = file.size();
    return outcome;
}

}  // namespace pelta::host::uhdr
