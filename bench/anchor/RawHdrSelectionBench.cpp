// Cost of handing one RAW frame to the RAW HDR library stand-in (the sharpness measurement runs
// there) and of the base-frame choice, at a phone sensor's full size. The frames are synthetic
// street scenes with sensor noise, so the noise reading sees what it sees on a real frame. The
// measure the library used before runs on the same frame for comparison.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "PreviousSharpnessMeasure.h"
#include "arc_raw_hdr_grf.h"
#include "rawhdr_frames.h"

namespace {

struct Frame {
    std::vector<uint16_t> pixels;
    ARC_RAW_INFO raw;
    ARC_INPUT_INFO input;
};

void makeFrame(Frame& f, int width, int height) {
    pelta::rawhdr::BurstOptions o;
    o.scene = pelta::rawhdr::SceneKind::Street;
    o.width = static_cast<uint32_t>(width);
    o.height = static_cast<uint32_t>(height);
    o.evs = {0};
    o.blurredFrame = -1;
    o.faces = {};
    pelta::rawhdr::FrameRenderer(o).render(0, f.pixels);
    std::memset(&f.raw, 0, sizeof(f.raw));
    std::memset(&f.input, 0, sizeof(f.input));
    for (int c = 0; c < 4; ++c) f.raw.blackLevel[c] = o.blackLevel;
    f.input.image.format = ASVL_PAF_RAW14_RGGB_16B;
    f.input.image.width = width;
    f.input.image.height = height;
    f.input.image.plane[0] = reinterpret_cast<uint8_t*>(f.pixels.data());
    f.input.image.pitch[0] = width * 2;
}

void BM_AddOneFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    Frame f;
    makeFrame(f, width, height);
    void* handle = nullptr;
    ARC_HDR_RAW_GRF_Init(&handle, width, height, 1);
    for (auto _ : state) benchmark::DoNotOptimize(ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &f.raw, &f.input));
    ARC_HDR_RAW_GRF_Uninit(&handle);
}
BENCHMARK(BM_AddOneFrame)->Arg(640)->Arg(1280)->Arg(4000)->Unit(benchmark::kMillisecond);

// The previous measure alone (AddOneInputInfo also copies the caller's records for the testing
// interface, a few microseconds).
void BM_PreviousMeasure(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = width * 3 / 4;
    Frame f;
    makeFrame(f, width, height);
    const int32_t black[4] = {1024, 1024, 1024, 1024};
    const uint32_t maxCode = (1u << 14) - 1u;
    for (auto _ : state)
        benchmark::DoNotOptimize(anchor_bench::previousSharpness(f.pixels.data(), width, height, width * 2, maxCode, black,
                                                                 static_cast<int32_t>(maxCode - maxCode / 64u)));
}
BENCHMARK(BM_PreviousMeasure)->Arg(640)->Arg(1280)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_ChooseOfEight(benchmark::State& state) {
    Frame f;
    makeFrame(f, 4000, 3000);
    void* handle = nullptr;
    ARC_HDR_RAW_GRF_Init(&handle, 4000, 3000, 1);
    for (int i = 0; i < 8; ++i) {
        f.input.frameIndex = i;
        ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &f.raw, &f.input);
    }
    __tag_rect faces[8] = {{1000, 800, 1600, 1500}, {2500, 900, 3000, 1500}};
    ARC_RAW_FACE_INFO faceInfo{};
    faceInfo.i32FaceNum = 2;
    faceInfo.faceRects = faces;
    std::vector<uint8_t> block(ARC_RAW_HDR_SELECTION_INFO_SIZE);
    int32_t base = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faceInfo, 0, 4, &base, 20701, 0, block.data()));
    ARC_HDR_RAW_GRF_Uninit(&handle);
}
BENCHMARK(BM_ChooseOfEight)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
