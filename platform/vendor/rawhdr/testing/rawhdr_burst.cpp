#include "rawhdr_burst.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include <system/camera_metadata.h>

#include "VuMetadata.h"

namespace pelta::rawhdr {
namespace {

constexpr float kWbGains[4] = {2.0f, 1.0f, 1.0f, 1.6f};  // R, G even, G odd, B
constexpr int kShadingGrid = 17;

// Linear scene radiance, three planes (R, G, B) of width x height, roughly in [0, 1].
struct Scene {
    uint32_t width, height;
    std::vector<float> rgb[3];
};

bool inside(const __tag_rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

Scene makeScene(const BurstOptions& o) {
    Scene s{o.width, o.height, {}};
    for (auto& p : s.rgb) p.assign(static_cast<size_t>(o.width) * o.height, 0.0f);
    for (uint32_t y = 0; y < o.height; ++y) {
        for (uint32_t x = 0; x < o.width; ++x) {
            const float fx = static_cast<float>(x) / o.width;
            const float fy = static_cast<float>(y) / o.height;
            // Sky-to-ground gradient, a bright window and a dark doorway with hard edges, and a
            // fine texture everywhere so that blur shows across the frame.
            float r = 0.15f + 0.25f * fy, g = 0.18f + 0.2f * fy, b = 0.3f - 0.15f * fy;
            if (fx > 0.05f && fx < 0.3f && fy > 0.08f && fy < 0.4f) r = g = b = 0.95f;
            if (fx > 0.6f && fx < 0.75f && fy > 0.55f) r = g = b = 0.03f;
            const bool check = ((x / 6) + (y / 6)) % 2 == 0;
            const float texture = check ? 1.12f : 0.88f;
            r *= texture;
            g *= texture;
            b *= texture;
            for (const __tag_rect& f : o.faces) {
                if (!inside(f, static_cast<int>(x), static_cast<int>(y))) continue;
                // Skin tone with fine, high-contrast detail (eyes, hair, pores at this scale).
                const float detail = ((x / 3) % 2 == 0) != ((y / 3) % 2 == 0) ? 1.3f : 0.7f;
                r = 0.55f * detail;
                g = 0.38f * detail;
                b = 0.3f * detail;
            }
            const size_t i = static_cast<size_t>(y) * o.width + x;
            s.rgb[0][i] = r;
            s.rgb[1][i] = g;
            s.rgb[2][i] = b;
        }
    }
    return s;
}

// Separable box blur; when `only` is given, the result replaces the scene only inside it.
void boxBlur(Scene& s, int radius, const std::vector<__tag_rect>* only) {
    if (radius <= 0) return;
    const int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
    for (auto& plane : s.rgb) {
        std::vector<float> tmp(plane.size()), out(plane.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) sum += plane[y * w + std::clamp(x + k, 0, w - 1)];
                tmp[y * w + x] = sum / (2 * radius + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) sum += tmp[std::clamp(y + k, 0, h - 1) * w + x];
                out[y * w + x] = sum / (2 * radius + 1);
            }
        if (only == nullptr) {
            plane.swap(out);
            continue;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (const __tag_rect& f : *only)
                    if (inside(f, x, y)) plane[y * w + x] = out[y * w + x];
    }
}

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
    const Scene sharp = makeScene(o);
    // At EV 0 the brightest part of the scene sits at 60 % of the range above black.
    const float range = static_cast<float>(o.whiteLevel - o.blackLevel) * 0.6f;
    for (size_t i = 0; i < o.evs.size(); ++i) {
        auto frame = std::make_unique<BurstFrame>();
        frame->ev = o.evs[i];
        Scene scene = sharp;
        const int index = static_cast<int>(i);
        if (index == o.blurredFrame) boxBlur(scene, o.blurRadius, nullptr);
        if (index == o.softFrame) boxBlur(scene, o.softRadius, nullptr);
        if (index == o.faceBlurredFrame) boxBlur(scene, o.blurRadius, &o.faces);
        frame->blurred = index == o.blurredFrame;

        std::mt19937 rng(o.seed * 7919u + static_cast<uint32_t>(i));
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        const float exposure = std::ldexp(range, o.evs[i]);
        frame->pixels.resize(static_cast<size_t>(o.width) * o.height);
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x) {
                int colour, slot;
                mosaicAt(o.arrangement, x, y, &colour, &slot);
                const size_t p = static_cast<size_t>(y) * o.width + x;
                const float signal = scene.rgb[colour][p] / kWbGains[slot] * exposure;
                const float noisy = signal + o.noise * gauss(rng) * (2.0f + 0.5f * std::sqrt(std::max(signal, 0.0f)));
                const float code = std::clamp(static_cast<float>(o.blackLevel) + noisy, 0.0f, static_cast<float>(o.whiteLevel));
                frame->pixels[p] = static_cast<uint16_t>(std::lround(code));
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

}  // namespace pelta::rawhdr
