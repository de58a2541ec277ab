// Dump file names as the plugins write them, read back into what they say, and the buffer layout
// recovered from a dump's size: every case here is a layout written out with a known stride and
// scanline, and the reading must give back exactly that.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/ImageLayout.h"
#include "dumps/DumpImage.h"
#include "dumps/DumpName.h"

namespace pelta::host::dumps {
namespace {

constexpr uint32_t kRaw16 = 32, kNv21 = 17, kYuv420 = 35, kP010 = 54, kY8 = 538982489;

TEST(DumpName, ReadsWhatEachPluginWrites) {
    auto name = parseDumpName("gainmap_in_p010_4000x3000");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->source, DumpSource::GainMap);
    EXPECT_EQ(name->port, 1);
    EXPECT_EQ(name->format, kP010);
    EXPECT_EQ(name->width, 4000u);
    EXPECT_EQ(name->height, 3000u);

    name = parseDumpName("gainmap_in_LinearYuv_641x481");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->port, 2);
    EXPECT_EQ(name->format, 0u);  // 8-bit or P010: the size tells

    name = parseDumpName("gainmap_out_HDR_div_SDR_2000x1500");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->port, -1);
    EXPECT_EQ(name->format, kY8);
    EXPECT_EQ(name->stem, "gainmap_out_HDR_div_SDR");

    // The image name may hold underscores; everything else is read from the right.
    name = parseDumpName("12_IMG_20240101_120000_WU_DeFlk_output_4096x3072_3.RGGB");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->source, DumpSource::Deflicker);
    EXPECT_EQ(name->run, 12u);
    EXPECT_EQ(name->imageName, "IMG_20240101_120000");
    EXPECT_EQ(name->cameraCode, "WU");
    EXPECT_FALSE(name->inputStage);
    EXPECT_EQ(name->frame, 3u);
    EXPECT_EQ(name->width, 4096u);
    EXPECT_EQ(name->arrangement, 0);
    EXPECT_EQ(cameraIdForCode(name->cameraCode), 0x302u);

    // The plugin knew no image name.
    name = parseDumpName("0_unnamed_T_DeFlk_input_640x480_0.BGGR");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->imageName, "unnamed");
    EXPECT_TRUE(name->inputStage);
    EXPECT_EQ(name->arrangement, 3);

    name = parseDumpName("IdlePlugin_input_4000x3000_roleId_2");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->source, DumpSource::Idle);
    EXPECT_EQ(name->roleId, 2u);
    EXPECT_EQ(name->format, 0u);
}

TEST(DumpName, RefusesNamesNoPluginWrites) {
    for (const char* text : {"gainmap_in_yuv420_4000x", "gainmap_in_yuv420_0x3000", "gainmap_in_nv12_640x480",
                             "gainmap_in_yuv420_640x480.png", "_sdr.jpg", "IMG_sdr.jpg",
                             "3_shot_W_DeFlk_input_640x480_0.GRBG", "3_shot_X_DeFlk_input_640x480_0.RGGB",
                             "3_shot_W_DeFlk_middle_640x480_0.RGGB", "x_shot_W_DeFlk_input_640x480_0.RGGB",
                             "3_shot_W_DeFlk_input_640x480_0.RGGB.png", "IdlePlugin_input_640x480",
                             "IdlePlugin_input_640x480_roleId_", "gainmap_in_raw_9999999999x10"})
        EXPECT_FALSE(parseDumpName(text)) << text;
}

struct LayoutCase {
    const char* dump;
    uint32_t format;  // the buffer's real format
    uint32_t stride;
    uint32_t scanline;
    uint64_t bytes;     // the dump's size, worked out by hand: stride x (scanline + chroma rows)
    uint32_t told = 0;  // the format the user names, if any
};

class DumpLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DumpLayout, IsReadBackFromTheFileSize) {
    const LayoutCase& c = GetParam();
    const auto name = parseDumpName(c.dump);
    ASSERT_TRUE(name);
    const auto geometry = dumpGeometry(*name, c.bytes, c.told);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->format, c.format);
    EXPECT_EQ(geometry->stride, c.stride);
    EXPECT_EQ(geometry->scanline, c.scanline);
    EXPECT_EQ(geometry->width, name->width);
    EXPECT_EQ(geometry->height, name->height);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DumpLayout,
    ::testing::Values(LayoutCase{"gainmap_in_yuv420_4000x3000", kYuv420, 4000, 3000, 4000ull * (3000 + 1500)},
                      LayoutCase{"gainmap_in_yuv420_4000x3000", kYuv420, 4096, 3008, 4096ull * (3008 + 1504)},
                      LayoutCase{"gainmap_in_yuv420_4000x3000", kYuv420, 4096, 3072, 4096ull * (3072 + 1536)},
                      LayoutCase{"gainmap_in_yuv420_641x481", kYuv420, 641, 481, 641ull * (481 + 241)},
                      LayoutCase{"gainmap_in_yuv420_641x481", kYuv420, 704, 512, 704ull * (512 + 256)},
                      LayoutCase{"gainmap_in_yuv420_640x480", kNv21, 768, 512, 768ull * (512 + 256), kNv21},
                      LayoutCase{"gainmap_in_p010_4000x3000", kP010, 8192, 3072, 8192ull * (3072 + 1536)},
                      LayoutCase{"gainmap_in_raw_4080x3072", kRaw16, 8192, 3072, 8192ull * 3072},
                      LayoutCase{"gainmap_out_2000x1500", kY8, 2048, 1504, 2048ull * 1504},
                      LayoutCase{"gainmap_in_LinearYuv_4000x3000", kP010, 8000, 3000, 8000ull * (3000 + 1500)},
                      LayoutCase{"gainmap_in_LinearYuv_4000x3000", kYuv420, 4032, 3008, 4032ull * (3008 + 1504)},
                      LayoutCase{"0_s_W_DeFlk_input_4096x3072_0.RGGB", kRaw16, 8192, 3072, 8192ull * 3072},
                      LayoutCase{"0_s_W_DeFlk_input_4000x3000_1.RGGB", kRaw16, 8064, 3000, 8064ull * 3000},
                      LayoutCase{"IdlePlugin_input_640x480_roleId_0", kYuv420, 640, 480, 640ull * (480 + 240)},
                      LayoutCase{"IdlePlugin_input_640x480_roleId_0", kP010, 1280, 480, 1280ull * (480 + 240)},
                      LayoutCase{"IdlePlugin_input_640x480_roleId_0", kRaw16, 1280, 480, 1280ull * 480},
                      LayoutCase{"IdlePlugin_input_640x480_roleId_0", kY8, 640, 480, 640ull * 480},
                      LayoutCase{"IdlePlugin_input_640x480_roleId_0", kP010, 1536, 512, 1536ull * (512 + 256)},
                      // Told what it is, a dump is read as that even where another format fits better.
                      LayoutCase{"IdlePlugin_input_640x480_roleId_0", kY8, 1280, 480, 1280ull * 480, kY8}));

TEST(DumpLayoutSize, ASizeNoLayoutExplainsIsRefused) {
    const auto yuv = parseDumpName("gainmap_in_yuv420_640x480");
    ASSERT_TRUE(yuv);
    EXPECT_FALSE(dumpGeometry(*yuv, 640 * 480));          // the luma plane alone
    EXPECT_FALSE(dumpGeometry(*yuv, 640 * 720 - 1));      // one byte short
    EXPECT_FALSE(dumpGeometry(*yuv, 0));
    const auto raw = parseDumpName("gainmap_in_raw_640x480");
    ASSERT_TRUE(raw);
    EXPECT_FALSE(dumpGeometry(*raw, 640 * 480 * 2 + 480));  // an odd number of bytes per row
}

}  // namespace
}  // namespace pelta::host::dumps
