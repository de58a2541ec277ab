/*
 * Turns a blur description into two one-dimensional kernels, one along rows and one along columns,
 * and draws a scene through them as a Bayer mosaic. Stacked blurs are merged by convolving their
 * kernels axis by axis, so rendering is one pass however many there are. For each output row the
 * renderer fetches the scene rows under the vertical taps, filters them along the row and sums
 * them by weight. Filtered rows stay in a ring with one slot per vertical tap, so each output row
 * after the first needs just one new scene row.
 */
#include "rawhdr_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelta::rawhdr {
namespace {

// Equal weights that sum to 1, so brightness is kept. uniform(-2, 5) puts 0.2 on each of the
// offsets -2 to 2.
Kernel1D uniform(int32_t first, int32_t taps) {
    Kernel1D k;
    k.first = first;
    k.weights.assign(static_cast<size_t>(taps), 1.0f / static_cast<float>(taps));
    return k;
}

// Offsets add and lengths add less one. Two boxes of radius 1 give first = -2 and weights 1/9,
// 2/9, 3/9, 2/9, 1/9. Convolving with the default kernel, one tap of 1 at offset 0, changes
// nothing.
Kernel1D convolve(const Kernel1D& a, const Kernel1D& b) {
    Kernel1D k;
    k.first = a.first + b.first;
    k.weights.assign(a.weights.size() + b.weights.size() - 1, 0.0f);
    for (size_t i = 0; i < a.weights.size(); ++i)
        for (size_t j = 0; j < b.weights.size(); ++j) k.weights[i + j] += a.weights[i] * b.weights[j];
    return k;
}

// Out[x] for x in [0, count) = sum of w[t] * in[x + first + t].
void filterRow(const float* in, const Kernel1D& k, int32_t count, float* out) {
    // The input must reach count + taps - 1 samples from here, because the last output still reads
    // taps - 1 samples beyond its own start.
    const float* src = in + k.first;
    const size_t taps = k.weights.size();
    for (int32_t x = 0; x < count; ++x) out[x] = 0.0f;
    for (size_t t = 0; t < taps; ++t) {
        const float w = k.weights[t];
        const float* s = src + t;
        for (int32_t x = 0; x < count; ++x) out[x] += w * s[x];
    }
}

}  // namespace

std::string Blur::name() const {
    char text[64];
    const char* axisName = axis == Axis::Horizontal ? "horizontal" : "vertical";
    // A blur whose size is zero or less is named "sharp" whatever its kind, in step with kernelOf,
    // which gives it the identity kernel.
    switch (none() ? Kind::None : kind) {
        case Kind::None: return "sharp";
        case Kind::Box: std::snprintf(text, sizeof text, "box radius %g", size); break;
        case Kind::Ghost: std::snprintf(text, sizeof text, "ghost %g px %s", size, axisName); break;
        case Kind::Motion: std::snprintf(text, sizeof text, "motion %g px %s", size, axisName); break;
        case Kind::Gaussian: std::snprintf(text, sizeof text, "gaussian %.2g", size); break;
    }
    return text;
}

Kernel2D kernelOf(const Blur& blur) {
    Kernel2D k;
    if (blur.none()) return k;
    // Box, ghost and motion work in whole pixels, so a size of 0.4 rounds to 0 and ends as a
    // single tap of weight 1. The Gaussian keeps its fractional size.
    const int32_t n = static_cast<int32_t>(std::lround(blur.size));
    Kernel1D along;
    switch (blur.kind) {
        case Blur::Kind::None: return k;
        case Blur::Kind::Box:
            k.x = k.y = uniform(-n, 2 * n + 1);
            return k;
        case Blur::Kind::Gaussian: {
            // A handful of taps, so the exponential per tap costs nothing next to the pixels.
            const int32_t r = std::max(1, static_cast<int32_t>(std::ceil(3.0f * blur.size)));
            Kernel1D g;
            g.first = -r;
            g.weights.resize(static_cast<size_t>(2 * r + 1));
            double sum = 0.0;
            for (int32_t i = -r; i <= r; ++i) {
                const double w = std::exp(-0.5 * (i * i) / (static_cast<double>(blur.size) * blur.size));
                g.weights[static_cast<size_t>(i + r)] = static_cast<float>(w);
                sum += w;
            }
            // Cutting the tails at three sigma loses a little weight; dividing by the sum of the
            // taps kept brings the total back to 1.
            for (float& w : g.weights) w = static_cast<float>(w / sum);
            k.x = k.y = g;
            return k;
        }
        case Blur::Kind::Ghost:
            along.first = 0;
            along.weights.assign(static_cast<size_t>(n + 1), 0.0f);
            along.weights.front() = 1.0f - blur.ghostShare;
            // Added, not assigned: when n is 0 the front and back are the same tap, and 0.6 + 0.4
            // must give 1. For 3 pixels at share 0.4 the taps are 0.6, 0, 0, 0.4.
            along.weights.back() += blur.ghostShare;
            break;
        case Blur::Kind::Motion:
            // The path is centred on the frame's position; an even length leans half a pixel.
            along = uniform(-(n - 1) / 2, std::max(1, n));
            break;
    }
    (blur.axis == Blur::Axis::Horizontal ? k.x : k.y) = along;
    return k;
}

Kernel2D combine(const Kernel2D& a, const Kernel2D& b) { return {convolve(a.x, b.x), convolve(a.y, b.y)}; }

// The scene is held by reference and must outlive the renderer; the kernel and the colour layout
// are copied.
MosaicRenderer::MosaicRenderer(const Scene& scene, const Kernel2D& kernel, const int colourAt[4])
    : mScene(scene), mKernel(kernel), mWidth(scene.options().width) {
    for (int p = 0; p < 4; ++p) mColourAt[p] = colourAt[p];
    // Filtering mWidth outputs with n taps needs n - 1 extra scene samples: 100 pixels through 5
    // taps need 104.
    const size_t span = static_cast<size_t>(mWidth) + mKernel.x.weights.size() - 1;
    for (auto& r : mRaw) r.resize(span);
    mRing.resize(mKernel.y.weights.size());
    for (Slot& slot : mRing)
        for (auto& f : slot.filtered) f.resize(static_cast<size_t>(mWidth));
    mOut.resize(static_cast<size_t>(mWidth));
}

const MosaicRenderer::Slot& MosaicRenderer::load(int32_t sceneRow, unsigned colours) {
    const int32_t n = static_cast<int32_t>(mRing.size());
    // Scene rows above the frame are negative, and % keeps the sign, hence the second step: with 3
    // slots, row -1 gives -1, then 2. Any n consecutive rows fall in different slots, so the rows
    // under one output row never push each other out.
    Slot& slot = mRing[static_cast<size_t>(((sceneRow % n) + n) % n)];
    if (mKernel.x.identity()) {
        // Nothing to filter along the row: the scene row is the filtered row.
        if (slot.sceneRow != sceneRow)
            mScene.row(sceneRow, 0, mWidth, slot.filtered[0].data(), slot.filtered[1].data(), slot.filtered[2].data());
        slot.sceneRow = sceneRow;
        // All three colours were written, so the mask says so whatever was asked for.
        slot.colours = 7u;
        return slot;
    }
    if (slot.sceneRow != sceneRow) {
        slot.sceneRow = sceneRow;
        slot.colours = 0;
        mScene.row(sceneRow, mKernel.x.first, static_cast<int32_t>(mRaw[0].size()), mRaw[0].data(), mRaw[1].data(),
                   mRaw[2].data());
    } else if ((slot.colours & colours) == colours) {
        return slot;
    } else {
        // Filtered colours of this row are kept; the raw row must be produced again for the others.
        mScene.row(sceneRow, mKernel.x.first, static_cast<int32_t>(mRaw[0].size()), mRaw[0].data(), mRaw[1].data(),
                   mRaw[2].data());
    }
    Kernel1D shifted = mKernel.x;
    shifted.first = 0;  // mRaw starts at the kernel's first tap
    for (int c = 0; c < 3; ++c) {
        // Skips colours not wanted now and those this slot already holds.
        if (!(colours & (1u << c)) || (slot.colours & (1u << c))) continue;
        filterRow(mRaw[c].data(), shifted, mWidth, slot.filtered[c].data());
        slot.colours |= 1u << c;
    }
    return slot;
}

const float* MosaicRenderer::nextRow() {
    // The counter only moves forward, so drawing the frame again takes a new renderer.
    const int32_t y = mY++;
    const int even = mColourAt[(y & 1) * 2], odd = mColourAt[(y & 1) * 2 + 1];
    // A kernel that spans rows reads each scene row for rows of both parities: filter all colours
    // at once then.
    const unsigned colours = mKernel.y.weights.size() > 1 ? 7u : (1u << even) | (1u << odd);
    const std::vector<float>& wy = mKernel.y.weights;
    for (size_t t = 0; t < wy.size(); ++t) {
        const Slot& slot = load(y + mKernel.y.first + static_cast<int32_t>(t), colours);
        const float* e = slot.filtered[even].data();
        const float* o = slot.filtered[odd].data();
        const float w = wy[t];
        // The first tap overwrites what the previous row left in mOut, and the later ones add to
        // it. Even and odd columns read different colour planes because the mosaic alternates
        // along the row.
        if (t == 0) {
            for (int32_t x = 0; x < mWidth; x += 2) mOut[static_cast<size_t>(x)] = w * e[x];
            for (int32_t x = 1; x < mWidth; x += 2) mOut[static_cast<size_t>(x)] = w * o[x];
        } else {
            for (int32_t x = 0; x < mWidth; x += 2) mOut[static_cast<size_t>(x)] += w * e[x];
            for (int32_t x = 1; x < mWidth; x += 2) mOut[static_cast<size_t>(x)] += w * o[x];
        }
    }
    return mOut.data();
}

}  // namespace pelta::rawhdr
