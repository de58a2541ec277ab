#include "GainMapPlugin.h"

#include <algorithm>
#include <cstring>

#include "GainMapGeneratorSettings.h"
#include "GainMapMetadataRecord.h"
#include "GainMapPathChoice.h"
#include "GainMapPluginSettings.h"
#include "PluginLog.h"
#include "VuMetadata.h"
#include "ultraHdrGainmap.h"

#define VU_LOG_TAG "VuAlgoEngine"

namespace vualgo2 {

namespace {

using gainmap::GainMapPath;
using gainmap::Slot;
using Wrapper = GainMapPlugin::gainmapOutImgWrapper;

constexpr uint32_t kFrameworkCameraUpsideDown = 17;
constexpr uint32_t kSuperHdModeA = 0x9004;
constexpr uint32_t kSuperHdModeB = 0x9007;
constexpr int kRequestRefused = 1;

const char* const kTagEnabled = "com.korvan.ultraHDR.enabled";
const char* const kTagMetadata = "com.korvan.ultraHDR.metadata";
const char* const kTagResidualGain = "com.korvan.ultraHDR.residualGain";

ImageParams* firstBuffer(BufferMap& map, uint32_t port) {
    auto it = map.find(port);
    if (it == map.end() || it->second.empty()) return nullptr;
    return &it->second.front();
}

// A YUV 4:2:0 buffer the samplers may read as a width x height image: both planes present, rows
// wide enough, and, when the host states the buffer's capacity, room for both planes.
bool readableYuv420(const ImageParams* image, uint32_t width, uint32_t height, uint32_t bytesPerSample) {
    if (image->plane[0] == nullptr || image->plane[1] == nullptr) return false;
    if (width == 0 || height == 0) return false;
    const uint64_t rowBytes = static_cast<uint64_t>(width) * bytesPerSample;
    if (image->stride < rowBytes || image->stride % bytesPerSample != 0) return false;
    if (image->width < width || image->height < height) return false;
    if (image->bufferSize != 0) {
        const uint64_t needed = static_cast<uint64_t>(image->stride) * (height + (height + 1) / 2);
        if (image->bufferSize < needed) return false;
    }
    return true;
}

// The generator reads a whole U/V pair for every column its boxes cover. With an odd width and
// boxes that reach the last column (the width a multiple of the generator's scale), that column's
// pair ends one sample past the width: the row pitch must hold it, or the last chroma row would be
// read past the buffer's end.
bool lastChromaPairReadable(const ImageParams* image, uint32_t width, uint32_t bytesPerSample, int scale) {
    if (width % 2 == 0 || scale < 1 || width % static_cast<uint32_t>(scale) != 0) return true;
    return image->stride >= (static_cast<uint64_t>(width) + 1) * bytesPerSample;
}

std::shared_ptr<Wrapper> slotWrapper(Slot slot, const std::shared_ptr<Wrapper>& main,
                                     const std::shared_ptr<Wrapper>& side1, const std::shared_ptr<Wrapper>& side2) {
    switch (slot) {
        case Slot::Main: return main;
        case Slot::Side1: return side1;
        case Slot::Side2: return side2;
        default: return nullptr;
    }
}

// The request logs the outcome itself: its lines carry processRequest as their function.
bool writeMetadataRecord(const std::shared_ptr<VuMetadata>& out, const gainmap::MetadataRecord& record) {
    uint32_t tag = 0;
    return out != nullptr && VuMetadata::getTagFromName(kTagMetadata, &tag) == 0 &&
           out->update(tag, record.data(), record.size()) == 0;
}

// Failures here are silent: the residual gain is optional for the stage that reads it.
void copyResidualGain(const std::shared_ptr<VuMetadata>& out, const std::shared_ptr<VuMetadata>& source) {
    if (source == nullptr || out == nullptr) return;
    camera_metadata_entry_t residual = source->find(kTagResidualGain);
    if (residual.count == 0) return;
    uint32_t tag = 0;
    if (VuMetadata::getTagFromName(kTagResidualGain, &tag) != 0) return;
    out->update(tag, residual.data.f, residual.count);
}

}  // namespace

GainMapPlugin::gainmapOutImgWrapper::gainmapOutImgWrapper(const ImageParams& output, bool owns)
    : image(output), ownsBuffer(owns) {
    if (ownsBuffer) {
        image.planeBytes = static_cast<uint32_t>(image.stride * image.scanline);
        image.plane[0] = new uint8_t[image.planeBytes];
        image.physicalMetadata.reset();
        image.metadata.reset();
    }
}

GainMapPlugin::gainmapOutImgWrapper::~gainmapOutImgWrapper() {
    if (ownsBuffer) delete[] image.plane[0];
}

size_t GainMapPlugin::gainmapOutImgWrapper::capacityRows() const {
    if (image.plane[0] == nullptr || image.stride == 0) return 0;
    if (ownsBuffer) return image.planeBytes / image.stride;
    size_t rows = image.scanline != 0 ? image.scanline : image.height;
    if (image.bufferSize != 0) rows = std::min<size_t>(rows, image.bufferSize / image.stride);
    return rows;
}

int GainMapPlugin::initialize(CreateInfo* info, VuaNodeInterface node) {
    frameworkCameraId = info->frameworkCameraId;
    operationMode = info->operationMode;
    VU_LOGI("[GainMapPlugin] init framework camera id = %d", frameworkCameraId);
    VU_LOGI("%p", static_cast<void*>(this));
    nodeInterface = node;
    return 0;
}

bool GainMapPlugin::isEnabled(VuaParams params) {
    bool enabled = false;
    if (params.metadata) {
        camera_metadata_entry_t entry = params.metadata->find(kTagEnabled);
        enabled = entry.count > 0 && entry.data.u8[0] != 0;
    }
    VU_LOGI("isEnabled=%d", enabled);
    return enabled;
}

void GainMapPlugin::customizeOutBufferFormats(std::map<int, VuaFrameInfo>& outFormats,
                                              const std::map<int, VuaFrameInfo>& inFormats,
                                              const std::map<int, VuaFrameInfo>&, const customizeOutExtend&) {
    const gainmap::PluginSettings& settings = gainmap::pluginSettings();
    int scale = (operationMode == kSuperHdModeA || operationMode == kSuperHdModeB) ? settings.superhdScaleFactor
                                                                                    : settings.scaleFactor;
    if (scale < 1) {
        // A map is never larger than its input: an unusable factor asks for an input-sized output.
        VU_LOGW("scale factor %d unusable, output at input size", scale);
        scale = 1;
    }
    if (inFormats.empty()) {
        VU_LOGE("no input format, output format left as it is");
        return;
    }
    VuaFrameInfo out = inFormats.begin()->second;
    out.format = kFormatY8;
    out.width = gainmap::evenCeil(out.width, static_cast<uint32_t>(scale));
    out.height = gainmap::evenCeil(out.height, static_cast<uint32_t>(scale));
    outFormats[0] = out;
    VU_LOGI("set customOutSize size(%d,%d),fmt=%d", out.width, out.height, kFormatY8);
}

namespace {

// The generator's description of a 4:2:0 image (Display-P3, colour range unspecified).
ultrahdr::jpegr_uncompressed_struct generatorImage(const ImageParams& image, uint32_t width, uint32_t height,
                                                   size_t strideInSamples) {
    ultrahdr::jpegr_uncompressed_struct described{};
    described.data = image.plane[0];
    described.chroma_data = image.plane[1];
    described.width = width;
    described.height = height;
    described.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
    described.luma_stride = strideInSamples;
    described.chroma_stride = strideInSamples;
    described.colorRange = ultrahdr::ULTRAHDR_COLORRANGE_UNSPECIFIED;
    return described;
}

}  // namespace

int GainMapPlugin::generateGainMap(ImageParams* hdr, ImageParams* sdr, std::shared_ptr<gainmapOutImgWrapper> out) {
    if (hdr == nullptr || sdr == nullptr || out == nullptr) return gainmap::kGainMapBadPointer;
    // The SDR image is read with the HDR image's size; both must really hold that many pixels.
    const int scale = gainmap::generatorSettings().scaleFactor;
    if (!readableYuv420(hdr, hdr->width, hdr->height, 2) || !readableYuv420(sdr, hdr->width, hdr->height, 1) ||
        !lastChromaPairReadable(hdr, hdr->width, 2, scale) || !lastChromaPairReadable(sdr, hdr->width, 1, scale)) {
        VU_LOGE("unreadable input: HDR %dx%d stride %d, SDR %dx%d stride %d", hdr->width, hdr->height, hdr->stride,
                sdr->width, sdr->height, sdr->stride);
        VU_LOGE("zelt [generateGainMap] error. ret = %d", gainmap::kGainMapSizeMismatch);
        return gainmap::kGainMapSizeMismatch;
    }

    // Both images are described with the HDR image's size; strides count samples (16-bit words
    // for P010, bytes for the 8-bit SDR image).
    ultrahdr::jpegr_uncompressed_struct hdrImage = generatorImage(*hdr, hdr->width, hdr->height, hdr->stride / 2);
    ultrahdr::jpegr_uncompressed_struct sdrImage = generatorImage(*sdr, hdr->width, hdr->height, sdr->stride);

    ultrahdr::jpegr_uncompressed_struct map{};
    map.colorRange = ultrahdr::ULTRAHDR_COLORRANGE_UNSPECIFIED;

    const int hdrtf = gainmap::pluginSettings().hdrtf;
    // -1 means sRGB. A value no transfer function has is handed on as "unspecified", which the
    // generator refuses as it refuses any unknown one (the enumeration cannot hold every int).
    const auto transfer = hdrtf == -1 ? ultrahdr::ULTRAHDR_TF_SRGB
                          : (hdrtf >= ultrahdr::ULTRAHDR_TF_LINEAR && hdrtf <= ultrahdr::ULTRAHDR_TF_MAX)
                              ? static_cast<ultrahdr::ultrahdr_transfer_function>(hdrtf)
                              : ultrahdr::ULTRAHDR_TF_UNSPECIFIED;
    const int ret = gainmap::generateGainMap(&sdrImage, &hdrImage, transfer, &out->gainMapMetadata, &map, false);
    if (ret != 0) VU_LOGE("zelt [generateGainMap] error. ret = %d", ret);

    uint8_t* mapData = static_cast<uint8_t*>(map.data);
    if (mapData != nullptr) {
        // The map's row pitch is its width, the output's its stride. Each row moves the bytes both
        // rows have, and rows the output cannot hold are dropped, so neither buffer is overrun.
        const size_t rows = map.height;
        const size_t stride = out->image.stride;
        const size_t rowBytes = std::min<size_t>(map.width, stride);
        const size_t capacity = out->capacityRows();
        const bool upsideDown = frameworkCameraId == kFrameworkCameraUpsideDown;
        if (capacity < rows) VU_LOGW("output holds %zu of %zu map rows", capacity, rows);
        for (size_t r = 0; r < rows; ++r) {
            const size_t dst = upsideDown ? rows - 1 - r : r;
            if (dst >= capacity) continue;
            std::memcpy(out->image.plane[0] + dst * stride, mapData + r * map.width, rowBytes);
        }
        delete[] mapData;
    }
    return ret;
}

int GainMapPlugin::processRequest(ProcessRequestInfo* request) {
    if (request == nullptr) return kRequestRefused;
    const gainmap::PluginSettings& settings = gainmap::pluginSettings();

    static const char* const kInputNames[4] = {"input SDR", "input HDR", "input LinearYUV", "input RAW"};
    ImageParams* inputs[4] = {nullptr, nullptr, nullptr, nullptr};
    for (auto& port : request->inputBuffersMap) {
        if (port.first > 3 || port.second.empty()) continue;
        const ImageParams* input = inputs[port.first] = &port.second.front();
        VU_LOGI("%s:{%dx%d(%dx%d),fmt=%d}", kInputNames[port.first], input->width, input->height, input->stride,
                input->scanline, input->format);
    }
    ImageParams* sdr = inputs[0];
    ImageParams* p010 = inputs[1];
    ImageParams* linearYuv = inputs[2];
    ImageParams* raw = inputs[3];
    gainmap::InputPresence presence;
    presence.sdr = sdr != nullptr;
    presence.p010 = p010 != nullptr;
    presence.linearYuv = linearYuv != nullptr;
    presence.raw = raw != nullptr;

    ImageParams* output = firstBuffer(request->outputBuffersMap, 0);
    if (output == nullptr) {
        VU_LOGE("request without an output buffer, nothing done");
        return kRequestRefused;
    }
    VU_LOGI("OUT:{%dx%d(%dx%d),fmt=%d}", output->width, output->height, output->stride, output->scanline,
            output->format);
    if (output->format == kFormatBlob &&
        static_cast<uint64_t>(output->bufferSize) < static_cast<uint64_t>(output->width) * output->height) {
        VU_LOGE("BLOB output of %u bytes cannot hold a %ux%u map, request refused", output->bufferSize,
                output->width, output->height);
        return kRequestRefused;
    }

    auto main = std::make_shared<Wrapper>(*output, false);
    std::shared_ptr<Wrapper> side1, side2;
    if (settings.policy & gainmap::kPolicySidePaths) {
        side1 = std::make_shared<Wrapper>(*output, true);
        side2 = std::make_shared<Wrapper>(*output, true);
    }

    const gainmap::PathChoice choice = gainmap::choosePath(presence, settings.policy);
    std::shared_ptr<VuMetadata> metadataSource;
    switch (choice.path) {
        case GainMapPath::P010: metadataSource = sdr->metadata; break;
        case GainMapPath::LinearYuv: metadataSource = linearYuv->metadata; break;
        case GainMapPath::Raw: metadataSource = raw->metadata; break;
        case GainMapPath::None:
            VU_LOGE("invalid input: %p/%p/%p", static_cast<void*>(sdr), static_cast<void*>(p010),
                    static_cast<void*>(raw));
            break;
    }

    std::shared_ptr<Wrapper> ratioSlot = slotWrapper(choice.ratio, main, side1, side2);
    std::shared_ptr<Wrapper> linearSlot = slotWrapper(choice.linear, main, side1, side2);
    std::shared_ptr<Wrapper> rawSlot = slotWrapper(choice.raw, main, side1, side2);
    if (ratioSlot) ratioSlot->dumpName = "gainmap_out_HDR_div_SDR";
    if (linearSlot) linearSlot->dumpName = "gainmap_out_linearYuv";
    if (rawSlot) rawSlot->dumpName = "gainmap_out_Raw";

    if (sdr != nullptr && (settings.policy & gainmap::kPolicyRatioOnLinear) && linearYuv != nullptr) {
        if (ratioSlot) generateGainMap(linearYuv, sdr, ratioSlot);
    } else if (ratioSlot && sdr != nullptr && p010 != nullptr) {
        generateGainMap(p010, sdr, ratioSlot);
    }
    // The paths' statuses are not examined, except for the fatal stop: a request given up after
    // the fatal report is neither finished, nor published, nor reported as done.
    if (linearYuv != nullptr && linearSlot && processLinearYuvInput(linearYuv, linearSlot) == kFatalStop)
        return kRequestRefused;
    if (raw != nullptr && rawSlot && processRawInput(raw, rawSlot) == kFatalStop) return kRequestRefused;

    if (choice.path != GainMapPath::None) {
        const ultrahdr::ultrahdr_metadata_struct& md = main->gainMapMetadata;
        const gainmap::MetadataRecord record = gainmap::buildMetadataRecord(md);
        char version[4] = {0, 0, 0, 0};
        std::memcpy(version, record.data(), 3);
        VU_LOGI("metadata{ver=%s,boost=%f/%f,gamma=%f,offset=%f/%f,hdrCap=%f/%f}", version, md.maxContentBoost,
                md.minContentBoost, md.gamma, md.offsetSdr, md.offsetHdr, md.hdrCapacityMin, md.hdrCapacityMax);
        if (!writeMetadataRecord(main->image.metadata, record)) VU_LOGE("can't update ultrahdr metadata tag!");
        copyResidualGain(main->image.metadata, metadataSource);
    }
    runDumps(inputs, *output, side1, side2);
    return choice.path != GainMapPath::None ? 0 : kRequestRefused;
}

int GainMapPlugin::fatalStop() {
    VU_REPORT_FATAL_ERROR(VU_LOG_TAG);
    return kFatalStop;
}

int GainMapPlugin::processRequest(ProcessRequestInfoV2*) { return 0; }

int GainMapPlugin::flushRequest(FlushRequestInfo*) { return 0; }

void GainMapPlugin::destroy() { VU_LOGI("%p", static_cast<void*>(this)); }

GainMapPlugin::~GainMapPlugin() { VU_LOGI("%p", static_cast<void*>(this)); }

PluginWraper* GainMapPluginProvider::create() const { return new GainMapPlugin(); }

std::string GainMapPluginProvider::getName() const { return "com.korvan.plugin.gainmap"; }

}  // namespace vualgo2

PELTA_PLUGIN_ENTRY_POINT(vualgo2::GainMapPluginProvider)
