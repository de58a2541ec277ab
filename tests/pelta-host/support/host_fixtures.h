// What the tests that run the pelta-host binary share: a small idle-plugin capture and its folder,
// and readers of what a run wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_process.h"

namespace pelta::test {

namespace fs = std::filesystem;
using nlohmann::json;

// idleCapture() repeats these two sizes as literals in its JSON text, so a change here must be
// made there by hand as well.
inline constexpr uint32_t kWidth = 64, kHeight = 48;
// The product is taken before the halving: 64 * 48 = 3072 bytes for the first plane plus half as
// many for the second, 4608 in all.
inline constexpr size_t kYuvBytes = kWidth * kHeight * 3 / 2;  // stride 64, two planes

inline std::string binaryDir() { return fs::path(PELTA_HOST_BINARY).parent_path().string(); }

// Repeatable filler: the same `n` and `seed` give the same bytes, so a test can rebuild what it
// wrote and compare.
inline std::string patternBytes(size_t n, int seed) {
    std::string bytes(n, '\0');
    // With seed 1 the bytes start 13, 20, 27 and wrap to 0 at i = 34 (238 + 13 = 251). The pattern
    // repeats after 251 bytes, which is not a multiple of the stride 64, so neighbouring rows
    // differ.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 13) % 251);
    return bytes;
}

// A small request for the idle plugin with its input in sdr.yuv.
inline json idleCapture() {
    return json::parse(R"({
      "library": "com.korvan.plugin.idle",
      "properties": { "persist.vendor.algoengine.swremosaic.dump": "1" },
      "createInfo": { "frameworkCameraId": 3, "operationMode": 36868, "initSize": [64, 48], "roleId": 2,
                      "instanceName": "cli-test" },
      "enable": { "metadata": { "com.korvan.pelta2.preAnchorProc": { "i32": [1] },
                                "korvan.mfnr.enabled": { "u8": [1] } } },
      "request": {
        "form": "buffers", "frameNumber": 7, "timestamp": 123,
        "inputs": { "0": [ { "format": 35, "width": 64, "height": 48, "stride": 64, "scanline": 48, "planes": 2,
                             "file": "sdr.yuv", "roleId": 2,
                             "metadata": { "korvan.snapshot.imageName": { "text": "IMG_1.jpg" },
                                           "android.sensor.exposureTime": { "i64": [10000000] },
                                           "com.korvan.ultraHDR.residualGain": { "f32": [0.5] } } } ] },
        "outputs": { "0": [ { "format": 538982489, "width": 32, "height": 24 } ] }
      },
      "flush": true
    })");
}

// The folder and both files last as long as this object, because TempDir removes them in its
// destructor.
struct CaptureDir {
    TempDir dir;
    std::string capturePath() const { return dir / "capture.json"; }
    // The default input has the size that idleCapture() describes. The name sdr.yuv must stay
    // equal to the "file" entry there.
    void write(const json& capture, const std::string& input = patternBytes(kYuvBytes, 1)) const {
        writeFile(capturePath(), capture.dump(2));
        writeFile(dir / "sdr.yuv", input);
    }
};

// Keeps the order of the calls, so a test can compare sequences. `result` must have a "calls"
// entry, since operator[] on a const json does not insert a missing key.
inline std::vector<std::string> callNames(const json& result) {
    std::vector<std::string> names;
    for (const json& call : result["calls"]) names.push_back(call["call"].get<std::string>());
    return names;
}

// An empty list gives false, and an element that is not a string makes get throw.
inline bool anyLineContains(const json& lines, const std::string& piece) {
    for (const json& line : lines)
        if (line.get<std::string>().find(piece) != std::string::npos) return true;
    return false;
}

}  // namespace pelta::test
