// The buffers a request changed, as the plugin's process hands them back: in the frames form each
// buffer gets memory of the child's own; in the buffers form the inputs stay on the pages shared
// with pelta-host until the plugin writes one. Either way pelta-host must end with the bytes the
// plugin left, and with the bytes before for exactly the buffers whose bytes differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "run/ChildRun.h"

namespace pelta::host {
namespace {

// What the work in the child does to the capture's first input.
enum class Touch { Nothing, ChangeOneByte, WriteSameBytes, ChangeOutput };

struct BufferCase {
    const char* name;
    RequestForm form;
    Touch touch;
    bool inputChanged, outputChanged;
};

// 640 x 480 Y'CbCr: large enough to span many pages of its own.
Capture capture(RequestForm form) {
    Capture c;
    c.form = form;
    CaptureImage in = makeImage(vualgo2::kFormatYuv420, 640, 480);
    for (size_t i = 0; i < in.memory.size(); ++i) in.memory[i] = static_cast<uint8_t>(i * 31 + 7);
    c.inputs[0].push_back(std::move(in));
    if (form == RequestForm::Buffers) c.outputs[0].push_back(makeImage(vualgo2::kFormatY8, 320, 240));
    return c;
}

class ChildBuffers : public ::testing::TestWithParam<BufferCase> {};

TEST_P(ChildBuffers, ChangedBytesComeBackAndOnlyTheyHaveBytesBefore) {
    const BufferCase& c = GetParam();
    Capture cap = capture(c.form);
    const std::vector<uint8_t> inputBefore = cap.inputs[0][0].memory;
    constexpr size_t kByte = 200000;  // well inside the buffer, pages from its start
    const ChildResult result = runInChildProcess(cap, [&](const ChildSide&) {
        std::vector<uint8_t>& input = cap.inputs[0][0].memory;
        switch (c.touch) {
            case Touch::Nothing: break;
            case Touch::ChangeOneByte: input[kByte] ^= 0x5A; break;
            case Touch::WriteSameBytes:
                for (size_t i = 0; i < input.size(); i += 4096) input[i] = static_cast<uint8_t>(i * 31 + 7);
                break;
            case Touch::ChangeOutput: cap.outputs[0][0].memory[kByte / 4] = 99; break;
        }
        return RunRecord{};
    });
    std::vector<uint8_t> inputAfter = inputBefore;
    if (c.touch == Touch::ChangeOneByte) inputAfter[kByte] ^= 0x5A;
    EXPECT_TRUE(cap.inputs[0][0].memory == inputAfter);
    EXPECT_EQ(result.prior.changed("in_0_0"), c.inputChanged);
    if (c.inputChanged) {
        EXPECT_TRUE(*result.prior.before("in_0_0") == inputBefore);
    }
    if (c.form == RequestForm::Buffers) {
        EXPECT_EQ(result.prior.changed("out_0_0"), c.outputChanged);
        EXPECT_EQ(cap.outputs[0][0].memory[kByte / 4], c.outputChanged ? 99 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FormsAndWrites, ChildBuffers,
    ::testing::Values(BufferCase{"FramesUntouched", RequestForm::Frames, Touch::Nothing, false, false},
                      BufferCase{"FramesOneByte", RequestForm::Frames, Touch::ChangeOneByte, true, false},
                      BufferCase{"FramesSameBytes", RequestForm::Frames, Touch::WriteSameBytes, false, false},
                      BufferCase{"BuffersUntouched", RequestForm::Buffers, Touch::Nothing, false, false},
                      BufferCase{"BuffersInputOneByte", RequestForm::Buffers, Touch::ChangeOneByte, true, false},
                      BufferCase{"BuffersInputSameBytes", RequestForm::Buffers, Touch::WriteSameBytes, false, false},
                      BufferCase{"BuffersOutput", RequestForm::Buffers, Touch::ChangeOutput, false, true}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelta::host
