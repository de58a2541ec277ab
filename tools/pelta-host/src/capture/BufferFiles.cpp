/*
 * Gives capture images their memory and moves the bytes between files and the plugin.
 * allocateImage has to come first: it sizes the zeroed vector that loadImageFile fills and that
 * imageParams and bufferMap point the plugin into, without copying. After a run, saveImageFile
 * writes the planes out, or linkOrSaveImageFile shares the source file while it is unchanged.
 * Loading and saving go by imageBytes of the geometry, and bufferSize can only add room behind the
 * planes.
 */
#include "capture/BufferFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "common/HostError.h"
#include "pluginutils_testing.h"

namespace pelta::host {

namespace fs = std::filesystem;

void allocateImage(CaptureImage& image) {
    const size_t planes = imageBytes(image.geometry);
    if (image.bufferSize == 0) image.bufferSize = static_cast<uint32_t>(planes);
    // With planes of 4608 bytes, a bufferSize of 8192 allocates 8192 and one of 4000 still
    // allocates 4608. Assigning may move the memory, so plane pointers taken earlier are no longer
    // valid.
    image.memory.assign(std::max<size_t>(planes, image.bufferSize), 0);
}

uint64_t imageMemoryBytes(const CaptureImage& image) {
    // Worked out from the geometry rather than memory.size(), so it can be asked before anything
    // is allocated.
    return std::max<uint64_t>(imageBytes(image.geometry), image.bufferSize);
}

uint64_t captureMemoryBytes(const Capture& capture) {
    uint64_t total = 0;  // each image is at most kMaxBufferBytes: no sum of them wraps
    for (const ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (const auto& [port, images] : *ports)
            for (const CaptureImage& image : images) total += imageMemoryBytes(image);
    return total;
}

void loadImageFile(CaptureImage& image, const std::string& path, const std::string& file, const std::string& field) {
    // Messages name the file as the capture wrote it, and the opened path only when there is no
    // such name.
    const std::string shown = image.sourceFile.empty() ? path : image.sourceFile;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw HostError(file, field, shown + " does not exist");
    if (!fs::is_regular_file(status)) throw HostError(file, field, shown + " is not a regular file");
    const uintmax_t size = fs::file_size(path, ec);
    // image.memory must already hold this many bytes, since the read below goes straight into it.
    const size_t expected = imageBytes(image.geometry);
    // Tested before the sizes are compared, because a failed file_size returns the largest
    // possible value.
    if (ec) throw HostError(file, field, shown + ": " + ec.message());
    // A longer file is refused as well as a shorter one, since either means the geometry does not
    // describe it. One plane of stride 128 and 48 rows must be exactly 6144 bytes.
    if (size != expected)
        throw HostError(file, field,
                        shown + " is " + std::to_string(size) + " bytes, expected " + std::to_string(expected) +
                            " (" + std::to_string(pelta::pluginutils::planeCount(image.geometry.format)) +
                            " plane(s) of stride " + std::to_string(image.geometry.stride) + ")");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw HostError(file, field, shown + " could not be read");
    size_t done = 0;
    // read may return less than asked, so each round continues at done. An interrupted read is
    // repeated, while end of file or an error leaves done short and fails the check below.
    while (done < expected) {
        const ssize_t n = ::read(fd, image.memory.data() + done, expected - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the identity belongs to the file the bytes came
    // from. Checking the size again notices a file that grew during the read.
    const bool whole = done == expected && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == expected;
    ::close(fd);
    if (!whole) throw HostError(file, field, shown + " could not be read");
    // Set only after a complete read. Seconds and nanoseconds become one number: 5 s and 20 ns
    // give 5000000020.
    image.source = {path, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    static_cast<uint64_t>(st.st_size), int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

void saveImageFile(const CaptureImage& image, const std::string& path) {
    const size_t bytes = imageBytes(image.geometry);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.memory.data()), static_cast<std::streamsize>(bytes));
    out.close();
    if (!out) throw HostError(path, "", "could not be written");
}

namespace {

bool sameFile(const struct stat& st, const SourceFileIdentity& source) {
    // The modification time must be combined exactly as in loadImageFile, or no file would ever
    // match.
    return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == source.device &&
           static_cast<uint64_t>(st.st_ino) == source.inode && static_cast<uint64_t>(st.st_size) == source.size &&
           int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec == source.modifiedNs;
}

}  // namespace

bool linkOrSaveImageFile(const CaptureImage& image, const std::string& path) {
    const SourceFileIdentity& source = image.source;
    struct stat st {};
    // An empty path means the buffer did not come from a file. stat follows symbolic links and
    // AT_SYMLINK_FOLLOW makes linkat do the same, so the file examined is the one linked.
    if (!source.path.empty() && source.size == imageBytes(image.geometry) && ::stat(source.path.c_str(), &st) == 0 &&
        sameFile(st, source) && ::linkat(AT_FDCWD, source.path.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        // The name may have been pointed at another file between the look and the link.
        if (::lstat(path.c_str(), &st) == 0 && sameFile(st, source)) return true;
        ::unlink(path.c_str());
    }
    // A link to the wrong file has been removed by now: writing through it would overwrite that
    // other file's bytes.
    saveImageFile(image, path);
    return false;
}

CaptureImage makeImage(uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
    CaptureImage image;
    // The natural stride has no padding: 64 pixels at 2 bytes per sample give 128. The scanline
    // equals the height, so there are no extra rows either.
    image.geometry = {format, width, height, stride != 0 ? stride : width * bytesPerSample(format), height};
    // Must precede allocateImage, which relies on a checked geometry.
    if (auto problem = checkGeometry(image.geometry))
        throw std::invalid_argument("demo image: " + problem->field + ": " + problem->message);
    image.metadata = std::make_shared<VuMetadata>();
    allocateImage(image);
    return image;
}

vualgo2::ImageParams imageParams(CaptureImage& image) {
    vualgo2::ImageParams p;
    p.format = image.geometry.format;
    p.width = image.geometry.width;
    p.height = image.geometry.height;
    p.stride = image.geometry.stride;
    p.scanline = image.geometry.scanline;
    p.bufferSize = image.bufferSize;
    p.roleId = image.roleId;
    p.metadata = image.metadata;
    p.physicalMetadata = image.physicalMetadata;
    const int planes = pelta::pluginutils::planeCount(p.format);
    p.numberOfPlanes = static_cast<uint32_t>(planes);
    size_t offset = 0;
    for (int i = 0; i < planes; ++i) {
        p.plane[i] = image.memory.data() + offset;
        p.fd[i] = -1;  // no dma-buf behind host memory
        // Planes follow each other without gaps. With stride 64 and planes of 48 and 24 rows, the
        // offsets are 0 and 3072 and planeBytes ends at 4608, not counting any extra bufferSize
        // room.
        offset += static_cast<size_t>(p.stride) * pelta::pluginutils::planeRows(p.format, p.scanline, i);
    }
    p.planeBytes = offset;
    return p;
}

vualgo2::BufferMap bufferMap(ImagePorts& ports) {
    vualgo2::BufferMap map;
    for (auto& [port, images] : ports) {
        // Creates the entry even for a port without images, so the plugin sees that port with an
        // empty list.
        std::vector<vualgo2::ImageParams>& list = map[port];
        // The entries point into the capture's own memory, so what the plugin writes is found in
        // the capture afterwards.
        for (CaptureImage& image : images) list.push_back(imageParams(image));
    }
    return map;
}

vualgo2::VuaParams paramsFor(const Capture& capture) {
    vualgo2::VuaParams params;
    // An explicit query wins. Otherwise the first image of the lowest-numbered input port supplies
    // the metadata, and without one an empty object is used, so the pointer is not null.
    if (capture.enableMetadata) {
        params.metadata = capture.enableMetadata;
    } else if (!capture.inputs.empty() && !capture.inputs.begin()->second.empty()) {
        // Without an explicit query the engine asks with the request's own metadata.
        params.metadata = capture.inputs.begin()->second.front().metadata;
    } else {
        params.metadata = std::make_shared<VuMetadata>();
    }
    return params;
}

}  // namespace pelta::host
