/*
 * Feeds a burst of raw frames to the base frame library and hands back its result, chosen index
 * and parsed selection block. Both chooseBase overloads supply a callback that yields one frame's
 * samples, and run() opens an instance, adds the frames in order, asks for the base and closes the
 * instance. Library calls other than the choice itself are checked here with non-fatal
 * expectations, so closing is still attempted after a failed one. The choice's result goes back to
 * the caller to judge.
 */
#include "rawhdr_library_calls.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace rh = pelta::rawhdr;

namespace anchor_test {
namespace {

// Samples of one frame as the library will see them.
struct Plane {
    const uint8_t* data;
    int32_t pitch;
};

// Packed rows as they are, or copied into rows padBytes longer.
Plane laidOut(const std::vector<uint16_t>& pixels, const rh::BurstOptions& o, int32_t padBytes,
              std::vector<uint8_t>& padded) {
    const size_t rowBytes = size_t{o.width} * 2;
    if (padBytes <= 0) return {reinterpret_cast<const uint8_t*>(pixels.data()), static_cast<int32_t>(rowBytes)};
    const size_t pitch = rowBytes + static_cast<size_t>(padBytes);
    // Width 640 with padBytes 96 gives 1280 sample bytes in a pitch of 1376. The tail of each row
    // stays 0xA5, so a reader that ignores the pitch picks up non-zero junk.
    padded.assign(pitch * o.height, 0xA5);
    for (uint32_t y = 0; y < o.height; ++y)
        std::memcpy(padded.data() + pitch * y, pixels.data() + size_t{y} * o.width, rowBytes);
    return {padded.data(), static_cast<int32_t>(pitch)};
}

LibraryChoice run(const rh::BurstOptions& o, size_t frames, const std::function<Plane(size_t)>& frame,
                  const std::vector<__tag_rect>& faces) {
    LibraryChoice out;
    void* handle = nullptr;
    EXPECT_EQ(ARC_HDR_RAW_GRF_Init(&handle, static_cast<int32_t>(o.width), static_cast<int32_t>(o.height), 1),
              ARC_RAW_HDR_OK);
    for (size_t i = 0; i < frames; ++i) {
        // Fetched just before its add call, because the next callback may overwrite the buffer
        // this plane points into.
        const Plane plane = frame(i);
        auto r = recordsOf(o, static_cast<int>(i), plane.data, plane.pitch);
        EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r->raw, &r->input), ARC_RAW_HDR_OK) << i;
    }
    std::vector<__tag_rect> rects = faces;
    // With no faces the library still gets a valid pointer, to eight zeroed rectangles and a count
    // of 0.
    rects.resize(8);
    ARC_RAW_FACE_INFO faceInfo{};
    faceInfo.i32FaceNum = static_cast<int32_t>(faces.size());
    faceInfo.faceRects = rects.data();
    // Bytes the call leaves unwritten stay 0xEE instead of passing for zeros.
    std::vector<uint8_t> block(ARC_RAW_HDR_SELECTION_INFO_SIZE, 0xEE);
    out.result = ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faceInfo, 0, 4, &out.base, 20701, 0, block.data());
    out.summary = rh::readSelectionBlock(block.data(), block.size());
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_OK);
    EXPECT_EQ(handle, nullptr);
    return out;
}

}  // namespace

uint32_t rawFormatOf(const rh::BurstOptions& o) {
    // Above 14 bits the samples use the full 16-bit word: codes 0xD21 (RGGB) to 0xD24 (BGGR).
    const uint32_t first = o.whiteLevel <= 1023   ? ASVL_PAF_RAW10_RGGB_16B
                           : o.whiteLevel <= 4095  ? ASVL_PAF_RAW12_RGGB_16B
                           : o.whiteLevel <= 16383 ? ASVL_PAF_RAW14_RGGB_16B
                                                   : 0xD21u;
    // Relies on consecutive codes for the four mosaic orders: white level 65535 with arrangement 3
    // gives 0xD21 + 3 = 0xD24.
    return first + (o.arrangement & 3u);
}

std::unique_ptr<LibraryRecords> recordsOf(const rh::BurstOptions& o, int i, const uint8_t* plane, int32_t pitch) {
    auto r = std::make_unique<LibraryRecords>();
    std::memset(&r->raw, 0, sizeof(r->raw));
    std::memset(&r->input, 0, sizeof(r->input));
    const uint32_t format = rawFormatOf(o);
    // Throws if the burst has no exposure for frame i.
    const int32_t ev = o.evs.at(static_cast<size_t>(i));
    r->raw.rawType = static_cast<int32_t>(format);
    // Only this frame's slot is filled; the others keep the zero from memset.
    r->raw.evValue[i] = ev;
    for (int c = 0; c < 4; ++c) {
        r->raw.blackLevel[c] = o.blackLevel;
        r->raw.brightLevel[c] = o.whiteLevel;
    }
    r->input.frameIndex = i;
    r->input.inputNumber = static_cast<int32_t>(o.evs.size());
    r->input.evValue = static_cast<float>(ev);
    r->input.fd = 100 + i;
    r->input.image.format = format;
    r->input.image.width = static_cast<int32_t>(o.width);
    r->input.image.height = static_cast<int32_t>(o.height);
    // The record borrows the samples, so they must outlive its use.
    r->input.image.plane[0] = const_cast<uint8_t*>(plane);
    r->input.image.pitch[0] = pitch;
    return r;
}

std::unique_ptr<LibraryRecords> recordsFor(rh::SyntheticBurst& burst, int i) {
    const vualgo2::ImageParams& p = burst.frame(static_cast<size_t>(i)).params;
    return recordsOf(burst.options(), i, p.plane[0], static_cast<int32_t>(p.stride));
}

LibraryChoice chooseBase(rh::SyntheticBurst& burst, const std::vector<__tag_rect>& faces, int32_t padBytes) {
    std::vector<uint8_t> padded;
    return run(
        burst.options(), burst.size(),
        [&](size_t i) { return laidOut(burst.frame(i).pixels, burst.options(), padBytes, padded); }, faces);
}

LibraryChoice chooseBase(const rh::FrameRenderer& frames, const std::vector<__tag_rect>& faces, int32_t padBytes) {
    // Shared by all frames, so a 4000x3000 burst needs 24 MB of samples at a time, not that much
    // per frame.
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> padded;
    return run(
        frames.options(), frames.size(),
        [&](size_t i) {
            frames.render(i, pixels);
            return laidOut(pixels, frames.options(), padBytes, padded);
        },
        faces);
}

const ARC_RAW_HDR_SELECTION_FRAME* selectionEntry(const rh::SelectionSummary& s, int index) {
    // Matched by frameIndex, not by position; the pointer returned is into s and lasts no longer
    // than its frames.
    for (const auto& f : s.frames)
        if (f.frameIndex == index) return &f;
    return nullptr;
}

}  // namespace anchor_test
