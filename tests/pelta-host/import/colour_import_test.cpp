// `pelta-host import` brings every picture's colours to the capture's: SDR pictures to Display P3
// (the space ultrahdr.jpg's ICC profile names), HDR pictures to Display P3 primaries with their
// transfer kept. The files are written here with what they say about their colours (ICC profiles
// made and saved by Little CMS, PNG chunks, EXIF); the checks read the capture's buffers back and
// compare what a colour-managed viewer shows: Little CMS, in the test, as that viewer for SDR, and
// the published BT.2020 to Display P3 matrix with the BT.2100 transfers for HDR.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "colour_images.h"
#include "host_process.h"
#include "import_images.h"
#include "ultrahdr/gainmapmath.h"

namespace pelta::test {
namespace {

using nlohmann::json;

// --- Little CMS as the viewer --------------------------------------------------------------------

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kP3 = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
const cmsCIExyYTRIPLE kAdobe = {{0.640, 0.330, 1.0}, {0.210, 0.710, 1.0}, {0.150, 0.060, 1.0}};

Profile rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile p(cmsCreateRGBProfile(&kD65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return p;
}

// Display P3 as its definition gives it: P3 primaries, D65, the sRGB curve.
Profile displayP3() {
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return rgbProfile(kP3, cmsBuildParametricToneCurve(nullptr, 4, srgb));
}
Profile srgb() { return Profile(cmsCreate_sRGBProfile()); }
Profile adobeRgb1998() { return rgbProfile(kAdobe, cmsBuildGamma(nullptr, 563.0 / 256.0)); }
// Adobe RGB primaries with a 2.2 curve; `padding` characters of copyright text make it as large
// as a profile with big tables, more than one JPEG segment holds.
Profile adobeLike(size_t padding) {
    Profile p = rgbProfile(kAdobe, cmsBuildGamma(nullptr, 2.2));
    if (padding > 0) {
        cmsMLU* text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(text, "en", "US", std::string(padding, 'c').c_str());
        cmsWriteTag(p.get(), cmsSigCopyrightTag, text);
        cmsMLUfree(text);
    }
    return p;
}

std::string saved(const Profile& profile) {
    cmsUInt32Number bytes = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &bytes)) throw std::runtime_error("cannot size a profile");
    std::string out(bytes, '\0');
    if (!cmsSaveProfileToMem(profile.get(), out.data(), &bytes)) throw std::runtime_error("cannot save a profile");
    return out;
}

// 8-bit RGB values through `from` into `to`, in float, as viewer code values (unrounded).
std::vector<double> through(const std::vector<double>& rgb, const Profile& from, const Profile& to) {
    cmsHTRANSFORM t = cmsCreateTransform(from.get(), TYPE_RGB_DBL, to.get(), TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE);
    if (t == nullptr) throw std::runtime_error("Little CMS cannot make the viewer's transform");
    std::vector<double> in(rgb.size()), out(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) in[i] = rgb[i] / 255.0;
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
    cmsDeleteTransform(t);
    for (double& v : out) v = std::clamp(v, 0.0, 1.0) * 255.0;
    return out;
}

std::vector<double> values(const TestRgb& image) { return std::vector<double>(image.rgb.begin(), image.rgb.end()); }

TestRgb rounded(uint32_t width, uint32_t height, const std::vector<double>& rgb) {
    TestRgb image{width, height, std::vector<uint16_t>(rgb.size())};
    for (size_t i = 0; i < rgb.size(); ++i) image.rgb[i] = static_cast<uint16_t>(std::lround(std::clamp(rgb[i], 0.0, 255.0)));
    return image;
}

// --- The chart -----------------------------------------------------------------------------------

// sRGB code values of a colour checker's 24 patches, the primaries and secondaries at full
// strength, and greys: saturated colours inside sRGB, which every space here can hold.
const std::vector<std::array<int, 3>> kPatches = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
    {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},   {0, 255, 255},   {255, 0, 255},
    {255, 255, 255}, {0, 0, 0},       {128, 64, 32},   {32, 128, 64},   {64, 32, 128},   {250, 128, 114}};
constexpr uint32_t kPatch = 8;  // 8 x 8 pixels: whole JPEG blocks, whole 4:2:0 chroma blocks
constexpr uint32_t kColumns = 6;
constexpr uint32_t kChartSide = kPatch * kColumns;

TestRgb srgbChart() {
    TestRgb image{kChartSide, kChartSide, std::vector<uint16_t>(size_t{kChartSide} * kChartSide * 3)};
    for (uint32_t y = 0; y < kChartSide; ++y)
        for (uint32_t x = 0; x < kChartSide; ++x)
            for (int c = 0; c < 3; ++c) image.at(x, y)[c] = static_cast<uint16_t>(kPatches[(y / kPatch) * kColumns + x / kPatch][c]);
    return image;
}

// The chart encoded in another space, as a camera saving in that space would write it.
TestRgb chartIn(const Profile& space) {
    const TestRgb chart = srgbChart();
    return rounded(chart.width, chart.height, through(values(chart), srgb(), space));
}

// The capture's 8-bit 4:2:0 buffer decoded as the plugin decodes it (full-range BT.601) and
// rounded to R'G'B' codes, as a viewer of the buffer gets them.
TestRgb decodeCaptureSdr(const std::string& bytes, const json& image) {
    const uint32_t width = image["width"], height = image["height"], stride = image["stride"];
    std::vector<double> rgb(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t pair = size_t{stride} * height + size_t{y / 2} * stride + (x & ~1u);
            const double Y = uint8_t(bytes[size_t{y} * stride + x]);
            const double cb = uint8_t(bytes[pair]) - 128.0, cr = uint8_t(bytes[pair + 1]) - 128.0;
            double* p = &rgb[(size_t{y} * width + x) * 3];
            p[0] = Y + 1.402 * cr;
            p[1] = Y - 0.344136 * cb - 0.714136 * cr;
            p[2] = Y + 1.772 * cb;
        }
    return rounded(width, height, rgb);
}

struct Difference {
    double mean = 0, max = 0;
};
Difference difference(const std::vector<double>& a, const std::vector<double>& b) {
    Difference d;
    for (size_t i = 0; i < a.size(); ++i) {
        const double e = std::fabs(a[i] - b[i]);
        d.mean += e;
        d.max = std::max(d.max, e);
    }
    d.mean /= a.size();
    return d;
}

HostRun importFiles(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"import"};
    all.insert(all.end(), args.begin(), args.end());
    return runHost(all, dir.path());
}

// --- SDR -----------------------------------------------------------------------------------------

// Cuts the APP2 segment carrying ICC piece `sequence` out of a JPEG.
std::string withoutIccSegment(const std::string& jpeg, int sequence) {
    const std::string tag = std::string("ICC_PROFILE\0", 12) + char(sequence);
    const size_t at = jpeg.find(tag);
    if (at == std::string::npos || at < 4) throw std::runtime_error("no such ICC segment");
    const size_t start = at - 4;  // FF E2 and the length
    const size_t length = (uint8_t(jpeg[start + 2]) << 8) | uint8_t(jpeg[start + 3]);
    return jpeg.substr(0, start) + jpeg.substr(start + 2 + length);
}

struct SdrCase {
    const char* name;
    // Writes `file` into the folder and gives the profile its pixels are in.
    std::function<Profile(const TempDir&, const std::string& file)> write;
    const char* file;
    const char* says;     // on the picture's progress line
    const char* warning;  // on a warning line, or nullptr for none
};

void PrintTo(const SdrCase& c, std::ostream* os) { *os << c.name; }

class ImportSdrColour : public ::testing::TestWithParam<SdrCase> {};

// The imported buffer shown through Display P3 against the file shown through its own space:
// within 2 code values on average. The same pixels shown through Display P3 unconverted must miss
// by more, or the chart could not tell a conversion from none.
TEST_P(ImportSdrColour, ShownThroughDisplayP3ItMatchesTheFileShownThroughItsOwnSpace) {
    const SdrCase& c = GetParam();
    TempDir dir;
    const Profile own = c.write(dir, c.file);
    const std::string name = c.file;
    const bool jpeg = name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
    // What the file holds, as libjpeg decodes it (for a PNG: the chart it was written from).
    const TestRgb original = jpeg ? readTestJpeg(dir / c.file) : TestRgb{};
    HostRun run = importFiles(dir, {"--plugin", "gainmap", c.file, "--out", "cap"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(std::string(c.file) + ": colour: " + c.says), std::string::npos) << run.err;
    if (c.warning != nullptr) {
        EXPECT_NE(run.err.find(std::string("pelta-host: warning: ") + c.file + ": "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    }

    const json capture = json::parse(readFile(dir / "cap/capture.json"));
    const json image = capture["request"]["inputs"]["2"][0];
    const TestRgb imported = decodeCaptureSdr(readFile(dir / ("cap/" + image["file"].get<std::string>())), image);
    const TestRgb file = jpeg ? original : chartIn(own);
    const std::vector<double> truth = through(values(file), own, srgb());
    const Difference converted = difference(through(values(imported), displayP3(), srgb()), truth);
    const Difference unconverted = difference(through(values(file), displayP3(), srgb()), truth);
    std::printf("%s: shown through Display P3 against the file through its own space: mean %.2f, max %.2f code "
                "values (unconverted: mean %.2f)\n",
                c.name, converted.mean, converted.max, unconverted.mean);
    EXPECT_LE(converted.mean, 2.0);
    EXPECT_GT(unconverted.mean, 4.0);
}

Profile copy(const Profile& p) {
    const std::string bytes = saved(p);
    return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ImportSdrColour,
    ::testing::Values(
        SdrCase{"JpegWithSrgbProfile",
                [](const TempDir& d, const std::string& f) {
                    const Profile p = srgb();
                    writeColourJpeg(d / f, chartIn(p), 100, {saved(p), {}, {}});
                    return copy(p);
                },
                "photo.jpg", "embedded ICC profile \"sRGB", nullptr},
        SdrCase{"JpegWithAProfileInThreeSegments",
                [](const TempDir& d, const std::string& f) {
                    const Profile p = adobeLike(70000);  // 140 kB of text (UTF-16): three APP2 segments
                    writeColourJpeg(d / f, chartIn(p), 100, {saved(p), {}, {}});
                    return copy(p);
                },
                "photo.jpg", "embedded ICC profile", nullptr},
        SdrCase{"JpegWithExifAdobeRgb",
                [](const TempDir& d, const std::string& f) {
                    const Profile p = adobeRgb1998();
                    writeColourJpeg(d / f, chartIn(p), 100, {{}, 0xFFFF, "R03"});
                    return copy(p);
                },
                "photo.jpg", "Adobe RGB (EXIF", nullptr},
        SdrCase{"JpegWithExifSrgb",
                [](const TempDir& d, const std::string& f) {
                    writeColourJpeg(d / f, chartIn(srgb()), 100, {{}, 1, {}});
                    return srgb();
                },
                "photo.jpg", "sRGB (EXIF ColorSpace 1)", nullptr},
        SdrCase{"JpegWithAProfileLittleCmsRefuses",
                [](const TempDir& d, const std::string& f) {
                    writeColourJpeg(d / f, chartIn(srgb()), 100, {std::string(300, 'x'), {}, {}});
                    return srgb();
                },
                "photo.jpg", "sRGB (assumed)", "Little CMS refuses its ICC profile"},
        SdrCase{"JpegWithAProfileSegmentMissing",
                [](const TempDir& d, const std::string& f) {
                    const Profile p = adobeLike(40000);
                    writeColourJpeg(d / f, chartIn(srgb()), 100, {saved(p), {}, {}});
                    writeFile(d / f, withoutIccSegment(readFile(d / f), 2));
                    return srgb();
                },
                "photo.jpg", "sRGB (assumed)", "segment 2 of 2 is missing"},
        SdrCase{"PngWithIccp",
                [](const TempDir& d, const std::string& f) {
                    const Profile p = adobeLike(0);
                    PngColour colour;
                    colour.iccProfile = saved(p);
                    writeColourPng(d / f, chartIn(p), 8, colour);
                    return copy(p);
                },
                "photo.png", "embedded ICC profile", nullptr},
        SdrCase{"PngWithChrmAndGama",
                [](const TempDir& d, const std::string& f) {
                    const Profile p = adobeLike(0);
                    PngColour colour;
                    colour.chromaticities = std::array<double, 8>{0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
                    colour.gamma = 1.0 / 2.2;
                    writeColourPng(d / f, chartIn(p), 8, colour);
                    return copy(p);
                },
                "photo.png", "PNG cHRM (white 0.3127 0.3290, red 0.640 0.330, green 0.210 0.710", nullptr},
        SdrCase{"PngWithSrgbChunk",
                [](const TempDir& d, const std::string& f) {
                    PngColour colour;
                    colour.srgb = true;
                    writeColourPng(d / f, chartIn(srgb()), 8, colour);
                    return srgb();
                },
                "photo.png", "sRGB (PNG sRGB chunk)", nullptr},
        SdrCase{"PngThatSaysNothing",
                [](const TempDir& d, const std::string& f) {
                    writeTestPng(d / f, chartIn(srgb()), 8);
                    return srgb();
                },
                "photo.png", "sRGB (the file names no colour space)", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });


// --- HDR -----------------------------------------------------------------------------------------

// BT.2100's transfers from their published definitions: PQ display light relative to 10000 nits,
// HLG scene light in 0..1.
constexpr double kM1 = 2610.0 / 16384.0, kM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kC1 = 3424.0 / 4096.0, kC2 = 2413.0 / 4096.0 * 32.0, kC3 = 2392.0 / 4096.0 * 32.0;
double pqEncode(double y) {
    const double p = std::pow(y, kM1);
    return std::pow((kC1 + kC2 * p) / (1.0 + kC3 * p), kM2);
}
double pqDecode(double e) {
    const double p = std::pow(e, 1.0 / kM2);
    return std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1.0 / kM1);
}
constexpr double kHlgA = 0.17883277, kHlgB = 0.28466892, kHlgC = 0.55991073;
double hlgEncode(double l) { return l <= 1.0 / 12.0 ? std::sqrt(3.0 * l) : kHlgA * std::log(12.0 * l - kHlgB) + kHlgC; }
double hlgDecode(double e) { return e <= 0.5 ? e * e / 3.0 : (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12.0; }

// Display P3 (D65) to BT.2020 as published (SMPTE RP 177 derivation, as in ITU-R BT.2407); the
// conversion the other way is its inverse.
using Matrix = std::array<std::array<double, 3>, 3>;
const Matrix kP3ToBt2020 = {{{0.753833, 0.198597, 0.047570}, {0.045744, 0.941777, 0.012479}, {-0.001210, 0.017602, 0.983609}}};

Matrix inverse(const Matrix& m) {
    Matrix r{};
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// Colours in BT.2020 linear light (PQ: of 10000 nits; HLG: scene light): greys, colours inside
// Display P3, and BT.2020 colours beyond it (pure green and a deep red-purple), which the
// conversion clips.
const std::vector<std::array<double, 3>> kHdrPatches = {
    {0.01, 0.01, 0.01},    {0.1, 0.1, 0.1},       {0.03, 0.01, 0.01},  {0.01, 0.03, 0.012},
    {0.008, 0.01, 0.04},   {0.05, 0.04, 0.02},    {0.0, 0.02, 0.0},    {0.03, 0.0, 0.02},
    {0.002, 0.001, 0.003}, {0.2, 0.15, 0.12}};
constexpr uint32_t kHdrPatch = 2;

struct HdrCase {
    const char* name;
    bool pq;
    bool avif;      // a 10-bit AVIF (nclx) instead of a 16-bit PNG (cICP)
    bool withCicp;  // a PNG without cICP (and --transfer): BT.2020, the primaries HDR is made in
};

void PrintTo(const HdrCase& c, std::ostream* os) { *os << c.name; }

class ImportHdrColour : public ::testing::TestWithParam<HdrCase> {};

// The P010 written holds the Display P3 rendition of each patch in the same transfer: the
// BT.2020 values decoded to linear light, through the published matrix, negatives clipped,
// encoded again; within 2 codes of 1023 (the 4:2:0 coding rounds Y, Cb and Cr each once).
TEST_P(ImportHdrColour, P010HoldsTheDisplayP3RenditionInTheSameTransfer) {
    const HdrCase& c = GetParam();
    TempDir dir;
    const uint32_t width = kHdrPatch * static_cast<uint32_t>(kHdrPatches.size()), height = kHdrPatch;
    const double maxCode = c.avif ? 1023.0 : 65535.0;
    TestRgb picture{width, height, std::vector<uint16_t>(size_t{width} * height * 3)};
    const auto encode = [&](double l) { return c.pq ? pqEncode(l) : hlgEncode(l); };
    const auto decode = [&](double e) { return c.pq ? pqDecode(e) : hlgDecode(e); };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                picture.at(x, y)[k] = static_cast<uint16_t>(std::lround(encode(kHdrPatches[x / kHdrPatch][k]) * maxCode));
    const uint8_t transfer = c.pq ? 16 : 18;
    const std::string file = c.avif ? "hdr.avif" : "hdr.png";
    if (c.avif) writeTestAvif(dir / file, picture, 10, 9, transfer);
    else if (c.withCicp) writeTestPng(dir / file, picture, 16, Cicp{9, transfer, 0, 1});
    else writeTestPng(dir / file, picture, 16);

    std::vector<std::string> args = {"--plugin", "gainmap", file, "--out", "cap"};
    if (!c.withCicp) args.insert(args.end(), {"--transfer", c.pq ? "pq" : "hlg"});
    HostRun run = importFiles(dir, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(file + ": colour: BT.2020 primaries (" + (c.withCicp ? "colour primaries 9" : "assumed")),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("converted to Display P3"), std::string::npos) << run.err;
    // Two patches lie outside Display P3.
    EXPECT_NE(run.err.find(std::to_string(2 * kHdrPatch * kHdrPatch) + " pixel(s)"), std::string::npos) << run.err;

    const json capture = json::parse(readFile(dir / "cap/capture.json"));
    const json image = capture["request"]["inputs"]["2"][0];
    const std::string bytes = readFile(dir / ("cap/" + image["file"].get<std::string>()));
    const uint32_t pitch = image["stride"].get<uint32_t>() / 2;
    const auto word = [&](size_t i) { return (uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8)) >> 6; };
    const Matrix toP3 = inverse(kP3ToBt2020);
    double worst = 0, unconvertedWorst = 0;
    for (size_t p = 0; p < kHdrPatches.size(); ++p) {
        const uint32_t x = static_cast<uint32_t>(p * kHdrPatch);
        // The P010's R'G'B' (BT.601 coefficients, narrow range), in 10-bit codes.
        const double Y = (word(x) - 64.0) / 876.0;
        const size_t pair = size_t{pitch} * height + x;
        const double cb = (word(pair) - 512.0) / 896.0, cr = (word(pair + 1) - 512.0) / 896.0;
        const double r = Y + 1.402 * cr, b = Y + 1.772 * cb;
        const double g = (Y - 0.299 * r - 0.114 * b) / 0.587;
        const double got[3] = {r * 1023.0, g * 1023.0, b * 1023.0};
        double linear[3];
        for (int k = 0; k < 3; ++k) linear[k] = decode(picture.at(x, 0)[k] / maxCode);
        for (int k = 0; k < 3; ++k) {
            const double v = toP3[k][0] * linear[0] + toP3[k][1] * linear[1] + toP3[k][2] * linear[2];
            const double want = encode(std::clamp(v, 0.0, 1.0)) * 1023.0;
            EXPECT_NEAR(got[k], want, 2.0) << "patch " << p << " component " << k;
            worst = std::max(worst, std::fabs(got[k] - want));
            unconvertedWorst = std::max(unconvertedWorst, std::fabs(picture.at(x, 0)[k] / maxCode * 1023.0 - want));
        }
    }
    std::printf("%s: P010 against the published conversion: worst %.2f of 1023 codes (unconverted: %.1f)\n", c.name,
                worst, unconvertedWorst);
    EXPECT_GT(unconvertedWorst, 20.0);
}

INSTANTIATE_TEST_SUITE_P(Transfers, ImportHdrColour,
                         ::testing::Values(HdrCase{"PqPng", true, false, true}, HdrCase{"HlgPng", false, false, true},
                                           HdrCase{"PqAvif", true, true, true},
                                           HdrCase{"PqPngWithoutCicp", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Narrow-range 10-bit Y'CbCr codes of one R'G'B' value (each in [0, 1]) with luma coefficients
// Kr and Kb (Cb = (B - Y) / (2 (1 - Kb)), Cr = (R - Y) / (2 (1 - Kr))).
std::array<uint16_t, 3> narrowCodes(const std::array<double, 3>& rgb, double kr, double kb) {
    const double y = kr * rgb[0] + (1 - kr - kb) * rgb[1] + kb * rgb[2];
    const auto code = [](double v) { return static_cast<uint16_t>(std::lround(v)); };
    return {code(64 + 876 * y), code(512 + 896 * (rgb[2] - y) / (2 * (1 - kb))),
            code(512 + 896 * (rgb[0] - y) / (2 * (1 - kr)))};
}

// R'G'B' in 10-bit codes of one pixel of a P010 buffer, decoded as the gain-map plugin decodes
// its HDR input: limited range, Display P3 read with p3YuvToRgb.
std::array<double, 3> asThePluginReads(const std::vector<uint16_t>& words, uint32_t pitch, uint32_t height,
                                       uint32_t width, uint32_t x, uint32_t y) {
    ultrahdr::jpegr_uncompressed_struct image{};
    image.data = const_cast<uint16_t*>(words.data());
    image.chroma_data = const_cast<uint16_t*>(words.data() + size_t{pitch} * height);
    image.width = width;
    image.height = height;
    image.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
    image.luma_stride = pitch;
    image.chroma_stride = pitch;
    image.colorRange = ultrahdr::ULTRAHDR_COLORRANGE_LIMITED;
    const ultrahdr::Color c = ultrahdr::p3YuvToRgb(ultrahdr::getP010Pixel(&image, x, y));
    return {c.r * 1023.0, c.g * 1023.0, c.b * 1023.0};
}

// A Display P3 picture of saturated colours (kept as it is by the import): the plugin, decoding
// the P010 its own way, gets back the colours the picture holds. Coded with BT.2020 coefficients
// instead, the same colours reach it tens of codes off, which is what this guards against.
TEST(ImportHdrColour, SaturatedColoursReachThePluginAsThePictureHoldsThem) {
    // R'G'B' (PQ) of the patches: P3 red, green, blue, a magenta and a cyan near the gamut edge.
    const std::vector<std::array<double, 3>> patches = {
        {0.80, 0.08, 0.05}, {0.10, 0.75, 0.12}, {0.06, 0.10, 0.70}, {0.70, 0.15, 0.65}, {0.12, 0.62, 0.66}};
    constexpr uint32_t kSide = 2;  // one chroma pair per patch
    const uint32_t width = kSide * static_cast<uint32_t>(patches.size()), height = kSide;
    TestRgb picture{width, height, std::vector<uint16_t>(size_t{width} * height * 3)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                picture.at(x, y)[k] = static_cast<uint16_t>(std::lround(patches[x / kSide][k] * 65535.0));
    TempDir dir;
    writeTestPng(dir / "p3.png", picture, 16, Cicp{12, 16, 0, 1});
    HostRun run = importFiles(dir, {"--plugin", "gainmap", "p3.png", "--out", "cap"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("p3.png: colour: Display P3"), std::string::npos) << run.err;

    const json image = json::parse(readFile(dir / "cap/capture.json"))["request"]["inputs"]["2"][0];
    const std::string bytes = readFile(dir / ("cap/" + image["file"].get<std::string>()));
    const uint32_t pitch = image["stride"].get<uint32_t>() / 2;
    ASSERT_GE(bytes.size(), size_t{pitch} * (height + height / 2) * 2);
    std::vector<uint16_t> imported(bytes.size() / 2);
    std::memcpy(imported.data(), bytes.data(), imported.size() * 2);  // little-endian words, as on the device

    // The same patches coded with BT.2020 coefficients (Kr 0.2627, Kb 0.0593), in a buffer of the
    // imported one's layout.
    std::vector<uint16_t> bt2020(imported.size(), 0);
    for (uint32_t x = 0; x < width; ++x) {
        const std::array<uint16_t, 3> c = narrowCodes(patches[x / kSide], 0.2627, 0.0593);
        for (uint32_t y = 0; y < height; ++y) bt2020[size_t{y} * pitch + x] = static_cast<uint16_t>(c[0] << 6);
        if (x % 2 == 0) {
            bt2020[size_t{pitch} * height + x] = static_cast<uint16_t>(c[1] << 6);
            bt2020[size_t{pitch} * height + x + 1] = static_cast<uint16_t>(c[2] << 6);
        }
    }

    for (size_t p = 0; p < patches.size(); ++p) {
        double worstImported = 0, worstBt2020 = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = static_cast<uint32_t>(p * kSide); x < (p + 1) * kSide; ++x) {
                const std::array<double, 3> got = asThePluginReads(imported, pitch, height, width, x, y);
                const std::array<double, 3> old = asThePluginReads(bt2020, pitch, height, width, x, y);
                for (int k = 0; k < 3; ++k) {
                    const double want = patches[p][k] * 1023.0;
                    // Y, Cb and Cr are each rounded once: under 2 codes in any component.
                    EXPECT_NEAR(got[k], want, 2.0) << "patch " << p << " pixel (" << x << ", " << y << ") component " << k;
                    worstImported = std::max(worstImported, std::fabs(got[k] - want));
                    worstBt2020 = std::max(worstBt2020, std::fabs(old[k] - want));
                }
            }
        std::printf("patch %zu: as the plugin reads it, worst %.2f of 1023 codes (BT.2020-coded: %.1f)\n", p,
                    worstImported, worstBt2020);
        EXPECT_GT(worstBt2020, 10.0) << "patch " << p << ": not saturated enough to show the coding";
    }
}

// --- What is not an HDR picture ----------------------------------------------------------------

struct NotHdrCase {
    const char* name;
    std::vector<std::string> args;  // after "import --plugin gainmap"
    const char* file;               // the file the line names
    const char* says;
};

void PrintTo(const NotHdrCase& c, std::ostream* os) { *os << c.name; }

class ImportNotHdr : public ::testing::TestWithParam<NotHdrCase> {};

// An 8-bit PNG offered as the HDR rendition: one line naming it and saying what an HDR picture
// is, exit 2, no capture.
TEST_P(ImportNotHdr, OneLineSaysWhatAnHdrPictureIs) {
    TempDir dir;
    const TestRgb picture = srgbChart();
    writeTestPng(dir / "sdr.png", picture, 8);
    writeTestPng(dir / "hdr8.png", picture, 8);
    writeTestPng(dir / "pq8.png", picture, 8, Cicp{9, 16, 0, 1});
    std::vector<std::string> args = {"-q", "import", "--plugin", "gainmap"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.insert(args.end(), {"--out", "cap"});
    const HostRun run = runHost(args, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(std::string("pelta-host: ") + GetParam().file + ":"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("an HDR picture is a 16-bit PNG whose cICP chunk names PQ or HLG (or --transfer pq|hlg when "
                           "the file does not say) or a 10- or 12-bit AVIF"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "cap"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportNotHdr,
    ::testing::Values(NotHdrCase{"CicpNamesPq", {"sdr.png", "pq8.png"}, "pq8.png", "an 8-bit PNG whose cICP names the PQ"},
                      NotHdrCase{"TransferGiven", {"sdr.png", "hdr8.png", "--transfer", "hlg"}, "hdr8.png", "an 8-bit PNG (SDR)"},
                      NotHdrCase{"NothingSaid", {"sdr.png", "hdr8.png"}, "hdr8.png", "all SDR (8-bit)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelta::test
