// Observation and fault injection of the RAW HDR library stand-in, for tests and pelta-host only.
// Plugins never include this header.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "arc_raw_hdr_grf.h"

namespace pelta::rawhdr {

enum class Call { GetVersion, Init, AddOneInputInfo, GetBaseFrameIndex, Uninit };
const char* callName(Call call);

// Copies of what each call was given (taken on entry) and what it answered.
struct InitRecord {
    bool handleAddressGiven = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mode = 0;
    void* handle = nullptr;  // what was stored through the handle address
    long result = 0;
};
struct AddRecord {
    void* handle = nullptr;
    bool rawInfoGiven = false;
    bool inputInfoGiven = false;
    ARC_RAW_INFO rawInfo{};
    ARC_INPUT_INFO inputInfo{};
    long result = 0;
};
struct BaseRecord {
    void* handle = nullptr;
    bool faceInfoGiven = false;
    ARC_RAW_FACE_INFO faceInfo{};
    std::vector<__tag_rect> faceRects;  // the first i32FaceNum rectangles (at most 8)
    int32_t reserved = 0;
    int32_t maxFaces = 0;
    int32_t tuningId = 0;
    int32_t cameraMode = 0;
    bool selectionInfoGiven = false;
    int32_t baseIndex = 0;  // what was written through the index address
    long result = 0;
};
struct UninitRecord {
    void* handle = nullptr;  // the handle found through the address
    long result = 0;
};

std::vector<Call> calls();  // every call, in order
std::vector<InitRecord> initCalls();
std::vector<AddRecord> addCalls();
std::vector<BaseRecord> baseCalls();
std::vector<UninitRecord> uninitCalls();
int openInstances();  // opened and not yet closed

// Clears the records and every script; instances stay as they are.
void reset();

// The n-th call (counted from 0 after reset) of the given kind returns `result` without doing its
// work. A scripted Init failure stores a handle only when keepHandle is set (that instance is then
// open and must be closed). A scripted Uninit failure still releases the instance.
void scriptFailure(Call call, int occurrence, long result, bool keepHandle = false);
// GetBaseFrameIndexV3 reports this index instead of its own choice (the block keeps the scores).
void scriptBaseIndex(std::optional<int32_t> index);

// The selection block read back.
struct SelectionSummary {
    bool valid = false;  // magic, version and size as written by the library
    ARC_RAW_HDR_SELECTION_HEADER header{};
    std::vector<ARC_RAW_HDR_SELECTION_FRAME> frames;  // entries whose PRESENT flag is set
};
SelectionSummary readSelectionBlock(const uint8_t* block, size_t size);

}  // namespace pelta::rawhdr
