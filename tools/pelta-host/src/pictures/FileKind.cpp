/*
 * Classifies a picture file by its leading bytes, and loads a file whole under a size cap. Both
 * entry points first check that the path is a regular file, and they report failures as HostError.
 * Classification reads at most 64 bytes and compares signatures only within what was read, so a
 * short or empty file ends as Unknown.
 */
#include "pictures/FileKind.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/HostError.h"

namespace pelta::host::import {

namespace fs = std::filesystem;

namespace {

void checkRegularFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw HostError(path, "", "no such file");
    if (!fs::is_regular_file(status)) throw HostError(path, "", "not a regular file");
}

// The length is passed in because some signatures contain NUL bytes, where strlen would stop
// early.
bool startsWith(const unsigned char* head, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(head, magic, length) == 0;
}

// ISO base media file: a 'ftyp' box whose major or compatible brands name AVIF.
bool isAvif(const unsigned char* head, size_t size) {
    if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
    // The box size is big-endian and limits the brand scan: a size of 28 gives compatible brands
    // at 16, 20 and 24. Bytes 12 to 15 hold the minor version, so the loop starts after them.
    const size_t boxSize = (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
    const size_t end = std::min(boxSize, size);
    if (std::memcmp(head + 8, "avif", 4) == 0 || std::memcmp(head + 8, "avis", 4) == 0) return true;
    for (size_t at = 16; at + 4 <= end; at += 4)
        if (std::memcmp(head + at, "avif", 4) == 0 || std::memcmp(head + at, "avis", 4) == 0) return true;
    return false;
}

}  // namespace

const char* fileKindName(FileKind kind) {
    switch (kind) {
        case FileKind::Png: return "PNG";
        case FileKind::Jpeg: return "JPEG";
        case FileKind::Avif: return "AVIF";
        case FileKind::Tiff: return "DNG";
        case FileKind::Unknown: break;
    }
    return "unknown";
}

FileKind sniffFileKind(const std::string& path) {
    checkRegularFile(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(path, "", "cannot be opened");
    unsigned char head[64] = {};
    in.read(reinterpret_cast<char*>(head), sizeof(head));
    // A file under 64 bytes sets the stream's fail state, yet gcount still gives the bytes that
    // arrived.
    const size_t size = static_cast<size_t>(in.gcount());
    if (startsWith(head, size, "\x89PNG\r\n\x1a\n", 8)) return FileKind::Png;
    if (startsWith(head, size, "\xff\xd8\xff", 3)) return FileKind::Jpeg;
    // This matches any classic TIFF header; readDng later refuses those that are not DNG.
    if (startsWith(head, size, "II*\0", 4) || startsWith(head, size, "MM\0*", 4)) return FileKind::Tiff;
    if (isAvif(head, size)) return FileKind::Avif;
    return FileKind::Unknown;
}

std::string readWholeFile(const std::string& path, size_t maxBytes) {
    checkRegularFile(path);
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) throw HostError(path, "", "cannot be read: " + ec.message());
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > maxBytes) throw HostError(path, "", "larger than " + std::to_string(maxBytes) + " bytes");
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    // A failed open also ends here, as does a file that shrank after its size was taken.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw HostError(path, "", "cannot be read");
    return bytes;
}

}  // namespace pelta::host::import
