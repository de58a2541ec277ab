// The linear-YUV path: the HDR rendition's luma plane, brought to the map's grid and depth.
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include <sys/time.h>

#include <algorithm>

#include "GainMapMetadataRecord.h"
#include "GainMapPathKernels.h"
#include "GainMapPlugin.h"
#include "GainMapPluginSettings.h"
#include "PluginLog.h"

#define VU_LOG_TAG "VuAlgoEngine"

namespace vualgo2 {

namespace {

using Wrapper = GainMapPlugin::gainmapOutImgWrapper;

// The part of the wrapper's buffer a path may write: its rows of `stride` bytes, as many as the
// memory holds, each no wider than the stride.
gainmap::MapView writableMap(const Wrapper& out) {
    gainmap::MapView m;
    m.data = out.image.plane[0];
    m.pitch = out.image.stride;
    // Clipping to the stride keeps one row's writes from running into the next; clipping to
    // capacityRows() does the same for the end of the buffer.
    m.width = std::min<size_t>(out.image.width, out.image.stride);
    m.height = std::min<size_t>(out.image.height, out.capacityRows());
    // With both sizes at zero the kernels' loops run no iterations, so a null plane is never
    // written.
    if (m.data == nullptr) m.width = m.height = 0;
    return m;
}

// The input's luma plane if it really holds width x height samples of T at its stride.
template <typename T>
bool lumaPlane(const ImageParams& in, gainmap::PlaneView<T>* view) {
    if (in.plane[0] == nullptr || in.width == 0 || in.height == 0) return false;
    // The stride is in bytes while the view's pitch is in samples, so it must divide evenly: a
    // 16-bit row 1920 wide needs at least 3840 bytes and gets a pitch of 1920. The 64-bit product
    // cannot wrap for large widths.
    if (in.stride < static_cast<uint64_t>(in.width) * sizeof(T) || in.stride % sizeof(T) != 0) return false;
    // A bufferSize of 0 counts as unknown and skips this check.
    if (in.bufferSize != 0 && in.bufferSize < static_cast<uint64_t>(in.stride) * in.height) return false;
    view->data = reinterpret_cast<const T*>(in.plane[0]);
    view->pitch = in.stride / sizeof(T);
    view->width = in.width;
    view->height = in.height;
    return true;
}

}  // namespace

int GainMapPlugin::processLinearYuvInput(ImageParams* input, std::shared_ptr<gainmapOutImgWrapper> out) {
    const gainmap::PluginSettings& settings = gainmap::pluginSettings();
    int status;
    // P010 is tested first, so the maxRGB setting affects only the other formats.
    if (input->format == kFormatP010) {
        status = DoProcessLinearYuvInput<uint16_t>(input, out);
    } else if (settings.maxRGB != 0) {
        status = DoProcessLinearYuvWithMaxRGB(input, out);
        if (status != kFatalStop) status = 0;
    } else {
        status = DoProcessLinearYuvInput<uint8_t>(input, out);
    }
    if (status == kFatalStop) return status;
    // Reached only when the path did not stop fatally. The setting is in hundredths: 400 gives a
    // boost of 4.0.
    gainmap::fillFixedMetadata(out->gainMapMetadata, static_cast<float>(settings.maxHdrBoost) / 100.0f);
    return status;
}

template <typename T>
int GainMapPlugin::DoProcessLinearYuvInput(ImageParams* input, std::shared_ptr<gainmapOutImgWrapper> out) {
    gainmap::PlaneView<T> in;
    if (!lumaPlane(*input, &in)) {
        VU_LOGE("linear YUV input %ux%u stride %u cannot be read", input->width, input->height, input->stride);
        return fatalStop();
    }
    const gainmap::MapView map = writableMap(*out);
    // The declared size, not the possibly clipped view, decides between plain copy and downscale.
    const uint32_t outW = out->image.width, outH = out->image.height;

    if (input->width == outW && input->height == outH) {
        if (input->format == kFormatNv21 || input->format == kFormatYuv420) {
            // The kernels take views of one sample type, so the branch for the other T must be
            // discarded at compile time. A format that does not fit T falls through to the fatal
            // stop.
            if constexpr (sizeof(T) == 1) {
                gainmap::copyLuma8(in, map);
                return 0;
            }
        } else if (input->format == kFormatP010) {
            if constexpr (sizeof(T) == 2) {
                gainmap::narrowLuma16(in, map);
                return 0;
            }
        }
        return fatalStop();
    }

    const int d = outputScaleFactor();
    // d is tested first, which keeps evenCeil from dividing by zero. Sizes round up to even: 1083
    // rows at d = 4 give 271, then 272.
    if (d < 1 || outW != gainmap::evenCeil(input->width, static_cast<uint32_t>(d)) ||
        outH != gainmap::evenCeil(input->height, static_cast<uint32_t>(d))) {
        VU_LOGI("invalid param: %d/%d,%d/%d,scale=%d", input->width, outW, input->height, outH, d);
        return fatalStop();
    }
    // Rounding up can place blocks past the input's edge; the kernel repeats the last row or
    // column there. For 16-bit samples the shift by 8 keeps the mean's high byte, so 0x8040
    // becomes 0x80.
    gainmap::boxAverageLuma(in, map, static_cast<unsigned>(d), sizeof(T) == 2 ? 8u : 0u);
    return 0;
}

template int GainMapPlugin::DoProcessLinearYuvInput<uint8_t>(ImageParams*, std::shared_ptr<gainmapOutImgWrapper>);
template int GainMapPlugin::DoProcessLinearYuvInput<uint16_t>(ImageParams*, std::shared_ptr<gainmapOutImgWrapper>);

int GainMapPlugin::DoProcessLinearYuvWithMaxRGB(ImageParams* input, std::shared_ptr<gainmapOutImgWrapper> out) {
    if (input->format != kFormatNv21 && input->format != kFormatYuv420) return fatalStop();
    gainmap::PlaneView<uint8_t> luma;
    // Chroma shares the luma stride and has half the rows, rounded up: a height of 1081 needs 1081
    // + 541 = 1622 rows.
    if (!lumaPlane(*input, &luma) || input->plane[1] == nullptr ||
        (input->bufferSize != 0 &&
         input->bufferSize < static_cast<uint64_t>(input->stride) * (input->height + (input->height + 1) / 2))) {
        VU_LOGE("linear YUV input %ux%u stride %u cannot be read", input->width, input->height, input->stride);
        return fatalStop();
    }
    timeval before{}, after{};
    gettimeofday(&before, nullptr);
    // The flag gives the byte order of the chroma pairs: U first for kFormatYuv420, V first for
    // NV21.
    gainmap::maxRgbMap(luma, input->plane[1], input->stride, input->format == kFormatYuv420, writableMap(*out));
    gettimeofday(&after, nullptr);
    // The microsecond difference may be negative and the seconds make up for it: 1.9 s to 2.1 s is
    // 1000 - 800 = 200 ms.
    VU_LOGI("processMaxRGB, spend %dms",
            static_cast<int>((after.tv_sec - before.tv_sec) * 1000 + (after.tv_usec - before.tv_usec) / 1000));
    return 0;
}

int GainMapPlugin::outputScaleFactor() const {
    const gainmap::PluginSettings& settings = gainmap::pluginSettings();
    return (operationMode == 0x9004 || operationMode == 0x9007) ? settings.superhdScaleFactor : settings.scaleFactor;
}

}  // namespace vualgo2
