// Linear scene radiance for the synthetic bursts, three colours (R, G, B) roughly in [0, 1.3].
// For tests and pelta-host only.
#pragma once

#include <cstdint>
#include <vector>

#include "arc_raw_hdr_grf.h"

namespace pelta::rawhdr {

enum class SceneKind : uint8_t {
    // Sky-to-ground gradient, a bright window, a dark doorway, a 6 px checker texture everywhere.
    Room,
    // A flat sky crossed by 1 px wires, a facade of 4 px tiles on the pixel grid with dark windows,
    // foliage with 2 px detail, paving with 1 px joints, a bright sign and a dark doorway. Large flat
    // areas and detail at every scale, as in a street photo.
    Street,
};

struct SceneOptions {
    SceneKind kind = SceneKind::Room;
    int32_t width = 0;   // frame size in pixels
    int32_t height = 0;
    int32_t shiftX = 0;  // the scene moves right / down by this many pixels
    int32_t shiftY = 0;
    std::vector<__tag_rect> faces;  // skin with fine detail inside these frame rectangles
    float contrast = 1.0f;  // below 1: haze pulls every colour towards a uniform grey
};

// The scene is procedural: any row can be produced on demand, also outside the frame, so that blur
// kernels read real scene content at the borders and no frame-sized planes are kept.
class Scene {
public:
    explicit Scene(const SceneOptions& options);
    const SceneOptions& options() const { return mOptions; }
    // Radiance of colours R, G and B at (x0 + i, y) for i in [0, count).
    void row(int32_t y, int32_t x0, int32_t count, float* r, float* g, float* b) const;

private:
    SceneOptions mOptions;
};

}  // namespace pelta::rawhdr
