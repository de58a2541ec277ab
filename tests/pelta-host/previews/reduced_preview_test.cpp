// Previews made reduced as their rows come, against the same previews made at full size (whose
// pixels the other preview tests check against known light) and area-averaged here: every
// format, odd sizes whose last boxes are partial, full-size previews, the bytes a buffer held before,
// and the display curve's table against the formula it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "previews/DisplayCurve.h"
#include "previews/P010Signal.h"
#include "previews/PreviewImage.h"
#include "previews/PreviewSize.h"
#include "previews/ReducedRows.h"
#include "previews/ToneMappedPreview.h"

namespace pelta::host {
namespace {

// 2001 x 1001 is just above the preview size: reduced by 2, the last column and row of boxes
// half full. Rows are padded so that strides count.
constexpr uint32_t kWidth = 2001, kHeight = 1001;

// Noise over a smooth ramp, so that boxes average different values and the curves see every range.
CaptureImage noisyImage(uint32_t format, uint32_t seed) {
    const uint32_t bytesPerSample = format == vualgo2::kFormatP010 || format == vualgo2::kFormatRaw16 ? 2 : 1;
    CaptureImage image = makeImage(format, kWidth, kHeight, kWidth * bytesPerSample + 40);
    std::mt19937 random(seed);
    for (size_t i = 0; i < image.memory.size(); ++i)
        image.memory[i] = static_cast<uint8_t>((i / 97) % 256 / 2 + random() % 128);
    return image;
}

// The area average written out plainly: each output pixel the rounded mean of its k x k box, the
// last boxes of a row or column holding what is left.
PreviewImage boxAverage(const PreviewImage& image, uint32_t k) {
    if (k <= 1) return image;
    PreviewImage out{(image.width + k - 1) / k, (image.height + k - 1) / k, image.channels, {}};
    const size_t ch = static_cast<size_t>(image.channels);
    out.pixels.resize(size_t{out.width} * out.height * ch);
    for (uint32_t oy = 0; oy < out.height; ++oy)
        for (uint32_t ox = 0; ox < out.width; ++ox)
            for (size_t c = 0; c < ch; ++c) {
                uint64_t sum = 0, count = 0;
                for (uint32_t y = oy * k; y < std::min(image.height, oy * k + k); ++y)
                    for (uint32_t x = ox * k; x < std::min(image.width, ox * k + k); ++x, ++count)
                        sum += image.pixels[(size_t{y} * image.width + x) * ch + c];
                out.pixels[(size_t{oy} * out.width + ox) * ch + c] = static_cast<uint8_t>((sum + count / 2) / count);
            }
    return out;
}

void setColourFilter(CaptureImage& image, uint8_t arrangement) {
    uint32_t tag = 0;
    ASSERT_EQ(VuMetadata::getTagFromName("korvan.sensorinfo.colorFilterArrangement", &tag), 0);
    image.metadata->update(tag, &arrangement, 1);
}

struct FormatCase {
    const char* name;
    uint32_t format;
    int colourFilter;  // -1: none
};

class FittedPreviewTest : public ::testing::TestWithParam<FormatCase> {
protected:
    void TearDown() override { setFullSizePreviews(false); }

    // A noisy image of the case's format (and colour filter order).
    CaptureImage image(uint32_t seed) const {
        CaptureImage made = noisyImage(GetParam().format, seed);
        if (GetParam().colourFilter >= 0) setColourFilter(made, static_cast<uint8_t>(GetParam().colourFilter));
        return made;
    }
};

TEST_P(FittedPreviewTest, SameBytesAsReducingTheFullSizePreview) {
    const CaptureImage image = this->image(7);
    for (const bool full : {false, true}) {
        setFullSizePreviews(full);
        const PreviewImage whole = makePreview(image);
        const PreviewImage expected = boxAverage(whole, previewFactor(whole.width, whole.height));
        const PreviewImage fitted = makeFittedPreview(image);
        EXPECT_TRUE(fitPreview(whole).pixels == expected.pixels) << "full " << full;
        if (!full && GetParam().format != vualgo2::kFormatRaw16) {
            EXPECT_EQ(fitted.width, (kWidth + 1) / 2);
            EXPECT_EQ(fitted.height, (kHeight + 1) / 2);
        }
        EXPECT_EQ(fitted.width, expected.width) << "full " << full;
        EXPECT_EQ(fitted.height, expected.height) << "full " << full;
        EXPECT_EQ(fitted.channels, expected.channels) << "full " << full;
        EXPECT_TRUE(fitted.pixels == expected.pixels) << "full " << full;
    }
}

TEST_P(FittedPreviewTest, BytesBeforeAreShownWithoutACopyOfTheBuffer) {
    const CaptureImage image = this->image(7);
    const std::vector<uint8_t> before = this->image(8).memory;
    CaptureImage was = image;
    was.memory = before;
    const PreviewImage expected = makeFittedPreview(was);
    const PreviewImage fitted = makeFittedPreview(image, before);
    EXPECT_TRUE(fitted.pixels == expected.pixels);
    EXPECT_FALSE(fitted.pixels == makeFittedPreview(image).pixels);  // the bytes given were shown

    const std::vector<uint8_t> shorter(before.begin(), before.end() - 1);
    EXPECT_THROW(makeFittedPreview(image, shorter), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Formats, FittedPreviewTest,
                         ::testing::Values(FormatCase{"Nv21", vualgo2::kFormatNv21, -1},
                                           FormatCase{"Yuv420", vualgo2::kFormatYuv420, -1},
                                           FormatCase{"P010", vualgo2::kFormatP010, -1},
                                           FormatCase{"Y8", vualgo2::kFormatY8, -1},
                                           FormatCase{"Raw16Grey", vualgo2::kFormatRaw16, -1},
                                           FormatCase{"Raw16Rggb", vualgo2::kFormatRaw16, 0},
                                           FormatCase{"Raw16Bggr", vualgo2::kFormatRaw16, 3}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(ToneMappedFittedPreview, SameBytesAndPeakAsReducingTheFullSizePreview) {
    const CaptureImage image = noisyImage(vualgo2::kFormatP010, 11);
    for (const auto transfer : {ultrahdr::ULTRAHDR_TF_HLG, ultrahdr::ULTRAHDR_TF_PQ}) {
        P010Signal signal;
        signal.transfer = transfer;
        const ToneMappedPreview full = makeToneMappedPreview(image, signal, 1);
        const ToneMappedPreview reduced = makeToneMappedPreview(image, signal, 2);
        ASSERT_EQ(full.image.width, kWidth);
        EXPECT_EQ(reduced.peakNits, full.peakNits);
        EXPECT_GT(full.peakNits, 203.0f);  // the noise reaches above SDR white: the curve is at work
        const PreviewImage expected = boxAverage(full.image, 2);
        EXPECT_EQ(reduced.image.width, expected.width);
        EXPECT_TRUE(reduced.image.pixels == expected.pixels);
    }
}

// A factor beyond the picture (up to the largest a factor can be) gives one pixel: the whole mean.
TEST(ReducedRows, AFactorBeyondThePictureGivesItsMean) {
    for (const uint32_t factor : {10u, 11u, 1000u, std::numeric_limits<uint32_t>::max()}) {
        const PreviewImage one = reducedFromRows(10, 7, 1, factor, [](uint32_t y, uint8_t* row) {
            for (uint32_t x = 0; x < 10; ++x) row[x] = static_cast<uint8_t>(x + 10 * y);  // 0..69, mean 34.5
        });
        ASSERT_EQ(one.width, 1u) << factor;
        ASSERT_EQ(one.height, 1u) << factor;
        EXPECT_EQ(one.pixels, std::vector<uint8_t>{35}) << factor;
    }
}

// P010 whose 2 x 2 blocks are each one colour (one chroma pair, four equal lumas): random codes in
// the top of the range, so that many blocks come near the frame's brightest.
CaptureImage brightBlocks(uint32_t blocksX, uint32_t blocksY, uint32_t seed) {
    CaptureImage image = makeImage(vualgo2::kFormatP010, blocksX * 2, blocksY * 2);
    const size_t stride = image.geometry.stride, chroma = stride * blocksY * 2;
    std::mt19937 random(seed);
    auto put = [&](size_t at, uint32_t code10) {
        const uint16_t word = static_cast<uint16_t>(code10 << 6);
        std::memcpy(&image.memory[at], &word, 2);
    };
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            const uint32_t y10 = 900 + random() % 41, u10 = 480 + random() % 64, v10 = 480 + random() % 64;
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx) put((by * 2 + dy) * stride + (bx * 2 + dx) * 2, y10);
            put(chroma + by * stride + bx * 4, u10);
            put(chroma + by * stride + bx * 4 + 2, v10);
        }
    return image;
}

// One block of `image` as a 2 x 2 image of its own.
CaptureImage blockOf(const CaptureImage& image, uint32_t bx, uint32_t by) {
    CaptureImage block = makeImage(vualgo2::kFormatP010, 2, 2);
    const size_t stride = image.geometry.stride, chroma = stride * image.geometry.height;
    for (uint32_t dy = 0; dy < 2; ++dy) std::memcpy(&block.memory[dy * 4], &image.memory[(by * 2 + dy) * stride + bx * 4], 4);
    std::memcpy(&block.memory[8], &image.memory[chroma + by * stride + bx * 4], 4);
    return block;
}

// The white the tone curve is given is the brightest light of the frame: the largest of the whites
// of its blocks taken one at a time (a one-colour image has its own light as its white), whatever
// the shortcuts taken to find it in a whole frame.
TEST(ToneMappedFittedPreview, TheWhiteIsTheBrightestPixelsLight) {
    constexpr uint32_t kBlocksX = 40, kBlocksY = 30;
    const CaptureImage image = brightBlocks(kBlocksX, kBlocksY, 5);
    for (const auto transfer : {ultrahdr::ULTRAHDR_TF_HLG, ultrahdr::ULTRAHDR_TF_PQ, ultrahdr::ULTRAHDR_TF_LINEAR}) {
        for (const bool fullRange : {false, true}) {
            P010Signal signal;
            signal.transfer = transfer;
            signal.fullRange = fullRange;
            float brightest = 0.0f;
            for (uint32_t by = 0; by < kBlocksY; ++by)
                for (uint32_t bx = 0; bx < kBlocksX; ++bx)
                    brightest = std::max(brightest, makeToneMappedPreview(blockOf(image, bx, by), signal).peakNits);
            EXPECT_EQ(makeToneMappedPreview(image, signal).peakNits, brightest)
                << "transfer " << int{transfer} << " full range " << fullRange;
        }
    }
}

// Every code the table gives is the formula's: on a dense sweep, on random light, and on the
// doubles nearest to each point where the code changes, where the rounding decides.
TEST(DisplayCurveTest, EveryCodeIsTheFormulas) {
    const DisplayCurve& curve = displayCurve();
    size_t checked = 0, mismatches = 0;
    auto check = [&](double n) {
        ++checked;
        if (curve(n) != displayCode(n)) {
            if (++mismatches <= 5) ADD_FAILURE() << "at " << n << ": " << int{curve(n)} << " vs " << int{displayCode(n)};
        }
    };
    for (int i = 0; i <= 1000000; ++i) check(i / 1000000.0);
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 1000000; ++i) check(unit(random));
    for (int i = 0; i < 100000; ++i) check(std::pow(unit(random), 8.0));  // near black, many codes a cell
    for (int code = 1; code < 256; ++code) {
        const double start = std::pow((code - 0.5) / 255.0, 2.2);
        double below = start, above = start;
        for (int step = 0; step < 2000; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1.0);
            check(below);
            check(above);
        }
        check(start);
        // Further out, where the table alone answers.
        for (double d : {1e-8, 1e-6, 1e-4}) {
            check(start * (1 - d));
            check(start * (1 + d));
        }
    }
    for (double n : {0.0, -0.0, -1.0, 1.0, 1.5, std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::min(), std::nextafter(1.0, 0.0), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        check(n);
    EXPECT_EQ(mismatches, 0u) << "of " << checked;
    EXPECT_EQ(curve(0.5), 186);  // 255 * 0.5^(1/2.2) = 186.08
    EXPECT_EQ(curve(0.0), 0);
    EXPECT_EQ(curve(1.0), 255);
}

}  // namespace
}  // namespace pelta::host
