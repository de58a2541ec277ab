// A tiny built-in bitmap font for labels drawn into previews: 5 x 7 glyphs of the digits, '.',
// 'x' and space (others are drawn as space), scaled by whole pixels. Enough for numbers such as
// "2.50x" without a font library.
#pragma once

#include <string>

#include "previews/ColourMap.h"
#include "previews/PreviewImage.h"

namespace pelta::host {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;  // one column between glyphs

// Width and height in pixels of `text` drawn at `scale`.
int textWidth(const std::string& text, int scale);
inline int textHeight(int scale) { return kGlyphHeight * scale; }

// Draws `text` with its top-left corner at (x, y) into an RGB image; what falls outside is cut off.
void drawText(PreviewImage& image, int x, int y, const std::string& text, int scale, Rgb8 colour);

}  // namespace pelta::host
