// The RAW HDR base-frame library's selection block (20,480 bytes, handed back by
// GetBaseFrameIndexV3 and carried by the anchor plugin under 0x910100EC) read into plain values,
// for whoever needs the frames, scores and exposures without knowing the byte layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelta::host {

// Bits of SelectionFrame::flags (the library's own values).
constexpr uint32_t kSelectionFramePresent = 0x1u;    // the frame was added
constexpr uint32_t kSelectionFrameReference = 0x2u;  // the frame is at the reference exposure
constexpr uint32_t kSelectionFrameChosen = 0x4u;     // the library chose this frame

constexpr size_t kSelectionBlockSize = 20480;

// One frame the library was given (only entries marked present are kept).
struct SelectionFrame {
    uint32_t index = 0;       // frameIndex: the frame's place in the burst
    float score = 0;          // face-weighted sharpness, what the choice is made on
    float ev = 0;             // exposure compensation
    uint32_t flags = 0;       // kSelectionFrame* bits as stored
    bool reference = false;   // flags has kSelectionFrameReference
    bool chosen = false;      // flags has kSelectionFrameChosen
    uint32_t rawType = 0;
    float sharpness = 0;      // whole frame, unweighted
    float faceSharpness = 0;  // inside the faces only; 0 without faces
    float meanLevel = 0;      // mean level above black, in sensor codes
    uint32_t samples = 0;     // pixel positions measured
    int32_t width = 0;
    int32_t height = 0;
    float noise = 0;          // noise of one sample at the mean level, in sensor codes
};

struct SelectionBlock {
    // The frameIndex the library chose; meaningful only when hasBase (the block stores -1 when no
    // frame could be scored, kept here as 0xFFFFFFFF).
    uint32_t baseIndex = 0;
    float referenceEv = 0;
    std::vector<SelectionFrame> frames;  // present entries, by frameIndex
    bool hasBase = false;
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t blockSize = 0;
    int32_t frameCount = 0;      // frames added, as the library counted them
    int32_t faceCount = 0;       // faces used for weighting
    int32_t candidateCount = 0;  // frames at the reference exposure
};

// The block decoded, or nothing when the bytes are not one the library wrote: a size other than
// kSelectionBlockSize, a wrong magic, version or stated size, or an entry whose frameIndex is not
// its slot. Reads only within [data, data + size).
std::optional<SelectionBlock> readSelectionBlock(const uint8_t* data, size_t size);

// Names of the set bits ("present", "reference", "chosen"; any other bit as "0x<hex>"), low bit
// first.
std::vector<std::string> selectionFlagNames(uint32_t flags);

}  // namespace pelta::host
