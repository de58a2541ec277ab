// The ways a burst frame can be unsharp, as separable kernels, and rendering a scene through them at
// the positions of a Bayer mosaic. For tests and pelta-host only.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "rawhdr_scene.h"

namespace pelta::rawhdr {

struct Blur {
    enum class Kind : uint8_t {
        None,
        Box,       // square box of radius `size`
        Ghost,     // the scene plus a copy displaced by `size` pixels (a double image)
        Motion,    // a straight path of `size` pixels along `axis`
        Gaussian,  // defocus-like, sigma `size`
    };
    enum class Axis : uint8_t { Horizontal, Vertical };

    Kind kind = Kind::None;
    float size = 0.0f;
    Axis axis = Axis::Horizontal;  // Ghost and Motion
    float ghostShare = 0.4f;       // Ghost: weight of the displaced copy

    static Blur box(int radius) { return {Kind::Box, static_cast<float>(radius), Axis::Horizontal, 0.0f}; }
    static Blur ghost(int pixels, Axis axis, float share = 0.4f) {
        return {Kind::Ghost, static_cast<float>(pixels), axis, share};
    }
    static Blur motion(int pixels, Axis axis) { return {Kind::Motion, static_cast<float>(pixels), axis, 0.0f}; }
    static Blur gaussian(float sigma) { return {Kind::Gaussian, sigma, Axis::Horizontal, 0.0f}; }

    bool none() const { return kind == Kind::None || size <= 0.0f; }
    std::string name() const;  // e.g. "ghost 3 px horizontal", "sharp"
};

// Taps at first, first + 1, ... with the given weights (they sum to 1).
struct Kernel1D {
    int32_t first = 0;
    std::vector<float> weights = {1.0f};
    bool identity() const { return first == 0 && weights.size() == 1; }
};

struct Kernel2D {
    Kernel1D x, y;
};

Kernel2D kernelOf(const Blur& blur);
// Both blurs one after the other.
Kernel2D combine(const Kernel2D& a, const Kernel2D& b);

// Renders a mosaic row by row through a kernel: for every pixel of a row, the scene of the pixel's
// colour (colourAt[(y & 1) * 2 + (x & 1)], 0 R, 1 G, 2 B) seen through the kernel. Only the scene
// rows the kernel spans are kept, so a frame of any size costs a few rows of memory.
class MosaicRenderer {
public:
    MosaicRenderer(const Scene& scene, const Kernel2D& kernel, const int colourAt[4]);
    // The next row, starting at row 0; valid until the next call.
    const float* nextRow();

private:
    struct Slot {
        int32_t sceneRow = INT32_MIN;
        unsigned colours = 0;  // bit c: colour c filtered
        std::vector<float> filtered[3];
    };
    const Slot& load(int32_t sceneRow, unsigned colours);

    const Scene& mScene;
    Kernel2D mKernel;
    int mColourAt[4];
    int32_t mWidth;
    int32_t mY = 0;
    std::vector<float> mRaw[3];  // scene row with the kernel's reach on both sides
    std::vector<Slot> mRing;
    std::vector<float> mOut;
};

}  // namespace pelta::rawhdr
