// A user's own photo turned into an Ultra HDR JPEG, the way the README shows it: an SDR picture
// and an HDR picture of one scene (written here with libjpeg, libpng and libavif), `pelta-host
// import`, `pelta-host run`, and the run's ultrahdr.jpg. The scene is known in linear light, so
// the HDR a viewer rebuilds from the file is measured against that truth, not against anything
// pelta-host or the plugin computed; exiftool, an independent reader, must see a gain-map image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HdrCheck.h"
#include "host_process.h"
#include "import_images.h"

namespace pelta::test {
namespace {

using nlohmann::json;

constexpr double kSdrWhiteNits = 203.0;

// The HDR transfers written from their published definitions, independent of the code under
// test. Both take display light relative to the transfer's own peak.
double hlgOetf(double e) {
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return e <= 1.0 / 12.0 ? std::sqrt(3.0 * e) : a * std::log(12.0 * e - b) + c;
}

double pqInverseEotf(double y) {
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double p = std::pow(y, m1);
    return std::pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
}

double srgbOetf(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }

// The scene in linear light with SDR white at 1.0: neutral, so that it is the same in every gamut
// the files and the plugin go through, from deep shadow (0.03) to 4.5 times SDR white along a
// diagonal log ramp, with a bright square in the top-left quarter so that a map turned, flipped or
// shifted cannot rebuild it.
std::vector<double> sceneLight(uint32_t width, uint32_t height) {
    std::vector<double> light(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double u = (x + 0.5 * y) / (width + 0.5 * height);
            double l = 0.03 * std::pow(150.0, u);
            if (x >= width / 8 && x < width / 4 && y >= height / 8 && y < height / 4) l = 4.0;
            light[size_t{y} * width + x] = l;
        }
    return light;
}

TestRgb greyPicture(uint32_t width, uint32_t height, const std::vector<double>& values, double maxCode) {
    TestRgb image{width, height, std::vector<uint16_t>(size_t{width} * height * 3)};
    for (size_t i = 0; i < values.size(); ++i) {
        const auto code = static_cast<uint16_t>(std::lround(std::clamp(values[i], 0.0, 1.0) * maxCode));
        image.rgb[3 * i] = image.rgb[3 * i + 1] = image.rgb[3 * i + 2] = code;
    }
    return image;
}

// The SDR rendition a camera would make: the scene clipped at SDR white, sRGB-encoded, 8 bits.
TestRgb sdrRendition(uint32_t width, uint32_t height, const std::vector<double>& light) {
    std::vector<double> signal(light.size());
    std::transform(light.begin(), light.end(), signal.begin(), [](double l) { return srgbOetf(std::min(l, 1.0)); });
    return greyPicture(width, height, signal, 255.0);
}

enum class Transfer { Hlg, Pq };

// The HDR rendition: the scene in display light (SDR white at 203 nits) through the transfer,
// scaled to its peak (1000 nits for HLG, 10000 for PQ).
TestRgb hdrRendition(uint32_t width, uint32_t height, const std::vector<double>& light, Transfer transfer,
                     double maxCode) {
    std::vector<double> signal(light.size());
    std::transform(light.begin(), light.end(), signal.begin(), [&](double l) {
        const double nits = l * kSdrWhiteNits;
        return transfer == Transfer::Hlg ? hlgOetf(nits / 1000.0) : pqInverseEotf(nits / 10000.0);
    });
    return greyPicture(width, height, signal, maxCode);
}

bool hasExtension(const std::string& name, const std::string& extension) {
    return name.size() >= extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

struct PhotoCase {
    const char* name;
    uint32_t width, height;
    const char* sdrFile;   // .jpg or .png
    const char* hdrFile;   // .png (16-bit, cICP) or .avif (10-bit)
    Transfer transfer;
};

void PrintTo(const PhotoCase& c, std::ostream* os) { *os << c.name; }

class PhotoToUltraHdr : public ::testing::TestWithParam<PhotoCase> {};

// The tolerance: the rebuilt HDR within 30 dB PSNR of the scene, the peak being the scene's
// brightest value. What separates them is what the file can carry: an 8-bit SDR and an 8-bit map
// at a quarter of the area over the whole boost range, both JPEG-coded, and the plugin's
// low-light protection; a map misplaced or flipped falls far below.
constexpr double kMinPsnrDb = 30.0;

TEST_P(PhotoToUltraHdr, ImportThenRunGivesAGainMapImageThatRebuildsTheScene) {
    const PhotoCase& c = GetParam();
    TempDir dir;
    const std::vector<double> light = sceneLight(c.width, c.height);
    const std::string sdrName = c.sdrFile, hdrName = c.hdrFile;
    if (hasExtension(sdrName, ".jpg"))
        writeTestJpeg(dir / sdrName, sdrRendition(c.width, c.height, light), 98);
    else
        writeTestPng(dir / sdrName, sdrRendition(c.width, c.height, light), 8);
    // BT.2020 primaries as HDR files carry them; the scene is grey, so no gamut changes it.
    const uint8_t transferCode = c.transfer == Transfer::Hlg ? 18 : 16;
    if (hasExtension(hdrName, ".avif"))
        writeTestAvif(dir / hdrName, hdrRendition(c.width, c.height, light, c.transfer, 1023.0), 10, 9, transferCode);
    else
        writeTestPng(dir / hdrName, hdrRendition(c.width, c.height, light, c.transfer, 65535.0), 16,
                     Cicp{9, transferCode, 0, 1});

    // The README's two lines.
    const HostRun imported = runHost({"-q", "import", "--plugin", "gainmap", sdrName, hdrName, "--out", "cap"}, dir.path());
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const HostRun run = runHost({"-q", "run", "cap/capture.json", "--out", "res"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = readFile(dir / "res/ultrahdr.jpg");
    ASSERT_FALSE(bytes.empty()) << "no res/ultrahdr.jpg; run printed: " << run.out << run.err;
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());

    // What a viewer with the full HDR capacity shows, against the scene itself.
    const LinearImage rebuilt = rebuildHdr(file);
    ASSERT_EQ(rebuilt.width, c.width);
    ASSERT_EQ(rebuilt.height, c.height);
    LinearImage truth{c.width, c.height, std::vector<float>(light.size() * 3)};
    for (size_t i = 0; i < light.size(); ++i)
        truth.rgb[3 * i] = truth.rgb[3 * i + 1] = truth.rgb[3 * i + 2] = static_cast<float>(light[i]);
    const double peak = *std::max_element(light.begin(), light.end());
    const double psnr = linearPsnr(rebuilt, truth, peak);
    std::printf("%s: rebuilt HDR vs the scene, linear light: PSNR %.2f dB (peak %.2f x SDR white)\n", c.name, psnr,
                peak);
    EXPECT_GE(psnr, kMinPsnrDb);

    // exiftool sees a gain-map image: hdrgm values in the map, two images in the MP index.
    const std::string tool = findExiftool(PELTA_EXIFTOOL);
    ASSERT_FALSE(tool.empty()) << "exiftool not found: install Debian's libimage-exiftool-perl (scripts/setup.sh does)";
    const HostRun read = runProgram({tool, "-j", "-n", "-ee", "-G3:1", dir / "res/ultrahdr.jpg"}, dir.path());
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const json tags = json::parse(read.out).at(0);
    EXPECT_EQ(tags.value("MPF0:NumberOfImages", 0), 2) << read.out;
    EXPECT_EQ(tags.value("Doc2:XMP-hdrgm:Version", 0.0), 1.0) << read.out;
    EXPECT_EQ(tags.value("Doc2:XMP-hdrgm:BaseRenditionIsHDR", true), false) << read.out;
    // The boost the map spans covers the scene's brightest part over SDR white.
    ASSERT_TRUE(tags.contains("Doc2:XMP-hdrgm:GainMapMax")) << read.out;
    EXPECT_GE(tags["Doc2:XMP-hdrgm:GainMapMax"].get<double>(), std::log2(4.0));
    // The map one pixel per 2 x 2 block at the default scale, a last odd column or row left out.
    EXPECT_EQ(tags.value("Doc2:File:ImageWidth", 0u), c.width / 2) << read.out;
    EXPECT_EQ(tags.value("Doc2:File:ImageHeight", 0u), c.height / 2) << read.out;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PhotoToUltraHdr,
    ::testing::Values(PhotoCase{"JpegAndHlgPng", 160, 120, "photo.jpg", "photo-hdr.png", Transfer::Hlg},
                      PhotoCase{"PngAndPqAvif", 160, 120, "photo.png", "photo-hdr.avif", Transfer::Pq},
                      PhotoCase{"OddSizeJpegAndHlgAvif", 161, 121, "photo.jpg", "photo-hdr.avif", Transfer::Hlg}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelta::test
