/*
 * Chooses by pixel format which additional picture a buffer gets, and writes it at once. P010 goes
 * to writeToneMapped, which needs a known transfer function; Y8 goes to writeBoost, but only when
 * its metadata yields a gain-map record. Both check first whether the name is taken, so no picture
 * is computed just to be thrown away.
 */
#include "previews/ExtraPreviews.h"

#include <cmath>

#include "VuaPluginTypes.h"
#include "common/Progress.h"
#include "previews/GainMapPreview.h"
#include "previews/GainMapRecord.h"
#include "previews/P010Signal.h"
#include "previews/PngPreview.h"
#include "previews/PreviewSize.h"
#include "previews/ToneMappedPreview.h"

namespace pelta::host {

namespace {

void writeToneMapped(const CaptureImage& image, const PreviewFolder& folder, const std::string& stem) {
    const std::string name = stem + "_tonemapped.png";
    if (folder.taken(name)) return;
    const std::optional<P010Signal> signal = p010SignalFromProperties();
    if (!signal) {
        progress("no " + name + ": the capture names a transfer function the gain-map plugin does not know");
        return;
    }
    const ImageGeometry& g = image.geometry;
    const ToneMappedPreview preview = makeToneMappedPreview(image, *signal, previewFactor(g.width, g.height));
    // Reported after the conversion because the peak in the message comes out of it.
    progress("preview " + name + " (" + transferName(signal->transfer) + (signal->fullRange ? " full" : " video") +
             " range, peak " + std::to_string(std::lround(preview.peakNits)) + " nits shown as white)");
    folder.write(preview.image, name);
}

// The input the map was computed from: the plugin sizes its output after the input of the lowest port.
const CaptureImage* sourceOf(const Capture& capture) {
    for (const auto& [port, images] : capture.inputs)
        if (!images.empty()) return &images.front();
    // With no input buffer at all, writeBoost treats the whole map as computed.
    return nullptr;
}

void writeBoost(const Capture& capture, const CaptureImage& map, const GainMapRecord& record,
                const PreviewFolder& folder, const std::string& stem) {
    const std::string name = stem + "_boost.png";
    if (folder.taken(name)) return;
    const ImageGeometry& g = map.geometry;
    const CaptureImage* source = sourceOf(capture);
    // When the first input is the very buffer being drawn, its size says nothing about a scale, so
    // nothing is dimmed.
    const MapArea computed = source != nullptr && source != &map
                                 ? computedMapArea(g.width, g.height, source->geometry.width, source->geometry.height)
                                 : MapArea{g.width, g.height};
    progress("preview " + name + " (boost " + boostLabel(record.minContentBoost) + " to " +
             boostLabel(record.maxContentBoost) + ")");
    // Fitting comes last, on the finished picture, so map and legend go through it together. The
    // legend positions returned beside the image are not used here.
    folder.write(fitPreview(makeGainMapPreview(map, record, computed).image), name);
}

}  // namespace

void writeExtraPreviews(const Capture& capture, const CaptureImage& image, const PreviewFolder& folder,
                        const std::string& stem) {
    if (image.geometry.format == vualgo2::kFormatP010) {
        writeToneMapped(image, folder, stem);
    } else if (image.geometry.format == vualgo2::kFormatY8 && image.metadata) {
        if (const std::optional<GainMapRecord> record = readGainMapRecord(*image.metadata))
            writeBoost(capture, image, *record, folder, stem);
    }
}

}  // namespace pelta::host
