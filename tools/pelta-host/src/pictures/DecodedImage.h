// What the importers read out of a picture file before it becomes a capture buffer: interleaved
// RGB samples with the transfer the file declares, or a Bayer RAW frame with its sensor data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelta::host::import {

// The transfer functions an HDR import can carry (the gain-map plugin's "hdrtf" codes 2 and 1).
enum class HdrTransfer { Unknown, Pq, Hlg };

const char* transferName(HdrTransfer transfer);

// Coding-independent code points as ITU-T H.273 numbers them (PNG cICP, AVIF nclx).
constexpr int kPrimariesBt709 = 1;
constexpr int kPrimariesUnspecified = 2;
constexpr int kPrimariesBt2020 = 9;
constexpr int kPrimariesDisplayP3 = 12;  // SMPTE EG 432-1: P3 primaries, D65 white
constexpr int kTransferPq = 16;
constexpr int kTransferHlg = 18;

// Maps an H.273 transfer number to the ones an HDR import knows (Unknown for the rest).
HdrTransfer transferFromCicp(int transferCharacteristics);

// R'G'B' (non-linear, as stored) samples, three per pixel, rows packed. maxCode is the sample
// value of full scale: 255 for 8-bit sources, 65535 for 16-bit PNG, 1023 or 4095 for AVIF.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxCode = 255;
    std::vector<uint16_t> rgb;

    const uint16_t* pixel(uint32_t x, uint32_t y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};

struct HdrImage {
    RgbImage image;
    HdrTransfer transfer = HdrTransfer::Unknown;  // from the file; Unknown when it says nothing usable
    int primaries = kPrimariesUnspecified;        // H.273 colour primaries the file declares
    bool hasColourInfo = false;                   // the file carries code points at all (cICP, nclx)
    std::string iccProfile;                       // an embedded profile (PNG iCCP, AVIF colr), if any
};

// One Bayer frame of a DNG: the active area, one 16-bit sample per photosite, rows packed.
struct RawFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> samples;
    // Android's colour filter arrangement: 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR (top-left quad first).
    uint8_t arrangement = 0;
    // Black level per quad position (top left, top right, bottom left, bottom right).
    std::array<float, 4> blackLevel{};
    uint32_t whiteLevel = 0;
    int64_t exposureNs = 0;
    int32_t iso = 0;
    // White-balance gains in Android's order [R, G even rows, G odd rows, B], green 1.
    std::array<float, 4> gains{1.0f, 1.0f, 1.0f, 1.0f};
    // Crop region within the frame: left, top, width, height.
    std::array<int32_t, 4> crop{};
};

}  // namespace pelta::host::import
