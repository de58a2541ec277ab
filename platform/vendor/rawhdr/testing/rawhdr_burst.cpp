#include "rawhdr_burst.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <system/camera_metadata.h>

#include "VuMetadata.h"

namespace pelta::rawhdr {
namespace {

constexpr float kWbGains[4] = {2.0f, 1.0f, 1.0f, 1.6f};  // R, G even, G odd, B
constexpr int kShadingGrid = 17;

// Gaussian-like noise without a transcendental per sample: the sum of four uniform 16-bit draws
// from one 64-bit step, scaled to unit variance (tails end at 3.5 sigma, unlike a sensor's, which
// does not matter at these levels).
class NoiseSource {
public:
    explicit NoiseSource(uint64_t seed) : mState(seed) {}
    float next() {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const int32_t sum = static_cast<int32_t>((z & 0xFFFF) + ((z >> 16) & 0xFFFF) + ((z >> 32) & 0xFFFF) + (z >> 48));
        return static_cast<float>(sum - 131070) * (1.7320508f / 65536.0f);
    }

private:
    uint64_t mState;
};

// Colour of the mosaic position (x, y): 0 R, 1 G, 2 B, and the gain slot (R, G even, G odd, B).
void mosaicAt(uint8_t arrangement, uint32_t x, uint32_t y, int* colour, int* slot) {
    static const int kColours[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    const int pos = static_cast<int>((y & 1u) * 2 + (x & 1u));
    *colour = kColours[arrangement & 3][pos];
    *slot = *colour == 0 ? 0 : *colour == 2 ? 3 : (y & 1u) == 0 ? 1 : 2;
}

uint32_t tagByName(const char* name) {
    uint32_t tag = 0;
    if (VuMetadata::getTagFromName(name, &tag) != 0) throw std::runtime_error(std::string("unknown vendor tag ") + name);
    return tag;
}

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
    put<int64_t>(m, ANDROID_SENSOR_EXPOSURE_TIME, {static_cast<int64_t>(std::ldexp(10'000'000.0, ev))});
    put<int32_t>(m, MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE, {2048});
    put<int32_t>(m, MTK_3A_FEATURE_AE_ISP_GAIN_VALUE, {4096});
    put<int32_t>(m, MTK_3A_FEATURE_AE_LUX_INDEX_VALUE, {250});
    put<float>(m, ANDROID_COLOR_CORRECTION_GAINS, {kWbGains[0], kWbGains[1], kWbGains[2], kWbGains[3]});
    const float bl = static_cast<float>(o.blackLevel);
    put<float>(m, ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL, {bl, bl, bl, bl});
    put<int32_t>(m, tagByName("korvan.supernight.brightlevel"), {o.whiteLevel});
    put<int32_t>(m, tagByName("korvan.ae.mid.tonegain"), {1280});
    std::vector<float> shading;
    for (int gy = 0; gy < kShadingGrid; ++gy)
        for (int gx = 0; gx < kShadingGrid; ++gx) {
            const float dx = (gx - 8) / 8.0f, dy = (gy - 8) / 8.0f;
            const float gain = 1.0f + 0.6f * (dx * dx + dy * dy) / 2.0f;
            for (int c = 0; c < 4; ++c) shading.push_back(gain);
        }
    put<float>(m, ANDROID_STATISTICS_LENS_SHADING_MAP, shading);
    put<camera_metadata_rational_t>(m, ANDROID_COLOR_CORRECTION_TRANSFORM,
                                    {{1600, 1024}, {-400, 1024}, {-176, 1024}, {-200, 1024}, {1480, 1024},
                                     {-256, 1024}, {-32, 1024}, {-480, 1024}, {1536, 1024}});
    if (!o.faces.empty()) {
        std::vector<int32_t> rects;
        for (const __tag_rect& f : o.faces) rects.insert(rects.end(), {f.left, f.top, f.right, f.bottom});
        put<int32_t>(m, tagByName("korvan.statistics.faceRectangles"), rects);
    }
}

}  // namespace

SyntheticBurst::SyntheticBurst(const BurstOptions& options) : mOptions(options) {
    const BurstOptions& o = mOptions;
    if (o.width < 8 || o.height < 8 || (o.width | o.height) & 1u)
        throw std::invalid_argument("burst frames need an even size of at least 8 x 8");
    // Each frame's blur as one kernel: the legacy boxes first, then its own blur. A frame whose
    // faces alone are blurred sees the box on top of that inside the faces.
    std::vector<Kernel2D> kernels(o.evs.size());
    for (size_t i = 0; i < o.evs.size(); ++i) {
        const int index = static_cast<int>(i);
        if (index == o.blurredFrame) kernels[i] = combine(kernels[i], kernelOf(Blur::box(o.blurRadius)));
        if (index == o.softFrame) kernels[i] = combine(kernels[i], kernelOf(Blur::box(o.softRadius)));
        if (i < o.blurs.size()) kernels[i] = combine(kernels[i], kernelOf(o.blurs[i]));
    }
    SceneSpec spec;
    spec.kind = o.scene;
    spec.width = static_cast<int32_t>(o.width);
    spec.height = static_cast<int32_t>(o.height);
    spec.shiftX = o.shiftX;
    spec.shiftY = o.shiftY;
    spec.faces = o.faces;
    spec.contrast = o.contrast;
    const Scene scene(spec);

    int colourAt[4];
    float gainAt[4];  // white balance divided out per mosaic position
    for (uint32_t pos = 0; pos < 4; ++pos) {
        int slot;
        mosaicAt(o.arrangement, pos & 1u, pos >> 1, &colourAt[pos], &slot);
        gainAt[pos] = 1.0f / kWbGains[slot];
    }
    // At EV 0 the brightest part of the scene sits at 60 % of the range above black.
    const float range = static_cast<float>(o.whiteLevel - o.blackLevel) * 0.6f;
    const float black = static_cast<float>(o.blackLevel), white = static_cast<float>(o.whiteLevel);
    for (size_t i = 0; i < o.evs.size(); ++i) {
        auto frame = std::make_unique<BurstFrame>();
        frame->ev = o.evs[i];
        const int index = static_cast<int>(i);
        const bool faceBlur = index == o.faceBlurredFrame && !o.faces.empty();
        frame->blurred = !kernels[i].x.identity() || !kernels[i].y.identity() || faceBlur;
        frame->noise = o.noise * (i < o.noiseScales.size() ? o.noiseScales[i] : 1.0f);

        MosaicRenderer render(scene, kernels[i], colourAt);
        std::unique_ptr<MosaicRenderer> renderFaces;
        if (faceBlur)
            renderFaces = std::make_unique<MosaicRenderer>(scene, combine(kernels[i], kernelOf(Blur::box(o.blurRadius))),
                                                           colourAt);
        std::vector<float> merged(faceBlur ? o.width : 0u);

        NoiseSource noise(uint64_t{o.seed} * 7919u + i);
        const float exposure = std::ldexp(range, o.evs[i]);
        const float read = 2.0f * frame->noise, shot = 0.5f * frame->noise;
        // Rows are appended rather than written into a zeroed frame: clearing 24 MB first costs as
        // much as drawing it.
        frame->pixels.reserve(static_cast<size_t>(o.width) * o.height);
        std::vector<uint16_t> codes(o.width);
        for (uint32_t y = 0; y < o.height; ++y) {
            const float* in = render.nextRow();
            if (renderFaces) {
                const float* soft = renderFaces->nextRow();
                std::copy(in, in + o.width, merged.begin());
                for (const __tag_rect& f : o.faces) {
                    if (static_cast<int32_t>(y) < f.top || static_cast<int32_t>(y) >= f.bottom) continue;
                    for (int32_t x = std::max(0, f.left); x < std::min<int32_t>(f.right, spec.width); ++x)
                        merged[static_cast<size_t>(x)] = soft[x];
                }
                in = merged.data();
            }
            uint16_t* out = codes.data();
            const float rowGain[2] = {gainAt[(y & 1u) * 2] * exposure, gainAt[(y & 1u) * 2 + 1] * exposure};
            for (uint32_t x = 0; x < o.width; ++x) {
                const float level = in[x] * rowGain[x & 1u];
                const float sigma = read + shot * std::sqrt(std::max(level, 0.0f));
                const float code = std::clamp(black + level + sigma * noise.next(), 0.0f, white);
                out[x] = static_cast<uint16_t>(code + 0.5f);
            }
            frame->pixels.insert(frame->pixels.end(), codes.begin(), codes.end());
        }

        vualgo2::ImageParams& params = frame->params;
        params.format = vualgo2::kFormatRaw16;
        params.width = o.width;
        params.height = o.height;
        params.stride = o.width * 2;
        params.scanline = o.height;
        params.bufferSize = static_cast<uint32_t>(frame->pixels.size() * 2);
        params.numberOfPlanes = 1;
        params.fd[0] = 100 + index;
        params.plane[0] = reinterpret_cast<uint8_t*>(frame->pixels.data());
        params.planeBytes = params.bufferSize;
        params.metadata = std::make_shared<VuMetadata>();
        if (o.physicalMetadata) params.physicalMetadata = std::make_shared<VuMetadata>();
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
                const uint32_t x = 2 * qx + (k & 1u), y = 2 * qy + (k >> 1);
                int colour, slot;
                mosaicAt(o.arrangement, x, y, &colour, &slot);
                const float v = (f.pixels[static_cast<size_t>(y) * o.width + x] - o.blackLevel) / range;
                sum[colour] += std::max(v, 0.0f) * kWbGains[slot];
                n[colour] += 1;
            }
            for (int c = 0; c < 3; ++c) {
                const float v = std::clamp(sum[c] / n[c], 0.0f, 1.0f);
                rgb[(static_cast<size_t>(qy) * w + qx) * 3 + c] = static_cast<uint8_t>(std::lround(255.0f * std::pow(v, 1.0f / 2.2f)));
            }
        }
    *width = w;
    *height = h;
    return rgb;
}

std::vector<size_t> SyntheticBurst::sharpFrames() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < mFrames.size(); ++i)
        if (!mFrames[i]->blurred) out.push_back(i);
    return out;
}

float BurstFrame::noiseSigma(float signal) const { return noise * (2.0f + 0.5f * std::sqrt(std::max(signal, 0.0f))); }

}  // namespace pelta::rawhdr
