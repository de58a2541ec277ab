// Debug dumps of a request: raw planes through the engine's dump service, and the SDR and P010
// inputs as baseline JPEG files encoded from their YUV 4:2:0 planes without colour conversion.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "GainMapPlugin.h"
#include "GainMapPluginSettings.h"
#include "GuardedJpegCompressor.h"
#include "PluginLog.h"
#include "PluginUtils.h"
#include "VuMetadata.h"

#define VU_LOG_TAG "VuAlgoEngine"

namespace vualgo2 {

namespace {

// The image name comes from capture metadata and becomes part of a file path: keep only
// characters that cannot leave the dump folder or start a hidden or relative name.
std::string safeBaseName(const std::string& imageName) {
    std::string base = imageName.substr(0, imageName.find('.'));
    for (char& ch : base) {
        const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-';
        if (!plain) ch = '_';
    }
    return base;
}

std::string imageNameOf(const ImageParams* sdr) {
    if (sdr == nullptr || sdr->metadata == nullptr) return std::string();
    camera_metadata_entry_t entry = sdr->metadata->find("korvan.snapshot.imageName");
    if (entry.count == 0) return std::string();
    const char* text = reinterpret_cast<const char*>(entry.data.u8);
    return std::string(text, strnlen(text, entry.count));
}

// Hands the image to the started compressor in batches of its raw-data rows, until the image is
// written or the compressor failed.
void writeRawBatches(gainmap::GuardedJpegCompressor& compressor, const ImageParams& image) {
    jpeg_compress_struct& cinfo = compressor.info();
    const bool p010 = image.format == kFormatP010;
    const uint32_t width = image.width, height = image.height;
    const unsigned rowsPerBatch = static_cast<unsigned>(cinfo.max_v_samp_factor * DCTSIZE);
    // The encoder reads whole blocks: rows padded to the components' block widths. 8-bit luma rows
    // are handed over in place when the buffer's stride covers that padding, copied otherwise.
    const size_t lumaPadded = static_cast<size_t>(cinfo.comp_info[0].width_in_blocks) * DCTSIZE;
    const size_t chromaPadded = static_cast<size_t>(cinfo.comp_info[1].width_in_blocks) * DCTSIZE;
    const bool lumaInPlace = !p010 && image.stride >= lumaPadded;
    std::vector<uint8_t> cb(rowsPerBatch / 2 * chromaPadded, 0), cr(rowsPerBatch / 2 * chromaPadded, 0);
    std::vector<uint8_t> lumaCopy(lumaInPlace ? 0 : rowsPerBatch * lumaPadded, 0);
    std::vector<JSAMPROW> yRows(rowsPerBatch), cbRows(rowsPerBatch / 2), crRows(rowsPerBatch / 2);
    for (unsigned i = 0; i < rowsPerBatch / 2; ++i) {
        cbRows[i] = cb.data() + i * chromaPadded;
        crRows[i] = cr.data() + i * chromaPadded;
    }
    JSAMPARRAY planes[3] = {yRows.data(), cbRows.data(), crRows.data()};

    while (cinfo.next_scanline < height) {
        for (unsigned i = 0; i < rowsPerBatch; ++i) {
            // Rows past the image repeat its last row, so the encoder never reads unset memory.
            const uint32_t y = std::min<uint32_t>(cinfo.next_scanline + i, height - 1);
            const uint8_t* lumaRow = image.plane[0] + static_cast<size_t>(y) * image.stride;
            const uint8_t* chromaRow = image.plane[1] + static_cast<size_t>(y / 2) * image.stride;
            if (lumaInPlace) {
                yRows[i] = const_cast<uint8_t*>(lumaRow);
            } else {
                uint8_t* row = lumaCopy.data() + static_cast<size_t>(i) * lumaPadded;
                for (uint32_t x = 0; x < width; ++x) row[x] = p010 ? lumaRow[2 * x + 1] : lumaRow[x];
                std::memset(row + width, row[width - 1], lumaPadded - width);
                yRows[i] = row;
            }
            if ((i & 1) == 0) {
                uint8_t* cbRow = cbRows[i / 2];
                uint8_t* crRow = crRows[i / 2];
                for (uint32_t k = 0; k < width / 2; ++k) {
                    cbRow[k] = p010 ? chromaRow[4 * k + 1] : chromaRow[2 * k];
                    crRow[k] = p010 ? chromaRow[4 * k + 3] : chromaRow[2 * k + 1];
                }
            }
        }
        const unsigned scanline = cinfo.next_scanline;
        JDIMENSION written = 0;
        if (!compressor.run([&cinfo, &planes, &written, rowsPerBatch] {
                written = jpeg_write_raw_data(&cinfo, planes, rowsPerBatch);
            }))
            return;
        if (written != rowsPerBatch) {
            VU_LOGE("compressed %u lines, expected %u (total %u/%u)", written, rowsPerBatch, scanline, height);
            if (written == 0) return;  // no progress would loop forever
        }
    }
}

}  // namespace

void GainMapPlugin::dumpImg(const ImageParams& image, const char* stem) {
    VuImageBuffer buffer;
    std::memset(&buffer, 0, sizeof(buffer));
    convertImageParams(image, buffer);
    char name[64];
    std::snprintf(name, sizeof(name), "%s_%dx%d", stem, buffer.width, buffer.height);
    PluginUtils::dumpToFile(name, &buffer);
}

void GainMapPlugin::dumpYuvImgToJpeg(const ImageParams& image, std::string name) {
    const std::string path = PluginUtils::getDumpPath() + name + ".jpg";
    const bool p010 = image.format == kFormatP010;
    const size_t bytesPerSample = p010 ? 2 : 1;
    const uint32_t width = image.width, height = image.height;
    if (image.plane[0] == nullptr || image.plane[1] == nullptr || width == 0 || height == 0 ||
        image.stride < width * bytesPerSample) {
        VU_LOGE("image %ux%u stride %u cannot be encoded", width, height, image.stride);
        return;
    }

    gainmap::GuardedJpegCompressor compressor;
    if (!compressor.ok()) {
        VU_LOGE("JPEG dump %s not started: %s", path.c_str(), compressor.error());
        return;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        VU_LOGE("open file failed: %s", path.c_str());
        return;
    }
    jpeg_compress_struct& cinfo = compressor.info();
    compressor.run([&cinfo, file, width, height] {
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = width;
        cinfo.image_height = height;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_YCbCr;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 100, TRUE);
        jpeg_set_colorspace(&cinfo, JCS_YCbCr);
        cinfo.raw_data_in = TRUE;
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 2;
        cinfo.comp_info[1].h_samp_factor = 1;
        cinfo.comp_info[1].v_samp_factor = 1;
        cinfo.comp_info[2].h_samp_factor = 1;
        cinfo.comp_info[2].v_samp_factor = 1;
        jpeg_start_compress(&cinfo, TRUE);
    });
    if (compressor.ok()) writeRawBatches(compressor, image);
    compressor.run([&cinfo] { jpeg_finish_compress(&cinfo); });

    // A write error (a full disk) is fatal to the encoder but not to the request: the dump is
    // given up, and the partial file it left goes too.
    const bool closed = std::fclose(file) == 0;
    if (!compressor.ok() || !closed) {
        VU_LOGE("JPEG dump %s failed: %s; file removed", path.c_str(),
                compressor.ok() ? std::strerror(errno) : compressor.error());
        std::remove(path.c_str());
    }
}

void GainMapPlugin::runDumps(const ImageParams* const inputs[4], const ImageParams& output,
                             const std::shared_ptr<gainmapOutImgWrapper>& side1,
                             const std::shared_ptr<gainmapOutImgWrapper>& side2) {
    const gainmap::PluginSettings& settings = gainmap::pluginSettings();
    if (settings.dump != 0) {
        static const char* const kStems[4] = {"gainmap_in_yuv420", "gainmap_in_p010", "gainmap_in_LinearYuv",
                                              "gainmap_in_raw"};
        for (int port = 0; port < 4; ++port)
            if (inputs[port]) dumpImg(*inputs[port], kStems[port]);
        dumpImg(output, "gainmap_out");
        if (side1) dumpImg(side1->image, side1->dumpName.c_str());
        if (side2) dumpImg(side2->image, side2->dumpName.c_str());
    }
    if (settings.dumpToJpeg != 0) {
        const std::string base = safeBaseName(imageNameOf(inputs[0]));
        if (inputs[0]) dumpYuvImgToJpeg(*inputs[0], base + "_sdr");
        if (inputs[1]) dumpYuvImgToJpeg(*inputs[1], base + "_hdr");
    }
}

}  // namespace vualgo2
