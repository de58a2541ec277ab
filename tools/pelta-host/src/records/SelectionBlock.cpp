/*
 * Decodes the library's selection block into plain structs and names its flag bits.
 * readSelectionBlock checks the size, then the header, and only then goes through the fixed slots;
 * a failure at any of these steps yields nothing rather than a half-filled block. Slots not marked
 * present are skipped, which leaves the frames in ascending order of index.
 */
#include "records/SelectionBlock.h"

#include <cstdio>
#include <cstring>

#include "arc_raw_hdr_grf.h"

namespace pelta::host {

// The library's records are read through its own public layout (fixed sizes and offsets, checked
// where it is declared), so a change there shows here as a build failure, not as wrong numbers.
static_assert(kSelectionBlockSize == ARC_RAW_HDR_SELECTION_INFO_SIZE, "selection block size");
static_assert(kSelectionFramePresent == ARC_RAW_HDR_FRAME_PRESENT, "present flag");
static_assert(kSelectionFrameReference == ARC_RAW_HDR_FRAME_REFERENCE, "reference flag");
static_assert(kSelectionFrameChosen == ARC_RAW_HDR_FRAME_CHOSEN, "chosen flag");

std::optional<SelectionBlock> readSelectionBlock(const uint8_t* data, size_t size) {
    // The fixed-offset copies below rely on this check, as nothing later compares an offset with
    // `size`.
    if (data == nullptr || size != kSelectionBlockSize) return std::nullopt;
    ARC_RAW_HDR_SELECTION_HEADER header;
    // Copied rather than cast, because `data` need not be aligned for the struct.
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != ARC_RAW_HDR_SELECTION_MAGIC || header.version != ARC_RAW_HDR_SELECTION_VERSION ||
        header.blockSize != ARC_RAW_HDR_SELECTION_INFO_SIZE)
        return std::nullopt;

    SelectionBlock block;
    block.magic = header.magic;
    block.version = header.version;
    block.blockSize = header.blockSize;
    block.frameCount = header.frameCount;
    // Any negative index counts as no base. The cast below wraps it to a large unsigned number, so
    // callers have to test hasBase before using baseIndex.
    block.hasBase = header.baseIndex >= 0;
    block.baseIndex = static_cast<uint32_t>(header.baseIndex);
    block.referenceEv = header.referenceEv;
    block.faceCount = header.faceCount;
    block.candidateCount = header.candidateCount;

    for (int slot = 0; slot < ARC_RAW_HDR_EV_SLOTS; ++slot) {
        ARC_RAW_HDR_SELECTION_FRAME e;
        std::memcpy(&e, data + ARC_RAW_HDR_SELECTION_FRAME_OFFSET + slot * sizeof(e), sizeof(e));
        // Tested before the index, so an unused slot may hold any frameIndex without the whole
        // block being refused.
        if ((e.flags & ARC_RAW_HDR_FRAME_PRESENT) == 0) continue;
        // Entry i belongs to frame i; another index means the bytes are not the library's.
        if (e.frameIndex != slot) return std::nullopt;
        SelectionFrame f;
        f.index = static_cast<uint32_t>(e.frameIndex);
        f.score = e.score;
        f.ev = e.evValue;
        // Kept whole beside the two booleans, so that bits without a name still reach
        // selectionFlagNames.
        f.flags = e.flags;
        f.reference = (e.flags & ARC_RAW_HDR_FRAME_REFERENCE) != 0;
        f.chosen = (e.flags & ARC_RAW_HDR_FRAME_CHOSEN) != 0;
        f.rawType = e.rawType;
        f.sharpness = e.sharpness;
        f.faceSharpness = e.faceSharpness;
        f.meanLevel = e.meanLevel;
        f.samples = e.samples;
        f.width = e.width;
        f.height = e.height;
        f.noise = e.noise;
        block.frames.push_back(f);
    }
    return block;
}

std::vector<std::string> selectionFlagNames(uint32_t flags) {
    static const struct { uint32_t bit; const char* name; } kNames[] = {
        {kSelectionFramePresent, "present"},
        {kSelectionFrameReference, "reference"},
        {kSelectionFrameChosen, "chosen"},
    };
    std::vector<std::string> names;
    // Ends when the single bit is shifted out of the 32-bit value and leaves zero. Flags 0x15 give
    // "present", "chosen" and "0x10".
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((flags & bit) == 0) continue;
        const char* name = nullptr;
        for (const auto& n : kNames)
            if (n.bit == bit) name = n.name;
        if (name != nullptr) {
            names.emplace_back(name);
        } else {
            // The longest text, 0x80000000, takes 11 bytes with its NUL.
            char hex[16];
            std::snprintf(hex, sizeof(hex), "0x%X", bit);
            names.emplace_back(hex);
        }
    }
    return names;
}

}  // namespace pelta::host
