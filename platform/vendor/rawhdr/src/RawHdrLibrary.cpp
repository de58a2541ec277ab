// The C interface of the RAW HDR base-frame library: instances, argument checks, the calls'
// records for tests, and the scripted faults.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "BaseFrameSelector.h"
#include "SharpnessMeter.h"
#include "arc_raw_hdr_grf.h"
#include "rawhdr_testing.h"

namespace pelta::rawhdr {
namespace {

// Frames handed in later must match this width and height exactly. The map is ordered by frame
// index, so its first entry is the lowest index added, which serves as the fallback base frame.
struct Instance {
    int32_t width = 0;
    int32_t height = 0;
    int32_t mode = 0;
    std::map<int32_t, FrameEntry> frames;
};

// The occurrence counts from 0 within one kind of call since the last reset, so {Init, 1} hits the
// second Init. Init is the one call that looks at keepHandle.
struct Script {
    Call call;
    int occurrence;
    long result;
    bool keepHandle;
};

// The mutex guards every member. The frames inside an instance are the exception: they are filled
// outside the lock and rely on one caller per instance.
struct LibraryState {
    std::mutex mutex;
    // Instances created by Init and not yet released. A handle is valid exactly while its address
    // is in this set.
    std::set<Instance*> live;
    std::vector<Call> calls;
    std::vector<InitRecord> inits;
    std::vector<AddRecord> adds;
    std::vector<BaseRecord> bases;
    std::vector<UninitRecord> uninits;
    std::map<Call, int> counts;  // calls of each kind since reset
    std::vector<Script> scripts;
    std::optional<int32_t> scriptedBase;
};

LibraryState& state() {
    static LibraryState* s = new LibraryState();  // never destroyed: calls may come during exit
    return *s;
}

// Counts the call and returns the scripted failure for it, if any. Caller holds the mutex.
const Script* noteCall(LibraryState& s, Call call) {
    // The post-increment gives the number of earlier calls of this kind, so the first call has n =
    // 0. The count rises even when the call goes on to fail, so bad calls also use up occurrences.
    s.calls.push_back(call);
    const int n = s.counts[call]++;
    // The first matching script wins. The returned pointer points into the vector, so it must not
    // be used after the mutex is released: adding a script or a reset may invalidate it.
    for (const Script& script : s.scripts)
        if (script.call == call && script.occurrence == n) return &script;
    return nullptr;
}

// The handle is looked up by address and not dereferenced, so a null, foreign or already released
// pointer can be tested without touching its memory.
bool isLive(LibraryState& s, void* handle) { return handle != nullptr && s.live.count(static_cast<Instance*>(handle)) != 0; }

// Sample depth of a RAW code, 0 for codes the library does not take.
int bitsOf(uint32_t code) {
    switch (code) {
        case ASVL_PAF_RAW10_RGGB_16B: case ASVL_PAF_RAW10_GRBG_16B:
        case ASVL_PAF_RAW10_GBRG_16B: case ASVL_PAF_RAW10_BGGR_16B: return 10;
        case ASVL_PAF_RAW12_RGGB_16B: case ASVL_PAF_RAW12_GRBG_16B:
        case ASVL_PAF_RAW12_GBRG_16B: case ASVL_PAF_RAW12_BGGR_16B: return 12;
        case 0xD21: case 0xD22: case 0xD23: case 0xD24: return 16;
        case ASVL_PAF_RAW14_RGGB_16B: case ASVL_PAF_RAW14_GRBG_16B:
        case ASVL_PAF_RAW14_GBRG_16B: case ASVL_PAF_RAW14_BGGR_16B: return 14;
        default: return 0;
    }
}

// Mosaic of a RAW code: 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR (codes of each depth run in that order).
int mosaicOrderOf(uint32_t code) {
    // Expects a code that bitsOf accepts; anything else would fall through to the 14-bit base. For
    // example, 0xD23 has 16 bits, so 0xD23 - 0xD21 = 2, which is GBRG.
    const uint32_t first = bitsOf(code) == 10 ? ASVL_PAF_RAW10_RGGB_16B
                           : bitsOf(code) == 12 ? ASVL_PAF_RAW12_RGGB_16B
                           : bitsOf(code) == 16 ? 0xD21u
                                                : ASVL_PAF_RAW14_RGGB_16B;
    return static_cast<int>((code - first) & 3u);
}

// Guards everything measureFrame takes for granted. The format is tested first, so an unknown
// format reports "unsupported" even when other fields are wrong too.
long checkFrame(const Instance& instance, const ARC_RAW_INFO& raw, const ARC_INPUT_INFO& input) {
    const __tag_ASVL_OFFSCREEN& image = input.image;
    if (bitsOf(image.format) == 0) return ARC_RAW_HDR_ERR_UNSUPPORTED;
    // The index must fit one of the fixed frame slots that the selection block provides.
    if (input.frameIndex < 0 || input.frameIndex >= ARC_RAW_HDR_EV_SLOTS) return ARC_RAW_HDR_ERR_INVALID_PARAM;
    if (image.width != instance.width || image.height != instance.height) return ARC_RAW_HDR_ERR_INVALID_PARAM;
    // In 64 bits: twice a width near the int32 limit must not wrap past the check.
    if (image.plane[0] == nullptr || int64_t{image.pitch[0]} < 2 * int64_t{image.width})
        return ARC_RAW_HDR_ERR_INVALID_PARAM;
    // Samples are 16-bit words: a plane or pitch that is not word-aligned is not a RAW frame of
    // these formats, and reading it as one would load misaligned words.
    if (image.pitch[0] % 2 != 0 || reinterpret_cast<uintptr_t>(image.plane[0]) % 2 != 0)
        return ARC_RAW_HDR_ERR_INVALID_PARAM;
    (void)raw;
    return ARC_RAW_HDR_OK;
}

// Call this after checkFrame has accepted the frame: the depth must be known, and rows must be
// word-aligned and long enough to be read as 16-bit samples.
FrameEntry measureFrame(const ARC_RAW_INFO& raw, const ARC_INPUT_INFO& input) {
    const __tag_ASVL_OFFSCREEN& image = input.image;
    RawPlane plane;
    plane.pixels = reinterpret_cast<const uint16_t*>(image.plane[0]);
    plane.width = image.width;
    plane.height = image.height;
    plane.pitchBytes = image.pitch[0];
    // For 10 bits this gives 1023, and the clipping level set below becomes 1023 - 15 = 1008. For
    // 16 bits it gives 65535 and 65535 - 1023 = 64512.
    plane.maxCode = (1u << bitsOf(image.format)) - 1u;
    // A negative black level is raised to 0.
    for (int c = 0; c < 4; ++c) plane.black[c] = std::max(0, raw.blackLevel[c]);
    // Detail is lost close to the top code whatever the nominal white level says.
    plane.white = static_cast<int32_t>(plane.maxCode - plane.maxCode / 64u);
    const int order = mosaicOrderOf(image.format);
    // GRBG and GBRG start with a green whose diagonal neighbour below right is the other green. In
    // RGGB and BGGR the greens lie on the opposite diagonal.
    plane.greensOnMainDiagonal = order == 1 || order == 2;
    FrameEntry entry;
    entry.frameIndex = input.frameIndex;
    entry.evValue = input.evValue;
    entry.rawType = image.format;
    entry.sharpness = measureSharpness(plane);
    return entry;
}

}  // namespace

const char* callName(Call call) {
    switch (call) {
        case Call::GetVersion: return "GetVersion";
        case Call::Init: return "Init";
        case Call::AddOneInputInfo: return "AddOneInputInfo";
        case Call::GetBaseFrameIndex: return "GetBaseFrameIndexV3";
        case Call::Uninit: return "Uninit";
    }
    return "?";
}

// Each of these accessors copies its data while the lock is held, so the caller can examine the
// result while further calls are being recorded.
std::vector<Call> calls() { std::lock_guard<std::mutex> l(state().mutex); return state().calls; }
std::vector<InitRecord> initCalls() { std::lock_guard<std::mutex> l(state().mutex); return state().inits; }
std::vector<AddRecord> addCalls() { std::lock_guard<std::mutex> l(state().mutex); return state().adds; }
std::vector<BaseRecord> baseCalls() { std::lock_guard<std::mutex> l(state().mutex); return state().bases; }
std::vector<UninitRecord> uninitCalls() { std::lock_guard<std::mutex> l(state().mutex); return state().uninits; }
int openInstances() { std::lock_guard<std::mutex> l(state().mutex); return static_cast<int>(state().live.size()); }

// Live instances are left alone: handles opened before a reset stay usable and openInstances still
// counts them. Clearing the counts makes script occurrences start from 0 again.
void reset() {
    LibraryState& s = state();
    std::lock_guard<std::mutex> l(s.mutex);
    s.calls.clear();
    s.inits.clear();
    s.adds.clear();
    s.bases.clear();
    s.uninits.clear();
    s.counts.clear();
    s.scripts.clear();
    s.scriptedBase.reset();
}

// A script is not removed once it has fired. It still fires just once per reset, because the count
// of its kind passes each number once.
void scriptFailure(Call call, int occurrence, long result, bool keepHandle) {
    std::lock_guard<std::mutex> l(state().mutex);
    state().scripts.push_back({call, occurrence, result, keepHandle});
}

void scriptBaseIndex(std::optional<int32_t> index) {
    std::lock_guard<std::mutex> l(state().mutex);
    state().scriptedBase = index;
}

// The block is copied out with memcpy because a byte buffer need not be aligned for these structs.
// Frames are returned in slot order with empty slots skipped; a block that is null, short or has a
// wrong header yields no frames.
SelectionSummary readSelectionBlock(const uint8_t* block, size_t size) {
    SelectionSummary out;
    if (block == nullptr || size < ARC_RAW_HDR_SELECTION_INFO_SIZE) return out;
    std::memcpy(&out.header, block, sizeof(out.header));
    out.valid = out.header.magic == ARC_RAW_HDR_SELECTION_MAGIC && out.header.version == ARC_RAW_HDR_SELECTION_VERSION &&
                out.header.blockSize == ARC_RAW_HDR_SELECTION_INFO_SIZE;
    if (!out.valid) return out;
    for (int i = 0; i < ARC_RAW_HDR_EV_SLOTS; ++i) {
        ARC_RAW_HDR_SELECTION_FRAME f;
        std::memcpy(&f, block + ARC_RAW_HDR_SELECTION_FRAME_OFFSET + i * sizeof(f), sizeof(f));
        if (f.flags & ARC_RAW_HDR_FRAME_PRESENT) out.frames.push_back(f);
    }
    return out;
}

}  // namespace pelta::rawhdr

using namespace pelta::rawhdr;

extern "C" {

const ARC_RAW_HDR_VERSION* ARC_HDR_RAW_GRF_GetVersion(void) {
    static const ARC_RAW_HDR_VERSION version = {1, 4, 20701, "RawHdrGrf 1.4.20701 (host stand-in)", __DATE__};
    std::lock_guard<std::mutex> l(state().mutex);
    // Goes straight into the list of calls and bypasses noteCall, so this call is not counted and
    // a script for it has no effect.
    state().calls.push_back(Call::GetVersion);
    return &version;
}

long ARC_HDR_RAW_GRF_Init(void** handle, int32_t width, int32_t height, int32_t mode) {
    LibraryState& s = state();
    std::lock_guard<std::mutex> l(s.mutex);
    InitRecord rec;
    rec.handleAddressGiven = handle != nullptr;
    rec.width = width;
    rec.height = height;
    rec.mode = mode;
    // A script takes precedence over the argument checks, so its result is returned whatever the
    // arguments are.
    if (const Script* script = noteCall(s, Call::Init)) {
        rec.result = script->result;
        if (handle != nullptr) {
            *handle = nullptr;
            // Simulates an Init that reports its scripted result yet hands out a live instance.
            // The caller then has to release it through Uninit like any other.
            if (script->keepHandle) {
                auto* instance = new Instance{width, height, mode, {}};
                s.live.insert(instance);
                *handle = instance;
            }
            rec.handle = *handle;
        }
    } else if (handle == nullptr || width <= 1 || height <= 1) {
        rec.result = ARC_RAW_HDR_ERR_INVALID_PARAM;
        // A refused Init clears the caller's handle, so no stale value can be mistaken for an
        // instance.
        if (handle != nullptr) *handle = nullptr;
    } else {
        auto* instance = new Instance{width, height, mode, {}};
        s.live.insert(instance);
        *handle = instance;
        rec.handle = instance;
        rec.result = ARC_RAW_HDR_OK;
    }
    s.inits.push_back(rec);
    return rec.result;
}

// Works in two stages: checks and the record under the lock, then the slow measurement without it.
// The instance pointer stays null unless the frame is to be measured.
long ARC_HDR_RAW_GRF_AddOneInputInfo(void* handle, ARC_RAW_INFO* rawInfo, ARC_INPUT_INFO* inputInfo) {
    LibraryState& s = state();
    Instance* instance = nullptr;
    {
        std::lock_guard<std::mutex> l(s.mutex);
        AddRecord rec;
        rec.handle = handle;
        rec.rawInfoGiven = rawInfo != nullptr;
        rec.inputInfoGiven = inputInfo != nullptr;
        if (rawInfo) rec.rawInfo = *rawInfo;
        // This copies the struct alone; the plane pointers in the record still refer to the
        // caller's pixels, which may be gone when a test reads it.
        if (inputInfo) rec.inputInfo = *inputInfo;
        if (const Script* script = noteCall(s, Call::AddOneInputInfo)) {
            rec.result = script->result;
        } else if (!isLive(s, handle) || rawInfo == nullptr || inputInfo == nullptr) {
            rec.result = ARC_RAW_HDR_ERR_INVALID_PARAM;
        } else {
            instance = static_cast<Instance*>(handle);
            rec.result = checkFrame(*instance, *rawInfo, *inputInfo);
            if (rec.result != ARC_RAW_HDR_OK) instance = nullptr;
        }
        s.adds.push_back(rec);
        if (instance == nullptr) return rec.result;
    }
    // One instance is driven by one caller at a time, so the measurement needs no lock; the
    // pixels are read now because nothing guarantees them after this call.
    FrameEntry entry = measureFrame(*rawInfo, *inputInfo);
    // std::move is just a cast here, so the index is still intact when it is read as the key.
    // Adding the same index again replaces the earlier measurement.
    instance->frames[entry.frameIndex] = std::move(entry);
    return ARC_RAW_HDR_OK;
}

// Holds the lock through the whole selection, so other library calls wait until it is done.
long ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(void* handle, ARC_RAW_FACE_INFO* faceInfo, int32_t reserved, int32_t maxFaces,
                                         int32_t* baseIndex, int32_t tuningId, int32_t cameraMode, void* selectionInfo) {
    LibraryState& s = state();
    std::lock_guard<std::mutex> l(s.mutex);
    BaseRecord rec;
    rec.handle = handle;
    rec.faceInfoGiven = faceInfo != nullptr;
    rec.reserved = reserved;
    rec.maxFaces = maxFaces;
    rec.tuningId = tuningId;
    rec.cameraMode = cameraMode;
    rec.selectionInfoGiven = selectionInfo != nullptr;
    std::vector<__tag_rect> faces;
    if (faceInfo != nullptr) {
        rec.faceInfo = *faceInfo;
        // A negative count becomes 0 and a large one is capped, which bounds how many rectangles
        // are read from the caller's array.
        const int32_t n = std::clamp(faceInfo->i32FaceNum, 0, ARC_RAW_HDR_MAX_FACES);
        if (faceInfo->faceRects != nullptr) faces.assign(faceInfo->faceRects, faceInfo->faceRects + n);
        // Recorded before the rectangles are cut to the image, so tests see what the caller
        // passed.
        rec.faceRects = faces;
    }
    if (baseIndex != nullptr) rec.baseIndex = *baseIndex;
    if (const Script* script = noteCall(s, Call::GetBaseFrameIndex)) {
        rec.result = script->result;
    } else if (!isLive(s, handle) || baseIndex == nullptr) {
        rec.result = ARC_RAW_HDR_ERR_INVALID_PARAM;
    } else {
        auto* instance = static_cast<Instance*>(handle);
        if (instance->frames.empty()) {
            rec.result = ARC_RAW_HDR_ERR_BAD_STATE;
        } else {
            // Faces outside the image would weigh nothing anyway; keep only what lies inside.
            for (__tag_rect& f : faces) {
                // With a width of 4000, a face from -50 to 30 becomes 0 to 30, while one from 4100
                // to 4200 becomes 4000 to 4000 and is dropped below as empty.
                f.left = std::clamp(f.left, 0, instance->width);
                f.right = std::clamp(f.right, 0, instance->width);
                f.top = std::clamp(f.top, 0, instance->height);
                f.bottom = std::clamp(f.bottom, 0, instance->height);
            }
            faces.erase(std::remove_if(faces.begin(), faces.end(),
                                       [](const __tag_rect& f) { return f.right <= f.left || f.bottom <= f.top; }),
                        faces.end());
            Selection selection = selectBaseFrame(instance->frames, faces);
            if (selectionInfo != nullptr)
                writeSelectionBlock(selection, static_cast<int32_t>(faces.size()), static_cast<uint8_t*>(selectionInfo));
            // When no frame could be scored the call still succeeds and answers with the lowest
            // index added.
            int32_t chosen = selection.baseIndex >= 0 ? selection.baseIndex : instance->frames.begin()->first;
            // Applied after the selection block is written, so the block keeps the measured choice
            // even when the returned index is scripted.
            if (s.scriptedBase) chosen = *s.scriptedBase;
            *baseIndex = chosen;
            rec.result = ARC_RAW_HDR_OK;
        }
    }
    // Records the value the caller is left with. On failure that is whatever it held on entry,
    // since the success path alone writes it.
    if (baseIndex != nullptr) rec.baseIndex = *baseIndex;
    s.bases.push_back(rec);
    return rec.result;
}

long ARC_HDR_RAW_GRF_Uninit(void** handle) {
    LibraryState& s = state();
    std::lock_guard<std::mutex> l(s.mutex);
    UninitRecord rec;
    rec.handle = handle ? *handle : nullptr;
    const Script* script = noteCall(s, Call::Uninit);
    // A scripted result does not stop the release: a live instance is freed and the handle cleared
    // even when a failure is reported.
    if (handle == nullptr || !isLive(s, *handle)) {
        rec.result = script ? script->result : ARC_RAW_HDR_ERR_INVALID_PARAM;
    } else {
        auto* instance = static_cast<Instance*>(*handle);
        // Taken out of the live set before deletion, so a second Uninit with a copy of the handle
        // finds nothing to free.
        s.live.erase(instance);
        delete instance;
        *handle = nullptr;
        rec.result = script ? script->result : ARC_RAW_HDR_OK;
    }
    s.uninits.push_back(rec);
    return rec.result;
}

}  // extern "C"
