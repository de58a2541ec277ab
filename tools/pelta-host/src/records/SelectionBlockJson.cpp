/*
 * Renders a decoded selection block as JSON, either in full or as a short summary. Both forms use
 * the same helpers for floats, flag names and the base index, so a value found in both reads
 * alike. The ordered JSON type keeps the keys in the order they are written here.
 */
#include "records/SelectionBlockJson.h"

#include <cstdio>
#include <string>

#include "records/ShortestFloat.h"

namespace pelta::host {

namespace {

// Pads to eight digits, so 0x1F reads 0x0000001F; with the NUL that is 11 bytes.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// Writes null when there is no base, so the wrapped 0xFFFFFFFF is not taken for a frame number.
// Both branches are made JSON values because the conditional operator needs a common type.
nlohmann::ordered_json baseIndex(const SelectionBlock& block) {
    return block.hasBase ? nlohmann::ordered_json(block.baseIndex) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json selectionBlockJson(const SelectionBlock& block) {
    // Made an array from the start, so a block without present frames gives [] and not null.
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const SelectionFrame& f : block.frames)
        frames.push_back({{"index", f.index},
                          {"ev", shortestDouble(f.ev)},
                          {"flags", selectionFlagNames(f.flags)},
                          {"score", shortestDouble(f.score)},
                          {"sharpness", shortestDouble(f.sharpness)},
                          {"face_sharpness", shortestDouble(f.faceSharpness)},
                          {"mean_level", shortestDouble(f.meanLevel)},
                          {"noise", shortestDouble(f.noise)},
                          {"samples", f.samples},
                          {"width", f.width},
                          {"height", f.height},
                          {"raw_type", f.rawType}});
    return {{"magic", hex(block.magic)},
            {"version", block.version},
            {"block_size", block.blockSize},
            {"frame_count", block.frameCount},
            {"base_index", baseIndex(block)},
            {"reference_ev", shortestDouble(block.referenceEv)},
            {"face_count", block.faceCount},
            {"candidate_count", block.candidateCount},
            {"frames", std::move(frames)}};
}

nlohmann::ordered_json selectionSummaryJson(const std::optional<SelectionBlock>& block) {
    // No other key is written in this case, so a reader has to look at "valid" first.
    if (!block) return {{"valid", false}};
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const SelectionFrame& f : block->frames)
        frames.push_back({{"index", f.index},
                          {"ev", shortestDouble(f.ev)},
                          {"score", shortestDouble(f.score)},
                          {"flags", selectionFlagNames(f.flags)}});
    return {{"valid", true},
            {"base_index", baseIndex(*block)},
            {"reference_ev", shortestDouble(block->referenceEv)},
            {"frames", std::move(frames)}};
}

}  // namespace pelta::host
