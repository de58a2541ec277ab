// Inputs the fuzzers found to break the gain-map generator and plugin, kept as plain tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GainMapPluginHarness.h"
#include "GainMapTestImages.h"
#include "test_support.h"
#include "ultraHdrGainmap.h"

namespace {

using gainmap_test::ImagePair;

// Runs the generator on one scene with the given low-light thresholds and returns the map.
std::vector<uint8_t> mapWithLowLight(ImagePair& scene, int a, int b) {
    vualgo2::gainmap::GeneratorSettings settings;
    settings.lowLightProtectA = a;
    settings.lowLightProtectB = b;
    ultrahdr::jpegr_uncompressed_struct sdr = scene.sdrImage();
    ultrahdr::jpegr_uncompressed_struct hdr = scene.hdrImage();
    ultrahdr::jpegr_uncompressed_struct map{};
    ultrahdr::ultrahdr_metadata_struct metadata{};
    EXPECT_EQ(vualgo2::gainmap::generateGainMap(settings, 1, &sdr, &hdr, ultrahdr::ULTRAHDR_TF_SRGB, &metadata, &map,
                                                false),
              vualgo2::gainmap::kGainMapOk);
    std::unique_ptr<uint8_t[]> bytes(static_cast<uint8_t*>(map.data));
    return std::vector<uint8_t>(bytes.get(), bytes.get() + map.width * map.height);
}

// Low-light thresholds at the ends of the int range: their span (B - A) does not fit an int. It
// is taken exactly, so thresholds one apart, whose spans round to the same float, give the same
// map; a wrapped span (1 or -2) would blow the blend up or turn it negative.
TEST(GainMapFuzzRegression, LowLightSpanOfExtremeThresholdsDoesNotWrap) {
    ImagePair scene = gainmap_test::makeScene(64, 48, 11);
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    const std::vector<uint8_t> reference = mapWithLowLight(scene, kMin, kMax);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(mapWithLowLight(scene, kMin, kMax - 1), reference);
    EXPECT_EQ(mapWithLowLight(scene, kMin + 1, kMax), reference);
    // Blending half way at most: the scene's highlights keep a gain above 1 somewhere, but no
    // pixel reaches the boost a wrapped span of 1 would force on every highlight.
    EXPECT_NE(std::count(reference.begin(), reference.end(), uint8_t{0}), static_cast<long>(reference.size()));
}

struct OddWidthCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint32_t sdrStride;  // bytes
    uint32_t hdrStride;  // bytes
    const char* scale;   // generator scale factor property
    bool mapWritten;
};

class GainMapOddWidthTest : public ::testing::TestWithParam<OddWidthCase> {
protected:
    void SetUp() override { pelta::test::resetObservations(); }
};

// The ratio path with an odd width whose last column the generator's boxes reach: that column's
// U/V pair ends one sample past the width, so a row pitch without that sample cannot be read (the
// last chroma row would be read past the buffer). Such inputs are refused; a pitch with room, an
// even width, or a scale whose boxes stop short of the last column still give a map.
TEST_P(GainMapOddWidthTest, RatioPathReadsOnlyChromaPairsTheRowsHold) {
    const OddWidthCase& c = GetParam();
    pelta::test::ScopedProperty scale("persist.vendor.camera.gainmap.scaleFactor", c.scale);
    gainmap_test::PluginUnderTest loaded;
    ASSERT_TRUE(loaded.library.ok()) << loaded.library.error();

    pelta::test::TestImage sdr(vualgo2::kFormatYuv420, c.width, c.height, c.sdrStride);
    pelta::test::TestImage p010(vualgo2::kFormatP010, c.width, c.height, c.hdrStride);
    for (size_t i = 0; i < sdr.memory().size(); ++i) sdr.memory()[i] = static_cast<uint8_t>(40 + i % 7);
    for (size_t i = 0; i < p010.memory().size(); i += 2) p010.memory()[i + 1] = static_cast<uint8_t>(200 + i % 5);
    pelta::test::TestImage out(vualgo2::kFormatY8, 64, 8);
    std::memset(out.plane(0), 0xAB, out.planeBytes(0));

    vualgo2::ProcessRequestInfo request = gainmap_test::makeRequest(&sdr, &p010, nullptr, nullptr, &out);
    loaded.plugin->processRequest(&request);

    const bool refused = pelta::test::logContains("unreadable input");
    EXPECT_EQ(refused, !c.mapWritten);
    const bool untouched =
        std::all_of(out.plane(0), out.plane(0) + out.planeBytes(0), [](uint8_t v) { return v == 0xAB; });
    EXPECT_EQ(untouched, !c.mapWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GainMapOddWidthTest,
    ::testing::Values(OddWidthCase{"odd_natural_scale3", 3, 6, 3, 6, "3", false},
                      OddWidthCase{"odd_natural_scale1", 5, 4, 5, 10, "1", false},
                      OddWidthCase{"odd_hdr_natural_sdr_roomy_scale3", 9, 6, 10, 18, "3", false},
                      OddWidthCase{"odd_sdr_natural_hdr_roomy_scale3", 9, 6, 9, 20, "3", false},
                      OddWidthCase{"odd_roomy_scale3", 3, 6, 4, 8, "3", true},
                      OddWidthCase{"odd_natural_scale2", 5, 4, 5, 10, "2", true},
                      OddWidthCase{"odd_natural_scale3_short_of_last_column", 7, 6, 7, 14, "3", true},
                      OddWidthCase{"even_natural_scale3", 6, 6, 6, 12, "3", true}),
    [](const ::testing::TestParamInfo<OddWidthCase>& info) { return std::string(info.param.name); });

}  // namespace
