/*
 * Builds a burst in memory: a frame renderer draws the pixels of each exposure, and every frame
 * then gets a buffer description and capture metadata that agree with how it was drawn. All frames
 * are made in the constructor. Requests are put together from the stored descriptions, which point
 * into the pixel vectors held here, so the burst must outlive any request taken from it and the
 * vectors must not be resized. The preview undoes the black level and white balance the renderer
 * applied.
 */
#include "rawhdr_burst.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <system/camera_metadata.h>

#include "VuMetadata.h"

namespace pelta::rawhdr {
namespace {

// Odd, so that one grid point, index 8, falls exactly on the centre; the divisions by 8 in
// fillMetadata depend on this size.
constexpr int kShadingGrid = 17;

// Throws on a name the metadata library does not know, so a missing tag stops the burst from being
// built instead of leaving a gap in its metadata.
uint32_t tagByName(const char* name) {
    uint32_t tag = 0;
    if (VuMetadata::getTagFromName(name, &tag) != 0) throw std::runtime_error(std::string("unknown vendor tag ") + name);
    return tag;
}

// T has to be spelled out in calls that pass a braced list, since it cannot be deduced from one.
// It also fixes the element type handed to update.
template <class T>
void put(VuMetadata& m, uint32_t tag, std::vector<T> values) {
    if (m.update(tag, values.data(), values.size()) != 0)
        throw std::runtime_error("metadata update refused for tag " + std::to_string(tag));
}

void fillMetadata(VuMetadata& m, const BurstOptions& o, int32_t ev) {
    put<uint8_t>(m, tagByName("korvan.hdr.anchor.enabled"), {1});
    put<int32_t>(m, tagByName("korvan.multiframe.inputNum"), {static_cast<int32_t>(o.evs.size())});
    put<uint8_t>(m, tagByName("korvan.sensorinfo.colorFilterArrangement"), {o.arrangement});
    put<int32_t>(m, ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION, {ev});
    // Ten milliseconds in nanoseconds, times two to the power ev: ev -2 gives 2,500,000. The
    // renderer scales the pixels by the same power, and the gains below are equal for all frames,
    // so exposure time alone accounts for the bracket.
    put<int64_t>(m, ANDROID_SENSOR_EXPOSURE_TIME, {static_cast<int64_t>(std::ldexp(10'000'000.0, ev))});
    put<int32_t>(m, MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE, {2048});
    put<int32_t>(m, MTK_3A_FEATURE_AE_ISP_GAIN_VALUE, {4096});
    put<int32_t>(m, MTK_3A_FEATURE_AE_LUX_INDEX_VALUE, {250});
    // The order follows the slots of mosaicAt: red, green on even rows, green on odd rows, blue.
    put<float>(m, ANDROID_COLOR_CORRECTION_GAINS, {kWbGains[0], kWbGains[1], kWbGains[2], kWbGains[3]});
    const float bl = static_cast<float>(o.blackLevel);
    put<float>(m, ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL, {bl, bl, bl, bl});
    put<int32_t>(m, tagByName("korvan.supernight.brightlevel"), {o.whiteLevel});
    put<int32_t>(m, tagByName("korvan.ae.mid.tonegain"), {1280});
    std::vector<float> shading;
    for (int gy = 0; gy < kShadingGrid; ++gy)
        for (int gx = 0; gx < kShadingGrid; ++gx) {
            const float dx = (gx - 8) / 8.0f, dy = (gy - 8) / 8.0f;
            // Grows with the squared distance from the centre: 1.0 in the middle, 1.3 halfway
            // along an edge, 1.6 in the corners. The four channels share one gain, which makes 17
            // x 17 x 4 = 1156 values.
            const float gain = 1.0f + 0.6f * (dx * dx + dy * dy) / 2.0f;
            for (int c = 0; c < 4; ++c) shading.push_back(gain);
        }
    put<float>(m, ANDROID_STATISTICS_LENS_SHADING_MAP, shading);
    // Each row sums to 1024/1024, for example 1600 - 400 - 176, so neutral grey stays neutral.
    put<camera_metadata_rational_t>(m, ANDROID_COLOR_CORRECTION_TRANSFORM,
                                    {{1600, 1024}, {-400, 1024}, {-176, 1024}, {-200, 1024}, {1480, 1024},
                                     {-256, 1024}, {-32, 1024}, {-480, 1024}, {1536, 1024}});
    // Without faces the tag is left out altogether, not written empty. Each face adds four values.
    if (!o.faces.empty()) {
        std::vector<int32_t> rects;
        for (const __tag_rect& f : o.faces) rects.insert(rects.end(), {f.left, f.top, f.right, f.bottom});
        put<int32_t>(m, tagByName("korvan.statistics.faceRectangles"), rects);
    }
}

}  // namespace

SyntheticBurst::SyntheticBurst(const BurstOptions& options) : mOptions(options) {
    const BurstOptions& o = mOptions;
    // Built from the stored copy of the options. Its constructor throws if the size is odd or
    // below 8 x 8, before any frame is made.
    const FrameRenderer frames(o);
    for (size_t i = 0; i < frames.size(); ++i) {
        auto frame = std::make_unique<BurstFrame>();
        const int index = static_cast<int>(i);
        frame->ev = frames.ev(i);
        frame->blurred = frames.blurred(i);
        frame->noise = frames.noise(i);
        // Has to come before the parameters are filled in, because rendering sizes the vector
        // whose address and length they record.
        frames.render(i, frame->pixels);

        vualgo2::ImageParams& params = frame->params;
        params.format = vualgo2::kFormatRaw16;
        params.width = o.width;
        params.height = o.height;
        params.stride = o.width * 2;
        params.scanline = o.height;
        params.bufferSize = static_cast<uint32_t>(frame->pixels.size() * 2);
        params.numberOfPlanes = 1;
        // Just a distinct number for each frame; no file is opened for it here.
        params.fd[0] = 100 + index;
        params.plane[0] = reinterpret_cast<uint8_t*>(frame->pixels.data());
        params.planeBytes = params.bufferSize;
        params.metadata = std::make_shared<VuMetadata>();
        if (o.physicalMetadata) params.physicalMetadata = std::make_shared<VuMetadata>();
        // When physical metadata is asked for, all tags go there and the plain metadata stays
        // empty. tags() makes the same choice, so the two must change together.
        fillMetadata(o.physicalMetadata ? *params.physicalMetadata : *params.metadata, o, o.evs[i]);
        mFrames.push_back(std::move(frame));
    }
}

std::shared_ptr<VuMetadata> SyntheticBurst::tags(size_t i) const {
    const vualgo2::ImageParams& p = mFrames.at(i)->params;
    return p.physicalMetadata ? p.physicalMetadata : p.metadata;
}

vualgo2::ProcessRequestInfoV2 SyntheticBurst::request(uint32_t port) const {
    vualgo2::ProcessRequestInfoV2 request;
    std::vector<vualgo2::ImageParams>& inputs = request.inputBuffersMap[port];
    for (const auto& f : mFrames) inputs.push_back(f->params);
    return request;
}

std::vector<uint8_t> SyntheticBurst::previewRgb(size_t i, uint32_t* width, uint32_t* height) const {
    const BurstFrame& f = *mFrames.at(i);
    const BurstOptions& o = mOptions;
    const uint32_t w = o.width / 2, h = o.height / 2;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    const float range = static_cast<float>(o.whiteLevel - o.blackLevel);
    for (uint32_t qy = 0; qy < h; ++qy)
        for (uint32_t qx = 0; qx < w; ++qx) {
            float sum[3] = {0, 0, 0};
            float n[3] = {0, 0, 0};
            for (uint32_t k = 0; k < 4; ++k) {
                // k runs through the quad row by row: bit 0 is the column, bit 1 the row.
                const uint32_t x = 2 * qx + (k & 1u), y = 2 * qy + (k >> 1);
                int colour, slot;
                mosaicAt(o.arrangement, x, y, &colour, &slot);
                const float v = (f.pixels[static_cast<size_t>(y) * o.width + x] - o.blackLevel) / range;
                sum[colour] += std::max(v, 0.0f) * kWbGains[slot];
                n[colour] += 1;
            }
            for (int c = 0; c < 3; ++c) {
                // Green is the mean of two samples, red and blue of one; every arrangement has all
                // three colours in a quad, so n is never 0. A mean of 0.5 becomes 186 after gamma.
                const float v = std::clamp(sum[c] / n[c], 0.0f, 1.0f);
                rgb[(static_cast<size_t>(qy) * w + qx) * 3 + c] = static_cast<uint8_t>(std::lround(255.0f * std::pow(v, 1.0f / 2.2f)));
            }
        }
    *width = w;
    *height = h;
    return rgb;
}

// Uses the flag set at construction, so a frame with only its faces blurred is left out too. With
// four frames and frame 1 blurred the result is 0, 2, 3.
std::vector<size_t> SyntheticBurst::sharpFrames() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < mFrames.size(); ++i)
        if (!mFrames[i]->blurred) out.push_back(i);
    return out;
}


}  // namespace pelta::rawhdr
