/*
 * Draws short labels by looking each character up in a constant glyph table and stamping its set
 * bits into an RGB buffer. drawText finds the place of each glyph, paints every set bit as a scale
 * x scale block, and leaves clipping to putPixel. textWidth counts with the same advance, so a
 * caller can reserve the room before anything is drawn.
 */
#include "previews/BitmapFont.h"

#include <cstdint>

namespace pelta::host {

namespace {

// Rows top to bottom, bit 4 the leftmost column.
struct Glyph {
    char ch;
    uint8_t rows[kGlyphHeight];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
};

const Glyph* glyphOf(char ch) {
    for (const Glyph& g : kGlyphs)
        if (g.ch == ch) return &g;
    // Space has no entry and ends here too. drawText paints nothing for it, but places glyphs by
    // index, so the gap stays.
    return nullptr;
}

void putPixel(PreviewImage& image, int x, int y, Rgb8 colour) {
    if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) return;
    uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 3];
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
}

}  // namespace

int textWidth(const std::string& text, int scale) {
    // The blank column after the last glyph is not counted: three characters at scale 2 take (3 *
    // 6 - 1) * 2 = 34 pixels.
    return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

void drawText(PreviewImage& image, int x, int y, const std::string& text, int scale, Rgb8 colour) {
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = glyphOf(text[i]);
        if (glyph == nullptr) continue;
        const int left = x + static_cast<int>(i) * kGlyphAdvance * scale;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col)
                if (glyph->rows[row] & (0x10 >> col))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) putPixel(image, left + col * scale + dx, y + row * scale + dy, colour);
    }
}

}  // namespace pelta::host
