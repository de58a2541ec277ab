// pelta-host's capture reader on fuzzed capture JSON: parseJsonText, then parseCapture with the
// buffer files resolved in one fixed scratch folder that holds a few buffer files of known sizes
// (written once at start-up), so that "file" fields can name files that fit, files that do not,
// missing files and a folder. The reader promises that every problem is a HostError; any other
// exception escapes and is reported as a crash. A capture it accepts must describe buffers that
// lie inside their memory; the target checks that for every image, and writes its metadata back
// to JSON as the result writer does.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VuDebug.h"
#include "capture/BufferFiles.h"
#include "capture/CaptureParser.h"
#include "capture/MetadataJson.h"
#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/Progress.h"
#include "pluginutils_testing.h"

namespace {

namespace fs = std::filesystem;
using pelta::host::HostError;

// Pixel memory one input may make the reader allocate. Larger captures are valid but only slow
// the run down; they are skipped before parsing.
constexpr long double kMaxInputBytes = 32.0L * 1024 * 1024;

std::string& scratchFolder() {
    static std::string folder;
    return folder;
}

void writeFile(const fs::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 7 + 3));
}

// Buffer files of the sizes small captures need (named for what they fit), an empty file and a
// folder.
void makeScratchFolder() {
    char folderTemplate[] = "/tmp/fuzz_host_capture.XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    scratchFolder() = folderTemplate;
    const fs::path folder(folderTemplate);
    writeFile(folder / "y8_4x2.bin", 8);
    writeFile(folder / "nv21_4x4.bin", 24);
    writeFile(folder / "p010_2x2.bin", 12);
    writeFile(folder / "raw16_4x2.bin", 16);
    writeFile(folder / "nv21_6x5.bin", 6 * 5 + 6 * 3);
    writeFile(folder / "empty.bin", 0);
    fs::create_directory(folder / "folder.bin");
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(scratchFolder(), ignored);
    });
}

// What the images of a capture could make the reader allocate, from every object that has
// geometry fields, taking the largest reading (two bytes a sample, two full planes).
long double estimatedBytes(const nlohmann::json& value) {
    long double total = 0;
    if (value.is_object()) {
        auto number = [&](const char* key) -> long double {
            auto it = value.find(key);
            if (it == value.end() || !it->is_number()) return 0;
            const long double v = it->get<long double>();
            return v > 0 ? v : 0;
        };
        if (value.contains("width") || value.contains("stride") || value.contains("bufferSize")) {
            const long double stride = std::max(number("stride"), number("width") * 2);
            const long double rows = std::max(number("scanline"), number("height"));
            total += stride * rows * 2 + number("bufferSize");
        }
    }
    if (value.is_structured())
        for (const auto& item : value) total += estimatedBytes(item);
    return total;
}

volatile unsigned gSink = 0;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "capture reader contract broken: %s\n", what.c_str());
    std::abort();
}

// The ImageParams the plugin would get must point inside the image's memory.
void checkImages(pelta::host::ImagePorts& ports) {
    for (auto& port : ports) {
        for (pelta::host::CaptureImage& image : port.second) {
            if (image.metadata == nullptr) broken(image.field + ": no metadata container");
            const vualgo2::ImageParams p = pelta::host::imageParams(image);
            if (p.bufferSize > image.memory.size()) broken(image.field + ": bufferSize beyond the memory");
            if (p.planeBytes > image.memory.size()) broken(image.field + ": planes beyond the memory");
            const int planes = pelta::pluginutils::planeCount(p.format);
            for (int i = 0; i < planes; ++i) {
                const size_t bytes = static_cast<size_t>(p.stride) *
                                     pelta::pluginutils::planeRows(p.format, p.scanline, i);
                const uint8_t* begin = image.memory.data();
                if (p.plane[i] < begin || static_cast<size_t>(p.plane[i] - begin) + bytes > image.memory.size())
                    broken(image.field + ": plane " + std::to_string(i) + " outside the memory");
                // The plugin may touch every byte of the plane: the first and the last must exist.
                if (bytes > 0) gSink = gSink + p.plane[i][0] + p.plane[i][bytes - 1];
            }
            if (static_cast<uint64_t>(p.width) * pelta::host::bytesPerSample(p.format) > p.stride ||
                (p.scanline < p.height))
                broken(image.field + ": rows wider or more than the memory holds");
            (void)pelta::host::metadataToJson(image.metadata.get());
            (void)pelta::host::metadataToJson(image.physicalMetadata.get());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vudebug::gVuCamLogGroup = 0;
    pelta::host::setProgressEnabled(false);
    makeScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json root;
    try {
        root = pelta::host::parseJsonText(text, "fuzz.json");
    } catch (const HostError&) {
        return 0;
    }
    if (estimatedBytes(root) > kMaxInputBytes) return 0;

    pelta::host::Capture capture;
    try {
        capture = pelta::host::parseCapture(root, "fuzz.json", scratchFolder());
    } catch (const HostError& e) {
        if (e.file() != "fuzz.json") broken(std::string("error names another file: ") + e.what());
        return 0;
    }
    checkImages(capture.inputs);
    checkImages(capture.outputs);
    if (capture.askEnabled && capture.enableMetadata == nullptr) broken("enable without metadata");
    if (capture.enableMetadata) {
        // What the result writer stores must read back in.
        const nlohmann::json written = pelta::host::metadataToJson(capture.enableMetadata.get());
        try {
            pelta::host::metadataFromJson(written, "fuzz.json", "enable.metadata");
        } catch (const HostError&) {
            // Non-finite floats are written as null, which a capture cannot carry.
        }
    }
    return 0;
}
