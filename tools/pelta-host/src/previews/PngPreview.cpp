#include "previews/PngPreview.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/AtomicFile.h"
#include "common/HostError.h"

namespace pelta::host {

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

// libpng reports errors by longjmp; keep everything with a destructor outside that frame.
bool encode(FILE* file, const PreviewImage& image, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Previews are looked at, not archived: the fastest zlib level and one cheap row filter
    // (the adaptive choice among five filters costs more than it saves here).
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, image.width, image.height, 8, image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void writePng(const PreviewImage& image, const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw HostError(path, "", "cannot be created");
    std::vector<png_bytep> rows(image.height);
    const size_t rowBytes = size_t{image.width} * image.channels;
    for (uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + y * rowBytes);
    bool ok = encode(file.get(), image, rows.data());
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) throw HostError(path, "", "PNG encoding failed");
}

std::string PreviewFolder::path(const std::string& name) const {
    return (std::filesystem::path(mDir) / name).string();
}

bool PreviewFolder::taken(const std::string& name) const {
    struct stat st {};
    return ::lstat(path(name).c_str(), &st) == 0 || errno != ENOENT;
}

bool PreviewFolder::write(const PreviewImage& image, const std::string& name) const {
    return place(name, [&image](const std::string& temporary) { writePng(image, temporary); });
}

bool PreviewFolder::place(const std::string& name, const std::function<void(const std::string&)>& make) const {
    namespace fs = std::filesystem;
    if (taken(name)) return false;
    const fs::path final = path(name);
    // Beside the final place (the same file system, so the link works).
    const StagedFile staged(final.string(), ".pelta-host-preview-");
    const std::string& temporary = staged.path();
    make(temporary);
    // link() never replaces: a name taken meanwhile keeps what it has.
    if (::link(temporary.c_str(), final.c_str()) == 0) {
        ++mWritten;
        return true;
    }
    const int linkError = errno;
    if (linkError == EEXIST) return false;
    // A file system without hard links: renamed, once the name is seen to be still free.
    if (taken(name)) return false;
    if (::rename(temporary.c_str(), final.c_str()) != 0)
        throw HostError(final.string(), "", std::string("cannot be written: ") + std::strerror(errno));
    ++mWritten;
    return true;
}

}  // namespace pelta::host
