/*
 * Plans and writes a PNG beside each dump of a run that has a recognised name. Planning works on
 * the records' paths and names alone and opens no dump. Writing then takes one planned entry,
 * loads the dump with the name parsed earlier, and saves a fitted preview.
 */
#include "dumps/DumpPreviews.h"

#include <algorithm>
#include <filesystem>

#include "common/Progress.h"
#include "dumps/DumpImage.h"
#include "previews/PngPreview.h"
#include "previews/PreviewImage.h"
#include "previews/PreviewSize.h"

namespace pelta::host::dumps {

namespace fs = std::filesystem;

std::vector<DumpPreview> plannedDumpPreviews(const std::vector<pelta::pluginutils::DumpRecord>& records,
                                             const std::string& dir) {
    std::vector<DumpPreview> planned;
    const fs::path base = fs::path(dir).lexically_normal();
    for (const auto& record : records) {
        if (!record.written || record.path.empty()) continue;
        const fs::path path = fs::path(record.path).lexically_normal();
        // The comparison is of normalised text and does not look at the disk. With base /out,
        // /out/a/f gives a/f and stays, while /tmp/f gives ../tmp/f and is skipped; the result is
        // empty when no relative path can be formed.
        const fs::path relative = path.lexically_relative(base);
        // Only files of this result folder: a shared dump root outside it is not ours to write into.
        if (relative.empty() || *relative.begin() == "..") continue;
        const auto name = parseDumpName(path.filename().string());
        // A name dumped twice is one file: one preview.
        const bool plannedAlready = std::any_of(planned.begin(), planned.end(),
                                                 [&](const DumpPreview& p) { return p.dumpPath == record.path; });
        if (!name || plannedAlready) continue;
        planned.push_back({record.path, record.path + ".png", *name});
    }
    return planned;
}

void writeDumpPreview(const DumpPreview& preview) {
    const CaptureImage image = loadDumpImage(preview.dumpPath, preview.name);
    const PreviewImage png = makeFittedPreview(image);
    // The geometry comes from the loaded image, as the name has no stride and may leave the format
    // open.
    const ImageGeometry& g = image.geometry;
    progress("preview " + fs::path(preview.previewPath).filename().string() + " (dump, " + formatName(g.format) +
             " " + std::to_string(g.width) + "x" + std::to_string(g.height) + ", stride " + std::to_string(g.stride) +
             ")");
    writePng(png, preview.previewPath);
}

}  // namespace pelta::host::dumps
