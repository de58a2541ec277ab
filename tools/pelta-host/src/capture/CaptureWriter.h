// Writes an in-memory capture as a capture folder that `pelta-host run` replays: capture.json
// and one buffer file per input image (<fileDir>in_<port>_<index>.<format>, planes back to back
// in the capture layout), and an input's EXIF, when it carries one, as <fileDir>in_<port>_<index>.exif.
// Output buffers get no file: the plugin fills them, starting from zero.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/Capture.h"

namespace pelta::host {

// capture.json's content, naming the buffer files writeCaptureFolder writes (below `fileDir`,
// "" or a relative folder ending in '/').
nlohmann::ordered_json captureJson(const Capture& capture, const std::string& description,
                                   const std::string& fileDir = "");

// Writes into `dir`, which exists (`fileDir` is made in it). Errors name the file that could not
// be written.
void writeCaptureFolder(const Capture& capture, const std::string& description, const std::string& dir,
                        const std::string& fileDir = "");

// A capture as it is before it runs, kept to be written once the run's folder exists: the run
// changes the buffers (a plugin may correct its inputs in place) and their metadata.
class CaptureSnapshot {
public:
    CaptureSnapshot(const Capture& capture, const std::string& description, const std::string& fileDir);
    void write(const std::string& dir) const;

private:
    nlohmann::ordered_json mJson;
    std::string mFileDir;
    std::vector<std::pair<std::string, CaptureImage>> mFiles;  // name below fileDir, image
    std::vector<std::pair<std::string, std::vector<uint8_t>>> mExifFiles;  // name below fileDir, EXIF
};

}  // namespace pelta::host::import
