#include "ultrahdr/UltraHdrResult.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/AtomicFile.h"
#include "common/HostError.h"
#include "container/ExifBlock.h"
#include "container/JpegSegments.h"
#include "ultrahdr/GainMapResultFolder.h"
#include "ultrahdr/JpegCodec.h"
#include "ultrahdr/UltraHdrEncoder.h"

namespace pelta::host::uhdr {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxJpegSide = 65500;  // libjpeg's JPEG_MAX_DIMENSION

// A JPEG frame's sides are 16-bit and libjpeg takes at most 65500: a larger picture has a gain
// map, but no file can carry it. Empty when the sides fit.
std::string sideProblem(const char* what, uint32_t width, uint32_t height) {
    if (width <= kMaxJpegSide && height <= kMaxJpegSide) return {};
    return std::string("the ") + what + " is " + std::to_string(width) + "x" + std::to_string(height) +
           ": a JPEG image's sides are at most " + std::to_string(kMaxJpegSide) + " pixels";
}

// The view borrows `image.memory`, so the image must outlive it.
Yuv420View yuvView(const CaptureImage& image) {
    const ImageGeometry& g = image.geometry;
    Yuv420View v;
    v.luma = image.memory.data();
    v.lumaStride = g.stride;
    // Chroma follows `scanline` rows of luma, not `height` rows: stride 1024 and scanline 768 put
    // it at byte 786432.
    v.chroma = image.memory.data() + size_t{g.stride} * g.scanline;
    v.chromaStride = g.stride;
    v.crFirst = g.format == vualgo2::kFormatNv21;
    v.width = g.width;
    v.height = g.height;
    return v;
}

// The photo's EXIF made true of the primary (its size, its colour space; no thumbnail). One that
// cannot be read is left out with a warning: the picture is worth more than its tags.
std::vector<uint8_t> primaryExif(const GainMapResult& result) {
    if (result.exif.empty()) return {};
    ExifTarget target;
    target.width = result.sdr.geometry.width;
    target.height = result.sdr.geometry.height;
    target.colourSpace = result.gamut == SdrGamut::Bt709 ? ExifColourSpace::Srgb : ExifColourSpace::Uncalibrated;
    try {
        return exifForImage(result.exif, target);
    } catch (const ExifFormatError& e) {
        // Named by what it is: during a run the folder still has its temporary name.
        std::fprintf(stderr, "pelta-host: warning: the SDR photo's EXIF: %s; %s is written without it\n", e.what(),
                     kUltraHdrFileName);
        return {};
    }
}

void writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFileAtomically(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

UltraHdrOutcome writeUltraHdrFromResult(const std::string& dir, const std::string& outFile, int quality) {
    UltraHdrOutcome outcome;
    const std::optional<GainMapResult> result = readGainMapResult(dir, &outcome.reason, &outcome.recordFound);
    if (!result) return outcome;
    std::string tooLarge = sideProblem("SDR input", result->sdr.geometry.width, result->sdr.geometry.height);
    if (tooLarge.empty()) tooLarge = sideProblem("gain map", result->area.width, result->area.height);
    if (!tooLarge.empty()) {
        outcome.reason = tooLarge;
        return outcome;
    }
    GreyView map;
    map.data = result->map.data();
    map.stride = result->area.width;
    map.width = result->area.width;
    map.height = result->area.height;
    std::vector<uint8_t> file;
    try {
        file = encodeUltraHdr(yuvView(result->sdr), result->gamut, map, result->values, quality,
                              primaryExif(*result));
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
