/*
 * Turns a plane of 8-bit codes and its record into an RGB picture with a labelled colour bar on
 * the right. makeGainMapPreview works out the tick boosts and labels first, because the widest
 * label decides the picture's width, then paints background, map, bar and ticks in that order. Map
 * and bar take their colours from the same viridis scale, so a colour in one can be read off in
 * the other. The area from computedMapArea decides which map pixels keep full brightness.
 */
#include "previews/GainMapPreview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "previews/BitmapFont.h"
#include "previews/ColourMap.h"

namespace pelta::host {

namespace {

constexpr Rgb8 kBackground = {24, 24, 24};
constexpr Rgb8 kInk = {235, 235, 235};
constexpr int kTickCount = 5;

// Rounds the quotient up, then up again to even: 1002 over 4 is 250 remainder 2, so 251, so 252.
uint32_t evenCeil(uint32_t n, uint32_t s) {
    const uint32_t q = n / s + (n % s != 0 ? 1 : 0);
    return q + (q & 1);
}

// Drawing sizes grow with the map so the legend stays legible beside large maps.
struct Layout {
    // These defaults are the sizes at scale 1; makeGainMapPreview multiplies them by its scale and
    // then adds up width and height.
    int scale = 1;
    int pad = 4;
    int barWidth = 12;
    int tickLength = 3;
    int labelGap = 3;  // wide enough that a tick does not read as a minus sign
    int width = 0;
    int height = 0;
};

void fill(PreviewImage& image, int x0, int y0, int w, int h, Rgb8 colour) {
    for (int y = std::max(y0, 0); y < std::min(y0 + h, int(image.height)); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, int(image.width)); ++x) {
            uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 3];
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
        }
}

}  // namespace

// For a 1002 x 750 source and a 252 x 188 map, scales 1 to 3 give larger sizes and 4 fits. Whole
// boxes number 1002 / 4 = 250 by 750 / 4 = 187, so the last two columns and the last row are
// padding.
MapArea computedMapArea(uint32_t mapWidth, uint32_t mapHeight, uint32_t sourceWidth, uint32_t sourceHeight) {
    constexpr uint32_t kLargestScale = 64;
    for (uint32_t s = 1; s <= kLargestScale && s <= std::max(sourceWidth, sourceHeight); ++s)
        if (evenCeil(sourceWidth, s) == mapWidth && evenCeil(sourceHeight, s) == mapHeight)
            return {std::min(mapWidth, sourceWidth / s), std::min(mapHeight, sourceHeight / s)};
    return {mapWidth, mapHeight};
}

std::string boostLabel(double boost) {
    char text[32];
    // The limits sit where rounding would add a digit: 9.996 with two decimals would print as
    // "10.00x", so it gets one and reads "10.0x".
    const int decimals = boost < 9.995 ? 2 : boost < 99.95 ? 1 : 0;
    std::snprintf(text, sizeof(text), "%.*fx", decimals, boost);
    return text;
}

GainMapPreview makeGainMapPreview(const CaptureImage& map, const GainMapRecord& record, MapArea computed) {
    const ImageGeometry& g = map.geometry;
    // Without a range there is one tick, and bar and tick use position 0, the lowest colour.
    const bool flat = !(record.maxContentBoost > record.minContentBoost);
    const double log2Min = std::log2(double(record.minContentBoost));
    const double log2Max = std::log2(double(record.maxContentBoost));

    std::vector<LegendTick> ticks;
    for (int i = 0; i < (flat ? 1 : kTickCount); ++i) {
        LegendTick tick;
        // Even steps in log2 match even steps along the bar: a range of 1 to 4 gives 1, 1.41, 2,
        // 2.83 and 4.
        tick.boost = std::exp2(log2Min + (log2Max - log2Min) * i / (kTickCount - 1));
        tick.label = boostLabel(tick.boost);
        ticks.push_back(tick);
    }

    Layout layout;
    // A map 240 rows high gets scale 2; from about 420 rows on it stays at 4.
    layout.scale = std::clamp(static_cast<int>(std::lround(g.height / 120.0)), 1, 4);
    layout.pad = 4 * layout.scale;
    layout.barWidth = 12 * layout.scale;
    layout.tickLength = 3 * layout.scale;
    layout.labelGap = 3 * layout.scale;
    int labelWidth = 0;
    for (const LegendTick& t : ticks) labelWidth = std::max(labelWidth, textWidth(t.label, layout.scale));
    const int lineHeight = textHeight(layout.scale);
    // Room for five labels with gaps, so they cannot overlap beside a low map: at scale 1 it is 5
    // * (7 + 4) + 2 * 4 = 63 rows, and a 30-row map leaves background below it.
    const int legendMinHeight = kTickCount * (lineHeight + 4 * layout.scale) + 2 * layout.pad;
    layout.width = int(g.width) + layout.pad + layout.barWidth + layout.tickLength + layout.labelGap + labelWidth + layout.pad;
    layout.height = std::max(int(g.height), legendMinHeight);

    GainMapPreview out;
    PreviewImage& image = out.image;
    image = PreviewImage{uint32_t(layout.width), uint32_t(layout.height), 3,
                         std::vector<uint8_t>(size_t(layout.width) * layout.height * 3)};
    fill(image, 0, 0, layout.width, layout.height, kBackground);

    // Every code's colour once; r rises with the code and the colour follows log2 of the boost,
    // which is linear in r.
    std::array<Rgb8, 256> colourOfCode{};
    for (int code = 0; code < 256; ++code)
        colourOfCode[code] = viridis(boostPosition(record, boostOfCode(record, static_cast<uint8_t>(code))));
    const uint8_t* plane = map.memory.data();
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            Rgb8 c = colourOfCode[plane[size_t{y} * g.stride + x]];
            // Padding keeps its hue at two fifths of the brightness: a channel of 250 becomes 100.
            if (x >= computed.width || y >= computed.height)
                for (uint8_t& v : c) v = static_cast<uint8_t>(v * 2 / 5);
            uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 3];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
        }
    }

    GainMapLegend& legend = out.legend;
    legend.barLeft = int(g.width) + layout.pad;
    // Half a label's height is left beyond each end of the bar, so the first and last labels can
    // be centred on their ticks.
    legend.barTop = layout.pad + lineHeight / 2;
    legend.barWidth = layout.barWidth;
    legend.barHeight = layout.height - 2 * legend.barTop;
    const int barBottom = legend.barTop + legend.barHeight - 1;
    for (int row = legend.barTop; row <= barBottom; ++row) {
        // Dividing by the height less one makes the bottom row exactly 0 and the top row exactly
        // 1. The minimum legend height keeps that divisor above zero.
        const double position = flat ? 0.0 : double(barBottom - row) / (legend.barHeight - 1);
        fill(image, legend.barLeft, row, legend.barWidth, 1, viridis(position));
    }
    const int tickLeft = legend.barLeft + legend.barWidth;
    for (size_t i = 0; i < ticks.size(); ++i) {
        LegendTick& tick = ticks[i];
        const double position = flat ? 0.0 : double(i) / (kTickCount - 1);
        // The same mapping as the bar's, turned round: at the minimum height for scale 1 the bar
        // covers rows 7 to 55, and the ticks fall on 55, 43, 31, 19 and 7.
        tick.row = barBottom - static_cast<int>(std::lround(position * (legend.barHeight - 1)));
        fill(image, tickLeft, tick.row, layout.tickLength, layout.scale, kInk);
        tick.labelLeft = tickLeft + layout.tickLength + layout.labelGap;
        tick.labelTop = std::clamp(tick.row - lineHeight / 2, 0, layout.height - lineHeight);
        tick.labelWidth = textWidth(tick.label, layout.scale);
        tick.labelHeight = lineHeight;
        drawText(image, tick.labelLeft, tick.labelTop, tick.label, layout.scale, kInk);
    }
    legend.ticks = std::move(ticks);
    return out;
}

}  // namespace pelta::host
