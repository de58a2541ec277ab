#include "rawhdr_scene.h"

#include <algorithm>
#include <stdexcept>

namespace pelta::rawhdr {
namespace {

struct Rgb {
    float r, g, b;
    Rgb operator*(float k) const { return {r * k, g * k, b * k}; }
};

constexpr float kHaze = 0.45f;  // what haze turns every colour into

// Rounds towards minus infinity, so that textures continue without a seam into the margin.
int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

uint32_t hash2(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Skin tone with fine, high-contrast detail (eyes, hair, pores at this scale).
Rgb face(int32_t x, int32_t y) {
    const float detail = ((floorDiv(x, 3) & 1) == 0) != ((floorDiv(y, 3) & 1) == 0) ? 1.3f : 0.7f;
    return Rgb{0.55f, 0.38f, 0.3f} * detail;
}

Rgb room(const SceneOptions& s, int32_t x, int32_t y) {
    const float fx = static_cast<float>(x) / s.width;
    const float fy = static_cast<float>(y) / s.height;
    Rgb c{0.15f + 0.25f * fy, 0.18f + 0.2f * fy, 0.3f - 0.15f * fy};
    if (fx > 0.05f && fx < 0.3f && fy > 0.08f && fy < 0.4f) c = {0.95f, 0.95f, 0.95f};
    if (fx > 0.6f && fx < 0.75f && fy > 0.55f) c = {0.03f, 0.03f, 0.03f};
    const bool check = ((floorDiv(x, 6) + floorDiv(y, 6)) & 1) == 0;
    return c * (check ? 1.12f : 0.88f);
}

// Region borders of the street scene in pixels of the frame.
struct StreetLayout {
    int32_t skyEnd, groundStart, facadeEnd, signLeft, signRight, signTop, signBottom, doorLeft, doorRight,
        doorTop, pole;
    explicit StreetLayout(const SceneOptions& s)
        : skyEnd(s.height * 32 / 100),
          groundStart(s.height * 78 / 100),
          facadeEnd(s.width * 70 / 100),
          signLeft(s.width * 60 / 100),
          signRight(s.width * 76 / 100),
          signTop(s.height * 8 / 100),
          signBottom(s.height * 22 / 100),
          doorLeft(s.width * 20 / 100),
          doorRight(s.width * 28 / 100),
          doorTop(s.height * 56 / 100),
          pole(s.width * 86 / 100) {}
};

// One row of the three colour planes being painted.
struct RowOut {
    float *r, *g, *b;
    void set(int32_t i, Rgb c) const {
        r[i] = c.r;
        g[i] = c.g;
        b[i] = c.b;
    }
};

// Sets scene columns x in [from, to) within [x0, x0 + count).
void fill(const RowOut& c, int32_t x0, int32_t count, int32_t from, int32_t to, Rgb colour) {
    for (int32_t x = std::max(from, x0); x < std::min(to, x0 + count); ++x) c.set(x - x0, colour);
}

// One row of the street scene, painted region by region: the per-pixel work is left to the
// textures, so that drawing 12 MP frames stays cheap.
void streetRow(const SceneOptions& s, const StreetLayout& l, int32_t y, int32_t x0, int32_t count, const RowOut& c) {
    const int32_t end = x0 + count;
    const Rgb dark{0.1f, 0.1f, 0.1f};
    if (y < l.skyEnd) {
        const float fy = static_cast<float>(y) / l.skyEnd;
        fill(c, x0, count, x0, end, {0.42f + 0.1f * fy, 0.52f + 0.08f * fy, 0.78f - 0.05f * fy});
        // Wires: one level, one falling 1 px per 12 px; both 1 px thick.
        if (y == l.skyEnd / 3) fill(c, x0, count, x0, end, dark);
        const int32_t step = y - l.skyEnd / 5;  // the falling wire crosses this row in columns [12 step, 12 step + 12)
        fill(c, x0, count, 12 * step, 12 * step + 12, dark);
    } else if (y >= l.groundStart) {
        // Paving stones of 32 x 24 px with 1 px joints and a slow gradient.
        const float fy = static_cast<float>(y - l.groundStart) / (s.height - l.groundStart + 1);
        const Rgb stone{0.36f - 0.06f * fy, 0.34f - 0.06f * fy, 0.31f - 0.05f * fy};
        const bool jointRow = (y - l.groundStart) % 24 == 0;
        fill(c, x0, count, x0, end, jointRow ? stone * 0.65f : stone);
        for (int32_t x = x0 + ((32 - (x0 & 31)) & 31); x < end; x += 32) c.set(x - x0, stone * 0.65f);
    } else {
        // Windows of 32 x 24 px in a 64 x 48 px grid, with a 2 px light frame; tiles of 4 x 4 px
        // between them, on the pixel grid.
        const int32_t wy = (y - l.skyEnd) % 48;
        const bool windowRow = wy >= 12 && wy < 36, frameRow = wy < 14 || wy >= 34;
        const Rgb brick{0.5f, 0.38f, 0.3f}, light{0.7f, 0.7f, 0.68f}, glass{0.12f, 0.14f, 0.18f};
        const int32_t tileRow = floorDiv(y, 4);
        for (int32_t x = x0; x < std::min(end, l.facadeEnd); ++x) {
            const int32_t wx = x & 63;
            if (windowRow && wx >= 16 && wx < 48)
                c.set(x - x0, frameRow || wx < 18 || wx >= 46 ? light : glass);
            else
                c.set(x - x0, brick * (((floorDiv(x, 4) + tileRow) & 1) == 0 ? 1.3f : 0.7f));
        }
        // Foliage: leaves of 2 x 2 px at random brightness.
        const int32_t leafRow = floorDiv(y, 2);
        for (int32_t x = std::max(x0, l.facadeEnd); x < end; ++x) {
            const float leaf = 0.7f + 0.6f * static_cast<float>(hash2(floorDiv(x, 2), leafRow) & 255u) / 255.0f;
            c.set(x - x0, Rgb{0.16f, 0.3f, 0.1f} * leaf);
        }
        if (y >= l.doorTop) fill(c, x0, count, l.doorLeft, l.doorRight, {0.03f, 0.03f, 0.035f});
    }
    if (y < l.groundStart) fill(c, x0, count, l.pole, l.pole + 3, {0.08f, 0.08f, 0.09f});
    if (y >= l.signTop && y < l.signBottom) fill(c, x0, count, l.signLeft, l.signRight, {0.95f, 0.95f, 0.92f});
}

}  // namespace

Scene::Scene(const SceneOptions& options) : mOptions(options) {
    if (options.width <= 0 || options.height <= 0) throw std::invalid_argument("scene needs a positive size");
}

void Scene::row(int32_t y, int32_t x0, int32_t count, float* r, float* g, float* b) const {
    const int32_t sy = y - mOptions.shiftY;
    const int32_t sx0 = x0 - mOptions.shiftX;
    const RowOut out{r, g, b};
    if (mOptions.kind == SceneKind::Street) {
        streetRow(mOptions, StreetLayout(mOptions), sy, sx0, count, out);
    } else {
        for (int32_t i = 0; i < count; ++i) out.set(i, room(mOptions, sx0 + i, sy));
    }
    for (const __tag_rect& f : mOptions.faces) {
        if (sy < f.top || sy >= f.bottom) continue;
        for (int32_t x = std::max(f.left, sx0); x < std::min(f.right, sx0 + count); ++x) out.set(x - sx0, face(x, sy));
    }
    if (mOptions.contrast == 1.0f) return;
    for (int32_t i = 0; i < count; ++i) {
        r[i] = kHaze + mOptions.contrast * (r[i] - kHaze);
        g[i] = kHaze + mOptions.contrast * (g[i] - kHaze);
        b[i] = kHaze + mOptions.contrast * (b[i] - kHaze);
    }
}

}  // namespace pelta::rawhdr
