// A dump file as a capture image. A dump holds the planes of a buffer back to back (each stride x
// rows bytes, the second plane of the 4:2:0 formats with ceil(scanline / 2) rows) and its name
// gives only the size, so the row pitch, the padded height and, where the name does not say it,
// the format are worked out from the file's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/Capture.h"
#include "capture/ImageLayout.h"
#include "dumps/DumpName.h"

namespace pelta::host::dumps {

// The layout of a dump of `name` that is `fileBytes` long, among the formats it may be (`format`
// if not 0, else the name's format, else YUV420 or P010 for the gain map's linear-YUV input and
// YUV420, P010, RAW16, Y8 for the idle plugin's), scanlines of the height
// rounded up to a power of two from 1 to 128 rows, and strides of whole samples of at least one
// row: the one with the least padding, then the most aligned stride, then the smallest scanline.
// Nothing when no layout accounts for every byte.
std::optional<ImageGeometry> dumpGeometry(const DumpName& name, uint64_t fileBytes, uint32_t format = 0);

// Reads the dump at `path` into a capture image with that layout and empty metadata (a
// deflicker frame gets the colour filter order its extension names). HostErrors name the file:
// a size no layout fits, a file that cannot be read.
CaptureImage loadDumpImage(const std::string& path, const DumpName& name, uint32_t format = 0);

}  // namespace pelta::host::dumps
