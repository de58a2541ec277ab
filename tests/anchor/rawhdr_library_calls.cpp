#include "rawhdr_library_calls.h"

#include <cstring>

#include <gtest/gtest.h>

namespace rh = pelta::rawhdr;

namespace anchor_test {

uint32_t rawFormatOf(const rh::BurstOptions& o) {
    const uint32_t first = o.whiteLevel <= 1023 ? ASVL_PAF_RAW10_RGGB_16B
                           : o.whiteLevel <= 4095 ? ASVL_PAF_RAW12_RGGB_16B
                                                  : ASVL_PAF_RAW14_RGGB_16B;
    return first + (o.arrangement & 3u);
}

std::unique_ptr<LibraryRecords> recordsFor(rh::SyntheticBurst& burst, int i) {
    auto r = std::make_unique<LibraryRecords>();
    std::memset(&r->raw, 0, sizeof(r->raw));
    std::memset(&r->input, 0, sizeof(r->input));
    rh::BurstFrame& f = burst.frame(static_cast<size_t>(i));
    const uint32_t format = rawFormatOf(burst.options());
    r->raw.rawType = static_cast<int32_t>(format);
    r->raw.evValue[i] = f.ev;
    for (int c = 0; c < 4; ++c) {
        r->raw.blackLevel[c] = burst.options().blackLevel;
        r->raw.brightLevel[c] = burst.options().whiteLevel;
    }
    r->input.frameIndex = i;
    r->input.inputNumber = static_cast<int32_t>(burst.size());
    r->input.evValue = static_cast<float>(f.ev);
    r->input.fd = f.params.fd[0];
    r->input.image.format = format;
    r->input.image.width = static_cast<int32_t>(f.params.width);
    r->input.image.height = static_cast<int32_t>(f.params.height);
    r->input.image.plane[0] = f.params.plane[0];
    r->input.image.pitch[0] = static_cast<int32_t>(f.params.stride);
    return r;
}

LibraryChoice chooseBase(rh::SyntheticBurst& burst, const std::vector<__tag_rect>& faces, int32_t padBytes) {
    LibraryChoice out;
    void* handle = nullptr;
    const auto& o = burst.options();
    EXPECT_EQ(ARC_HDR_RAW_GRF_Init(&handle, static_cast<int32_t>(o.width), static_cast<int32_t>(o.height), 1),
              ARC_RAW_HDR_OK);
    std::vector<uint8_t> padded;
    for (size_t i = 0; i < burst.size(); ++i) {
        auto r = recordsFor(burst, static_cast<int>(i));
        if (padBytes > 0) {
            // The library keeps nothing of the pixels after the call, so one copy serves every frame.
            const size_t rowBytes = size_t{o.width} * 2, pitch = rowBytes + static_cast<size_t>(padBytes);
            padded.assign(pitch * o.height, 0xA5);
            for (uint32_t y = 0; y < o.height; ++y)
                std::memcpy(padded.data() + pitch * y, burst.frame(i).pixels.data() + size_t{y} * o.width, rowBytes);
            r->input.image.plane[0] = padded.data();
            r->input.image.pitch[0] = static_cast<int32_t>(pitch);
        }
        EXPECT_EQ(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &r->raw, &r->input), ARC_RAW_HDR_OK) << i;
    }
    std::vector<__tag_rect> rects = faces;
    rects.resize(8);
    ARC_RAW_FACE_INFO faceInfo{};
    faceInfo.i32FaceNum = static_cast<int32_t>(faces.size());
    faceInfo.faceRects = rects.data();
    std::vector<uint8_t> block(ARC_RAW_HDR_SELECTION_INFO_SIZE, 0xEE);
    out.result = ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faceInfo, 0, 4, &out.base, 20701, 0, block.data());
    out.summary = rh::readSelectionBlock(block.data(), block.size());
    EXPECT_EQ(ARC_HDR_RAW_GRF_Uninit(&handle), ARC_RAW_HDR_OK);
    EXPECT_EQ(handle, nullptr);
    return out;
}

const ARC_RAW_HDR_SELECTION_FRAME* selectionEntry(const rh::SelectionSummary& s, int index) {
    for (const auto& f : s.frames)
        if (f.frameIndex == index) return &f;
    return nullptr;
}

}  // namespace anchor_test
