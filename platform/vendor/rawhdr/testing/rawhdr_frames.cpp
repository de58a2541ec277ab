#include "rawhdr_frames.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace pelta::rawhdr {
namespace {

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

// Sensor noise at noise scale 1: read noise of 2 codes, and shot noise of a sensor that gives a
// quarter code per electron (variance grows by a quarter of the signal).
constexpr float kReadVariance = 4.0f;
constexpr float kShotGain = 0.25f;

const BurstOptions& validated(const BurstOptions& o) {
    if (o.width < 8 || o.height < 8 || (o.width | o.height) & 1u)
        throw std::invalid_argument("burst frames need an even size of at least 8 x 8");
    return o;
}

SceneOptions sceneOf(const BurstOptions& o) {
    SceneOptions scene;
    scene.kind = o.scene;
    scene.width = static_cast<int32_t>(o.width);
    scene.height = static_cast<int32_t>(o.height);
    scene.shiftX = o.shiftX;
    scene.shiftY = o.shiftY;
    scene.faces = o.faces;
    scene.contrast = o.contrast;
    return scene;
}

}  // namespace

void mosaicAt(uint8_t arrangement, uint32_t x, uint32_t y, int* colour, int* slot) {
    static const int kColours[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    const int pos = static_cast<int>((y & 1u) * 2 + (x & 1u));
    *colour = kColours[arrangement & 3][pos];
    *slot = *colour == 0 ? 0 : *colour == 2 ? 3 : (y & 1u) == 0 ? 1 : 2;
}

FrameRenderer::FrameRenderer(const BurstOptions& options)
    : mOptions(validated(options)), mScene(sceneOf(options)), mKernels(options.evs.size()) {
    const BurstOptions& o = mOptions;
    // Each frame's blur as one kernel: the legacy boxes first, then its own blur.
    for (size_t i = 0; i < o.evs.size(); ++i) {
        const int index = static_cast<int>(i);
        if (index == o.blurredFrame) mKernels[i] = combine(mKernels[i], kernelOf(Blur::box(o.blurRadius)));
        if (index == o.softFrame) mKernels[i] = combine(mKernels[i], kernelOf(Blur::box(o.softRadius)));
        if (i < o.blurs.size()) mKernels[i] = combine(mKernels[i], kernelOf(o.blurs[i]));
    }
    for (uint32_t pos = 0; pos < 4; ++pos) {
        int slot;
        mosaicAt(o.arrangement, pos & 1u, pos >> 1, &mColourAt[pos], &slot);
        mGainAt[pos] = 1.0f / kWbGains[slot];
    }
}

bool FrameRenderer::blurred(size_t i) const {
    const bool faces = static_cast<int>(i) == mOptions.faceBlurredFrame && !mOptions.faces.empty();
    return !mKernels.at(i).x.identity() || !mKernels[i].y.identity() || faces;
}

float FrameRenderer::noise(size_t i) const {
    return mOptions.noise * (i < mOptions.noiseScales.size() ? mOptions.noiseScales[i] : 1.0f);
}

float FrameRenderer::noiseSigma(size_t i, float signal) const {
    return noise(i) * std::sqrt(kReadVariance + kShotGain * std::max(signal, 0.0f));
}

void FrameRenderer::render(size_t i, std::vector<uint16_t>& pixels) const {
    const BurstOptions& o = mOptions;
    const int index = static_cast<int>(i);
    // A frame whose faces alone are blurred sees the box on top of its own blur inside the faces.
    const bool faceBlur = index == o.faceBlurredFrame && !o.faces.empty();
    MosaicRenderer render(mScene, mKernels.at(i), mColourAt);
    std::unique_ptr<MosaicRenderer> renderFaces;
    if (faceBlur)
        renderFaces =
            std::make_unique<MosaicRenderer>(mScene, combine(mKernels[i], kernelOf(Blur::box(o.blurRadius))), mColourAt);
    std::vector<float> merged(faceBlur ? o.width : 0u);

    NoiseSource source(uint64_t{o.seed} * 7919u + i);
    // At EV 0 the brightest part of the scene sits at 60 % of the range above black.
    const float exposure = std::ldexp(static_cast<float>(o.whiteLevel - o.blackLevel) * 0.6f, o.evs[i]);
    const float black = static_cast<float>(o.blackLevel), white = static_cast<float>(o.whiteLevel);
    const float scale = noise(i) * noise(i);
    // Rows are appended rather than written into a zeroed frame: clearing 24 MB first costs as
    // much as drawing it.
    pixels.clear();
    pixels.reserve(static_cast<size_t>(o.width) * o.height);
    std::vector<uint16_t> codes(o.width);
    for (uint32_t y = 0; y < o.height; ++y) {
        const float* in = render.nextRow();
        if (renderFaces) {
            const float* soft = renderFaces->nextRow();
            std::copy(in, in + o.width, merged.begin());
            for (const __tag_rect& f : o.faces) {
                if (static_cast<int32_t>(y) < f.top || static_cast<int32_t>(y) >= f.bottom) continue;
                for (int32_t x = std::max(0, f.left); x < std::min<int32_t>(f.right, static_cast<int32_t>(o.width)); ++x)
                    merged[static_cast<size_t>(x)] = soft[x];
            }
            in = merged.data();
        }
        const float rowGain[2] = {mGainAt[(y & 1u) * 2] * exposure, mGainAt[(y & 1u) * 2 + 1] * exposure};
        for (uint32_t x = 0; x < o.width; ++x) {
            const float level = in[x] * rowGain[x & 1u];
            const float sigma = std::sqrt(scale * (kReadVariance + kShotGain * std::max(level, 0.0f)));
            const float code = std::clamp(black + level + sigma * source.next(), 0.0f, white);
            codes[x] = static_cast<uint16_t>(code + 0.5f);
        }
        pixels.insert(pixels.end(), codes.begin(), codes.end());
    }
}

}  // namespace pelta::rawhdr
