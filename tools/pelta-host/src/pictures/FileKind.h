// Tells picture files apart by their first bytes, never by their names, so that a renamed file
// is still read by the right decoder and a file of another kind is refused with a clear word.
#pragma once

#include <string>

namespace pelta::host::import {

enum class FileKind { Png, Jpeg, Avif, Tiff, Unknown };

const char* fileKindName(FileKind kind);

// Reads the head of `path`; throws HostError naming the file when it cannot be opened or is not
// a regular file.
FileKind sniffFileKind(const std::string& path);

// Reads a whole file of at most `maxBytes`; errors name the file.
std::string readWholeFile(const std::string& path, size_t maxBytes);

}  // namespace pelta::host::import
