/*
 * Decodes a 10- or 12-bit AVIF into interleaved 16-bit RGB samples and its colour information.
 * readAvif loads the whole file, has libavif decode it and convert YUV to RGB, then copies the
 * rows into an HdrImage. The libavif objects belong to scoped owners, so each throw on the way
 * frees them.
 */
#include "import/AvifReader.h"

#include <memory>

#include <avif/avif.h>

#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "import/FileKind.h"

namespace pelta::host::import {

namespace {

// libavif allocates these objects itself, so they must go back through its own destroy functions,
// not delete.
struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
struct ImageDeleter {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};

// Frees the pixel memory libavif allocated for an RGB image when it leaves scope.
struct RgbPixels {
    // Zeroed so that the pixel pointer is null until the allocation. The struct must not be
    // copied, or both copies would free the same pixels.
    avifRGBImage rgb{};
    ~RgbPixels() { avifRGBImageFreePixels(&rgb); }
};

}  // namespace

HdrImage readAvif(const std::string& path) {
    const std::string bytes = readWholeFile(path, kMaxBufferBytes);
    std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
    std::unique_ptr<avifImage, ImageDeleter> image(avifImageCreateEmpty());
    if (!decoder || !image) throw HostError(path, "", "out of memory");
    // The limit is checked by libavif before it allocates the planes.
    decoder->imageSizeLimit = static_cast<uint32_t>(kMaxPixels);
    const avifResult result = avifDecoderReadMemory(decoder.get(), image.get(),
                                                    reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (result != AVIF_RESULT_OK) {
        std::string detail = avifResultToString(result);
        if (decoder->diag.error[0] != '\0') detail += std::string(" (") + decoder->diag.error + ")";
        throw HostError(path, "", "not a readable AVIF: " + detail);
    }
    // The copy below reads 16-bit samples, which libavif writes only for depths above 8.
    if (image->depth != 10 && image->depth != 12)
        throw HostError(path, "", "a " + std::to_string(image->depth) +
                                      "-bit AVIF; an HDR import takes 10- or 12-bit AVIF");
    // The product is taken in 64 bits, as 65536 x 65536 would wrap to 0 in 32.
    if (image->width == 0 || image->height == 0 || uint64_t{image->width} * image->height > kMaxPixels)
        throw HostError(path, "", "size out of range");

    RgbPixels pixels;
    avifRGBImageSetDefaults(&pixels.rgb, image.get());
    pixels.rgb.format = AVIF_RGB_FORMAT_RGB;
    // Keeping the image's own depth avoids rescaling the codes, so they match maxCode below.
    pixels.rgb.depth = image->depth;
    avifRGBImageAllocatePixels(&pixels.rgb);
    if (pixels.rgb.pixels == nullptr) throw HostError(path, "", "out of memory");
    const avifResult converted = avifImageYUVToRGB(image.get(), &pixels.rgb);
    if (converted != AVIF_RESULT_OK)
        throw HostError(path, "", std::string("cannot be converted to RGB: ") + avifResultToString(converted));

    HdrImage hdr;
    hdr.image.width = image->width;
    hdr.image.height = image->height;
    // 10 bits give 1023, 12 bits 4095.
    hdr.image.maxCode = (1u << image->depth) - 1;
    hdr.image.rgb.resize(size_t{image->width} * image->height * 3);
    for (uint32_t y = 0; y < image->height; ++y) {
        // rowBytes counts bytes and is applied before the cast; the destination counts samples,
        // three to a pixel.
        const auto* row = reinterpret_cast<const uint16_t*>(pixels.rgb.pixels + size_t{y} * pixels.rgb.rowBytes);
        std::copy(row, row + size_t{image->width} * 3, hdr.image.rgb.begin() + size_t{y} * image->width * 3);
    }
    hdr.hasColourInfo = true;  // AVIF always carries code points (unspecified when absent)
    hdr.primaries = image->colorPrimaries;
    hdr.transfer = transferFromCicp(image->transferCharacteristics);
    return hdr;
}

}  // namespace pelta::host::import
