// A gain map in false colour: every code painted with the colour of the boost it stands for under
// the map's published record (viridis over the record's boost range, on a log scale), and a legend
// bar beside it labelled with boost values ("1.00x" ... "4.93x", bottom to top). Map pixels outside
// the part the plugin computed (padding up to the buffer's even size) are shown dimmed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "previews/GainMapRecord.h"
#include "previews/PreviewImage.h"

namespace pelta::host {

struct MapArea {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The part of a `mapWidth` x `mapHeight` map computed from a `sourceWidth` x `sourceHeight` input:
// the plugin sizes its map at scale s as the input over s rounded up to even, and computes whole
// s x s boxes only. Takes the smallest s that gives the map's size; the whole map when none does.
MapArea computedMapArea(uint32_t mapWidth, uint32_t mapHeight, uint32_t sourceWidth, uint32_t sourceHeight);

struct LegendTick {
    double boost = 1;
    std::string label;  // e.g. "2.22x"
    int row = 0;        // the bar row the boost sits on
    int labelLeft = 0, labelTop = 0, labelWidth = 0, labelHeight = 0;
};

struct GainMapLegend {
    int barLeft = 0, barTop = 0, barWidth = 0, barHeight = 0;  // the boost range, max at the top
    std::vector<LegendTick> ticks;                             // from the min content boost up
};

struct GainMapPreview {
    PreviewImage image;  // RGB: the map at (0, 0), the legend to its right
    GainMapLegend legend;
};

// `map` must be a checked Y8 capture image; `computed` limits the undimmed part.
GainMapPreview makeGainMapPreview(const CaptureImage& map, const GainMapRecord& record, MapArea computed);

// "1.00x", "12.5x", "150x": three significant digits at most, as the legend prints boosts.
std::string boostLabel(double boost);

}  // namespace pelta::host
