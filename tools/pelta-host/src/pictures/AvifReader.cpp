#include "pictures/AvifReader.h"

#include <memory>
#include <optional>

#include <avif/avif.h>

#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "pictures/Av1FrameSize.h"
#include "pictures/AvifGrid.h"
#include "pictures/ColourTags.h"
#include "pictures/FileKind.h"

namespace pelta::host::import {

namespace {

struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// Frees the pixel memory libavif allocated for an RGB image when it leaves scope.
struct RgbPixels {
    avifRGBImage rgb{};
    ~RgbPixels() { avifRGBImageFreePixels(&rgb); }
};

// A decoded frame smaller than the size the container declares would be scaled up by libavif
// (a 64 x 48 picture claiming 16384 x 16384 becomes 800 MB of interpolated pixels): refuse that
// before anything is decoded. A grid's coded frames are its tiles, which this check cannot relate
// to the picture's size; grids are left to libavif's own checks.
void checkCodedSize(const std::string& path, const std::string& bytes, const avifDecoder& decoder) {
    if (avifHasGridItem(bytes)) return;
    const uint32_t declaredWidth = decoder.image->width, declaredHeight = decoder.image->height;
    avifExtent extent{};
    std::optional<Av1FrameSize> coded;
    if (avifDecoderNthImageMaxExtent(&decoder, 0, &extent) == AVIF_RESULT_OK && extent.size > 0 &&
        extent.offset <= bytes.size() && extent.size <= bytes.size() - extent.offset)
        coded = av1FrameSize(reinterpret_cast<const uint8_t*>(bytes.data()) + extent.offset, extent.size);
    if (!coded) throw HostError(path, "", "the size of the image coded in it cannot be read (no AV1 sequence header)");
    if (coded->width != declaredWidth || coded->height != declaredHeight)
        throw HostError(path, "", "its container declares " + std::to_string(declaredWidth) + "x" +
                                      std::to_string(declaredHeight) + " pixels ('ispe') but the image coded in it is " +
                                      std::to_string(coded->width) + "x" + std::to_string(coded->height));
}

}  // namespace

HdrImage readAvif(const std::string& path) {
    const std::string bytes = readWholeFile(path, kMaxBufferBytes);
    std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
    if (!decoder) throw HostError(path, "", "out of memory");
    // The limit is checked by libavif before it allocates the planes.
    decoder->imageSizeLimit = static_cast<uint32_t>(kMaxPixels);
    avifResult result = avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
    if (result == AVIF_RESULT_OK) {
        checkCodedSize(path, bytes, *decoder);
        result = avifDecoderNextImage(decoder.get());
    }
    if (result != AVIF_RESULT_OK) {
        std::string detail = avifResultToString(result);
        if (decoder->diag.error[0] != '\0') detail += std::string(" (") + decoder->diag.error + ")";
        throw HostError(path, "", "not a readable AVIF: " + detail);
    }
    const avifImage* image = decoder->image;  // owned by the decoder
    if (image->depth != 10 && image->depth != 12)
        throw HostError(path, "", "a " + std::to_string(image->depth) +
                                      "-bit AVIF; an HDR import takes 10- or 12-bit AVIF");
    if (image->width == 0 || image->height == 0 || uint64_t{image->width} * image->height > kMaxPixels)
        throw HostError(path, "", "size out of range");

    RgbPixels pixels;
    avifRGBImageSetDefaults(&pixels.rgb, image);
    pixels.rgb.format = AVIF_RGB_FORMAT_RGB;
    pixels.rgb.depth = image->depth;
    avifRGBImageAllocatePixels(&pixels.rgb);
    if (pixels.rgb.pixels == nullptr) throw HostError(path, "", "out of memory");
    const avifResult converted = avifImageYUVToRGB(image, &pixels.rgb);
    if (converted != AVIF_RESULT_OK)
        throw HostError(path, "", std::string("cannot be converted to RGB: ") + avifResultToString(converted));

    HdrImage hdr;
    hdr.image.width = image->width;
    hdr.image.height = image->height;
    hdr.image.maxCode = (1u << image->depth) - 1;
    hdr.image.rgb.resize(size_t{image->width} * image->height * 3);
    for (uint32_t y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(pixels.rgb.pixels + size_t{y} * pixels.rgb.rowBytes);
        std::copy(row, row + size_t{image->width} * 3, hdr.image.rgb.begin() + size_t{y} * image->width * 3);
    }
    hdr.hasColourInfo = true;  // AVIF always carries code points (unspecified when absent)
    hdr.primaries = image->colorPrimaries;
    hdr.transfer = transferFromCicp(image->transferCharacteristics);
    // A colr box may hold an ICC profile instead of (or beside) the code points.
    if (image->icc.data != nullptr && image->icc.size > 0 && image->icc.size <= kMaxIccProfileBytes)
        hdr.iccProfile.assign(reinterpret_cast<const char*>(image->icc.data), image->icc.size);
    return hdr;
}

}  // namespace pelta::host::import
