// The rows the fidelity figure reads as it needs them: a JPEG's rows decoded a few at a time into
// a ring that threads take rows from in bands (as the figure does), against libjpeg's decoding of
// the whole picture; and a P010 buffer file's rows read back as they were written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "common/HostError.h"
#include "host_process.h"
#include "ultrahdr/FigureRows.h"
#include "ultrahdr/JpegCodec.h"

namespace pelta::test {
namespace {

namespace uhdr = host::uhdr;

// Colour noise with some structure: every row decodes differently from its neighbours.
std::vector<uint8_t> encodedPicture(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    uint32_t noise = 12345;
    for (size_t i = 0; i < rgb.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        rgb[i] = static_cast<uint8_t>((i / 3 % width) * 255 / width / 2 + (noise >> 25));
    }
    return uhdr::encodeRgb(rgb.data(), size_t{width} * 3, width, height, 90, {});
}

struct RingCase {
    uint32_t ringRows;
    unsigned threads;
};

class DecodedRowRingTest : public ::testing::TestWithParam<RingCase> {};

TEST_P(DecodedRowRingTest, RowsTakenInBandsAreThoseOfTheWholeDecoding) {
    const RingCase c = GetParam();
    constexpr uint32_t width = 251, height = 197, bandRows = 8;  // odd sizes: partial MCUs and bands
    const std::vector<uint8_t> file = encodedPicture(width, height);
    const uhdr::DecodedJpeg whole = uhdr::decodeJpeg(file.data(), file.size());
    ASSERT_EQ(whole.components, 3);

    uhdr::JpegRowDecoder decoder(file.data(), file.size());
    ASSERT_EQ(decoder.width(), width);
    ASSERT_EQ(decoder.height(), height);
    uhdr::DecodedRowRing ring(decoder, c.ringRows);
    std::vector<uint8_t> rows(whole.pixels.size(), 0);
    std::vector<int> uses(height, 0);
    std::atomic<uint32_t> nextBand{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < c.threads; ++t)
        threads.emplace_back([&] {
            for (uint32_t band = nextBand++; band * bandRows < height; band = nextBand++)
                for (uint32_t y = band * bandRows; y < std::min(height, (band + 1) * bandRows); ++y)
                    ring.withRow(y, [&](const uint8_t* row) {
                        std::copy(row, row + size_t{width} * 3, rows.begin() + size_t{y} * width * 3);
                        ++uses[y];
                    });
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(decoder.rowsRead(), height);
    for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(uses[y], 1) << "row " << y;
    EXPECT_TRUE(rows == whole.pixels);
}

INSTANTIATE_TEST_SUITE_P(RingsAndThreads, DecodedRowRingTest,
                         ::testing::Values(RingCase{1, 1}, RingCase{5, 3}, RingCase{16, 4}, RingCase{64, 2},
                                           RingCase{1000, 4}),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                             return "Ring" + std::to_string(info.param.ringRows) + "Threads" +
                                    std::to_string(info.param.threads);
                         });

// A thread waiting for room in the ring (the rows before it will never be used: the figure was
// stopped elsewhere) gets the error it was stopped with instead of waiting for ever.
TEST(DecodedRowRing, AFailureReachesAThreadWaitingForRoom) {
    const std::vector<uint8_t> file = encodedPicture(64, 48);
    uhdr::JpegRowDecoder decoder(file.data(), file.size());
    uhdr::DecodedRowRing ring(decoder, 1);
    std::promise<std::string> outcome;
    std::thread waiter([&] {
        try {
            // Row 0 is decoded into the ring's one place; row 1 needs it used first, which no one does.
            ring.withRow(1, [](const uint8_t*) {});
            outcome.set_value("row 1 was handed out");
        } catch (const std::runtime_error& e) {
            outcome.set_value(e.what());
        }
    });
    std::future<std::string> said = outcome.get_future();
    EXPECT_EQ(said.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // it waits
    ring.fail(std::make_exception_ptr(std::runtime_error("the other picture could not be read")));
    ASSERT_EQ(said.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "still waiting";
    EXPECT_EQ(said.get(), "the other picture could not be read");
    waiter.join();
}

TEST(P010FileRows, RowsAsWrittenAndAFileOfAnotherSizeRefused) {
    TempDir dir;
    host::CaptureImage image = host::makeImage(vualgo2::kFormatP010, 10, 6, 24);
    for (size_t i = 0; i < image.memory.size(); ++i) image.memory[i] = static_cast<uint8_t>(i * 7 + 3);
    host::saveImageFile(image, dir / "p010.raw");
    const host::ImageGeometry& g = image.geometry;
    const uhdr::P010FileRows rows(dir / "p010.raw", g, "result.json", "inputs.1[0].file");
    std::vector<uint8_t> luma(g.stride), chroma(g.stride);
    for (uint32_t y = 0; y < g.height; ++y) {
        rows.read(y, luma.data(), chroma.data());
        const uint8_t* lumaWritten = image.memory.data() + size_t{y} * g.stride;
        const uint8_t* chromaWritten = image.memory.data() + size_t{g.stride} * g.scanline + size_t{y / 2} * g.stride;
        EXPECT_TRUE(std::equal(luma.begin(), luma.end(), lumaWritten)) << "luma row " << y;
        EXPECT_TRUE(std::equal(chroma.begin(), chroma.end(), chromaWritten)) << "chroma of row " << y;
    }

    writeFile(dir / "short.raw", std::string(100, '\0'));
    try {
        uhdr::P010FileRows shortFile(dir / "short.raw", g, "result.json", "inputs.1[0].file");
        FAIL() << "a file of 100 bytes was taken for " << host::imageBytes(g);
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("is 100 bytes, expected " + std::to_string(host::imageBytes(g))),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(uhdr::P010FileRows(dir / "missing.raw", g, "result.json", "inputs.1[0].file"), host::HostError);
}

}  // namespace
}  // namespace pelta::test
