// Writes preview images as PNG files (libpng), and the folder previews go into, which never has a
// file of its own replaced by one.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "previews/PreviewImage.h"

namespace pelta::host {

// Throws HostError naming `path` when the file cannot be written.
void writePng(const PreviewImage& image, const std::string& path);

// A folder previews are written into. A run writes them into its new result folder; `pelta-host
// previews` later into a finished one, which may hold files of the user's by those names: so a name
// that is taken (by a file, a folder, a link, even a link to nowhere) is always left as it is. Each
// file is written under a temporary name beside its place and then linked into place, so that a
// reader never sees half a PNG and a file that took the name meanwhile is kept. The previews of
// one folder are written side by side: every member may be called from several threads.
class PreviewFolder {
public:
    explicit PreviewFolder(std::string dir) : mDir(std::move(dir)) {}
    PreviewFolder(const PreviewFolder&) = delete;
    PreviewFolder& operator=(const PreviewFolder&) = delete;

    const std::string& dir() const { return mDir; }
    // `name` may lie in a subfolder ("dumps/x.png").
    std::string path(const std::string& name) const;
    bool taken(const std::string& name) const;

    // Writes the PNG as `name`; false (and nothing written) when the name is taken.
    bool write(const PreviewImage& image, const std::string& name) const;
    // The same for a file another writer makes: `make` writes it at the path it is given, whose
    // file name is that of `name` (what a progress line shows).
    bool place(const std::string& name, const std::function<void(const std::string& path)>& make) const;

    // Files this object put into place.
    size_t written() const { return mWritten; }

private:
    std::string mDir;
    mutable std::atomic<size_t> mWritten{0};
};

}  // namespace pelta::host
