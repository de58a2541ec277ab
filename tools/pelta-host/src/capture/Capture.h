// One request as pelta-host replays it: the library, the properties set before loading, the
// creation record, the optional enablement query and the buffers with their metadata. Built from
// a capture file (CaptureParser) or in memory (the demos); everything in it is already checked,
// so running it needs no further validation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VuMetadata.h"
#include "VuaPluginTypes.h"
#include "capture/ImageLayout.h"

namespace pelta::host {

// Which file a buffer was read from, as it was once read: a result can then share the file
// (a hard link) instead of writing the same bytes again, and only while it is still that file.
struct SourceFileIdentity {
    std::string path;  // as opened; empty when the buffer was not read from a file
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
};

struct CaptureImage {
    std::string field;             // where it came from, e.g. "request.inputs.0[1]"
    ImageGeometry geometry;
    uint32_t bufferSize = 0;       // what the plugin is told; the memory is at least this large
    uint32_t roleId = 0;
    std::string sourceFile;        // as named in the capture; empty when zero-filled or built in memory
    SourceFileIdentity source;     // set by loadImageFile
    std::vector<uint8_t> memory;   // the planes back to back, then any room bufferSize adds
    // The photo's EXIF (the TIFF structure of its APP1 segment), carried for the file made from
    // this input (ultrahdr.jpg); empty when there is none. Never given to the plugin.
    std::vector<uint8_t> exif;
    std::string exifFile;          // as named in the capture; empty without one
    std::shared_ptr<VuMetadata> metadata;          // never null
    std::shared_ptr<VuMetadata> physicalMetadata;  // may be null
};

using ImagePorts = std::map<uint32_t, std::vector<CaptureImage>>;

enum class RequestForm { Buffers, Frames };

struct Capture {
    std::string name;     // names the output folder
    std::string file;     // the capture file as given, for messages; empty for in-memory captures
    std::string baseDir;  // relative paths in the capture start here
    std::string library;  // a plugin name (found beside pelta-host) or a path
    std::vector<std::pair<std::string, std::string>> properties;
    vualgo2::CreateInfo createInfo;
    bool askEnabled = false;
    std::shared_ptr<VuMetadata> enableMetadata;  // set when askEnabled
    RequestForm form = RequestForm::Buffers;
    uint32_t frameNumber = 0;
    uint64_t timestamp = 0;
    ImagePorts inputs;
    ImagePorts outputs;  // only in the buffers form
    bool flush = false;
};

const char* formName(RequestForm form);

}  // namespace pelta::host
