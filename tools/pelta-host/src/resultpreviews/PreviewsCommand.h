// `pelta-host previews DIR`: the previews a run writes, made later for result folders a run wrote
// without them (--no-previews) or that lost some: for each result folder, the PNG files a run
// with previews writes, byte for byte, made by the same jobs (resultpreviews/ResultPreviews.h)
// from the folder alone (result.json, the .raw files, the dumps) and summary.json's entry (what
// the plugin decided; the capture file, for the inputs' bytes before the request). Only previews
// that are missing are written; no file a folder holds is replaced. Only into folders pelta-host
// wrote (its marker): DIR a result folder, or a corpus or demo folder and the result folders its
// summary.json lists.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelta::host {

struct FolderPreviews {
    std::string folder;   // as summary.json names it ("." for DIR itself)
    size_t written = 0;   // PNG files put into place
    std::string error;    // why none were made (the folder cannot be read); empty when they were
};

struct PreviewsScope {
    // Only folders that lack one of their buffers' own previews, as one a run wrote with
    // --no-previews does: `report` looks at every folder but reads the buffers of those alone.
    bool leanOnly = false;
    // Folders without pelta-host's marker (earlier versions wrote none) passed over, not refused.
    bool passOverUnmarked = false;
};

// The result folders of DIR, in summary.json's order. HostError when DIR is not a folder
// pelta-host wrote or its summary.json cannot be read; a result folder that cannot be read has its
// error in its entry, and the others are made all the same.
std::vector<FolderPreviews> makeMissingPreviews(const std::string& dir, const PreviewsScope& scope = {});

// 0 when every folder's previews were made, 2 when one could not be read (each said on one line).
int previewsCommand(const std::string& dir);

}  // namespace pelta::host
