// The fidelity figure of ultrahdr.jpg: the demo's gain-map results as `pelta-host demo` writes
// them (the figure in result.json, summary.json and on the line, checked against the test's own
// rebuild from HdrCheck and a PQ curve written here from SMPTE ST 2084), a file spoiled on purpose
// (the figure must fall), and the pieces against scenes whose light is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HdrCheck.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "host_fixtures.h"
#include "host_process.h"
#include "ultrahdr/FidelityFigure.h"
#include "ultrahdr/GainMapResultFolder.h"
#include "ultrahdr/HdrInputFolder.h"
#include "ultrahdr/HdrRebuild.h"
#include "ultrahdr/UltraHdrEncoder.h"

namespace pelta::test {
namespace {

namespace uhdr = host::uhdr;

// ST 2084 inverse EOTF, absolute nits in.
double pq(double nits) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 32, c1 = 3424.0 / 4096, c2 = 2413.0 / 128, c3 = 2392.0 / 128;
    const double p = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), m1);
    return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

// IEC 61966-2-1.
double srgbToLinear(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

// BT.2100 HLG OETF, scene light 0..1 to signal.
double hlgSignal(double light) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return light <= 1.0 / 12 ? std::sqrt(3 * light) : a * std::log(12 * light - b) + c;
}

double pqSignal(double relative) { return pq(relative * 10000.0); }

double psnrDb(double sumOfSquares, double count, double peak) {
    return 10 * std::log10(peak * peak * count / sumOfSquares);
}

// ---- the demo's results -------------------------------------------------------------------

class DemoFidelity : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new TempDir;
        sRun = new HostRun(runHost({"demo", "--plugin", "gainmap", "--out", *sDir / "demo"}, sDir->path()));
    }
    static void TearDownTestSuite() {
        delete sRun;
        delete sDir;
    }
    void SetUp() override {
        if (!fs::exists(*sDir / "demo/gainmap-ratio/result.json")) GTEST_SKIP() << "the gain-map plugin is not built";
        ASSERT_EQ(sRun->exitCode, 0) << sRun->out << sRun->err;
    }
    static std::string dir(const std::string& sample) { return *sDir / ("demo/" + sample); }
    static json resultOf(const std::string& sample) { return json::parse(readFile(dir(sample) + "/result.json")); }
    static json decisionOf(const std::string& sample) {
        const json summary = json::parse(readFile(*sDir / "demo/summary.json"));
        for (const json& e : summary["captures"])
            if (e["name"] == sample) return e;
        return nullptr;
    }
    static TempDir* sDir;
    static HostRun* sRun;
};
TempDir* DemoFidelity::sDir = nullptr;
HostRun* DemoFidelity::sRun = nullptr;

// The demo's P010 input as the buffer file holds it (packed rows).
host::CaptureImage demoP010(const std::string& resultDir) {
    const json input = json::parse(readFile(resultDir + "/result.json"))["inputs"]["1"][0];
    host::CaptureImage p010 = host::makeImage(vualgo2::kFormatP010, input["width"], input["height"]);
    const std::string bytes = readFile(resultDir + "/" + input["file"].get<std::string>());
    EXPECT_EQ(bytes.size(), p010.memory.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), p010.memory.size()), p010.memory.begin());
    return p010;
}

TEST_F(DemoFidelity, RatioResultStatesAFigureTheTestRebuildAgreesWith) {
    const std::string ratio = dir("gainmap-ratio");
    const json block = resultOf("gainmap-ratio")["ultrahdr"];
    const std::string file = readFile(ratio + "/ultrahdr.jpg");
    ASSERT_TRUE(block.is_object()) << resultOf("gainmap-ratio").dump();
    EXPECT_EQ(block["bytes"], file.size());
    const json& fidelity = block["fidelity"];
    ASSERT_TRUE(fidelity["psnr_pq_db"].is_number() && fidelity["psnr_linear_db"].is_number()) << block.dump();
    const double pqDb = fidelity["psnr_pq_db"], linearDb = fidelity["psnr_linear_db"];
    EXPECT_GT(pqDb, 30.0);
    EXPECT_GT(linearDb, 30.0);
    EXPECT_LT(linearDb, 80.0);  // an 8-bit map of one gain for three channels is never that close
    EXPECT_NEAR(fidelity["linear_peak"].get<double>(), 1000.0 / 203, 1e-5);

    // The test's own rebuild (HdrCheck) and PQ curve: the same figure within rounding.
    const LinearImage rebuilt = rebuildHdr(std::vector<uint8_t>(file.begin(), file.end()));
    const LinearImage reference = hlgP010Reference(demoP010(ratio), 1000.0f);
    EXPECT_NEAR(linearPsnr(rebuilt, reference, 1000.0 / 203), linearDb, 0.02);
    double pqSum = 0;
    for (size_t i = 0; i < rebuilt.rgb.size(); ++i) {
        const double d = pq(rebuilt.rgb[i] * 203.0) - pq(reference.rgb[i] * 203.0);
        pqSum += d * d;
    }
    EXPECT_NEAR(psnrDb(pqSum, double(rebuilt.rgb.size()), 1.0), pqDb, 0.02);

    // summary.json says the same, and so does the line.
    const json entry = decisionOf("gainmap-ratio");
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry["decision"]["fidelity"]["psnr_pq_db"], fidelity["psnr_pq_db"]);
    EXPECT_EQ(entry["decision"]["fidelity"]["psnr_linear_db"], fidelity["psnr_linear_db"]);
    char tail[64];
    std::snprintf(tail, sizeof tail, ", jpg %.1f KB, PQ %.1f dB", file.size() / 1024.0, pqDb);
    const std::string line = entry["line"];
    ASSERT_GE(line.size(), std::strlen(tail));
    EXPECT_EQ(line.substr(line.size() - std::strlen(tail)), tail);
    EXPECT_NE(sRun->out.find(line), std::string::npos) << sRun->out;
}

// A map spoiled on purpose gives a lower figure: encoded at quality 10, or all zeros (the SDR
// picture shown as it is on an HDR screen).
TEST_F(DemoFidelity, SpoiledMapLowersTheFigure) {
    const std::string ratio = dir("gainmap-ratio");
    std::string reason;
    const auto good = uhdr::resultFidelity(ratio, ratio + "/ultrahdr.jpg", &reason);
    ASSERT_TRUE(good) << reason;

    const HostRun low = runHost({"ultrahdr", ratio, "--out", *sDir / "q10.jpg", "--jpeg-quality", "10"}, sDir->path());
    ASSERT_EQ(low.exitCode, 0) << low.err;

    const auto result = uhdr::readGainMapResult(ratio, &reason);
    ASSERT_TRUE(result) << reason;
    const host::CaptureImage& sdr = result->sdr;
    uhdr::Yuv420View view{sdr.memory.data(), sdr.geometry.stride,
                          sdr.memory.data() + size_t{sdr.geometry.stride} * sdr.geometry.scanline,
                          sdr.geometry.stride, false, sdr.geometry.width, sdr.geometry.height};
    const std::vector<uint8_t> zeros(result->map.size(), 0);
    const std::vector<uint8_t> flat = uhdr::encodeUltraHdr(
        view, result->gamut, {zeros.data(), result->area.width, result->area.width, result->area.height},
        result->values, 95);
    writeFile(*sDir / "zeros.jpg", std::string(flat.begin(), flat.end()));

    struct Spoiled {
        const char* file;
        double minDropDb;  // both figures at least this much lower
    };
    for (const Spoiled& s : {Spoiled{"q10.jpg", 1.0}, Spoiled{"zeros.jpg", 6.0}}) {
        const auto spoiled = uhdr::resultFidelity(ratio, *sDir / s.file, &reason);
        ASSERT_TRUE(spoiled) << s.file << ": " << reason;
        EXPECT_LT(spoiled->psnrPqDb, good->psnrPqDb - s.minDropDb) << s.file;
        EXPECT_LT(spoiled->psnrLinearDb, good->psnrLinearDb - s.minDropDb) << s.file;
    }
}

// The figure works on rows as they come (the primary decoded a few bands at a time, the P010
// input read row by row): it must be the very figure the whole pictures give, to the last bit.
TEST_F(DemoFidelity, RowsAsTheyComeGiveTheFigureOfTheWholePictures) {
    const std::string ratio = dir("gainmap-ratio");
    std::string reason;
    const auto streamed = uhdr::resultFidelity(ratio, ratio + "/ultrahdr.jpg", &reason);
    ASSERT_TRUE(streamed) << reason;

    const auto input = uhdr::readHdrInput(ratio, &reason);
    ASSERT_TRUE(input) << reason;
    const std::string file = readFile(ratio + "/ultrahdr.jpg");
    const uhdr::HdrRebuilder rebuilt(std::vector<uint8_t>(file.begin(), file.end()));
    const uhdr::P010LinearReader reference(input->p010, input->signal);
    const uhdr::Fidelity whole = uhdr::measureFidelity(
        rebuilt.width(), rebuilt.height(), [&](uint32_t y, float* out) { reference.row(y, out); },
        [&](uint32_t y, float* out) { rebuilt.row(y, out); }, input->signal.whiteNits / uhdr::kSdrWhiteNits);
    EXPECT_EQ(streamed->psnrPqDb, whole.psnrPqDb);
    EXPECT_EQ(streamed->psnrLinearDb, whole.psnrLinearDb);
    EXPECT_EQ(streamed->linearPeak, whole.linearPeak);
}

// The RAW path's map comes from sensor data: there is no HDR rendition to hold the file against.
TEST_F(DemoFidelity, RawAndLinearPathsHaveNoFigure) {
    for (const char* sample : {"gainmap-raw", "gainmap-linear-p010"}) {
        const json block = resultOf(sample)["ultrahdr"];
        ASSERT_TRUE(block.is_object()) << sample;
        EXPECT_TRUE(block["fidelity"].is_null()) << sample;
        EXPECT_FALSE(block["fidelity_reason"].get<std::string>().empty()) << sample;
        const json entry = decisionOf(sample);
        ASSERT_TRUE(entry.is_object()) << sample;
        EXPECT_TRUE(entry["decision"].contains("fidelity")) << sample;
        EXPECT_TRUE(entry["decision"]["fidelity"].is_null()) << sample;
        EXPECT_EQ(entry["line"].get<std::string>().find(" dB"), std::string::npos) << sample;
    }
}

// ---- known scenes -------------------------------------------------------------------------

// The figure of images whose difference is known: a uniform error e in linear light gives
// 20 log10(peak / e), and in PQ the difference of the two levels' PQ signals.
TEST(FidelityFigure, UniformErrorGivesTheExpectedPsnr) {
    struct Case {
        double level, error, peak;
    };
    for (const Case c : {Case{1.0, 0.01, 1000.0 / 203}, Case{0.02, 0.001, 1000.0 / 203}, Case{30.0, 1.0, 10000.0 / 203}}) {
        const uhdr::Fidelity f = uhdr::measureFidelity(
            70, 45, [&](uint32_t, float* out) { std::fill_n(out, 70 * 3, float(c.level)); },
            [&](uint32_t, float* out) { std::fill_n(out, 70 * 3, float(c.level + c.error)); }, c.peak);
        const double e = float(c.level + c.error) - float(c.level);
        EXPECT_NEAR(f.psnrLinearDb, 20 * std::log10(c.peak / e), 1e-3) << c.level;
        const double d = pq(float(c.level + c.error) * 203.0) - pq(float(c.level) * 203.0);
        EXPECT_NEAR(f.psnrPqDb, 20 * std::log10(1.0 / std::abs(d)), 0.01) << c.level;
    }
    const uhdr::Fidelity same = uhdr::measureFidelity(
        8, 8, [](uint32_t, float* out) { std::fill_n(out, 24, 0.5f); },
        [](uint32_t, float* out) { std::fill_n(out, 24, 0.5f); }, 1.0);
    EXPECT_EQ(same.psnrPqDb, uhdr::kIdenticalPsnrDb);
}

TEST(FidelityFigure, PqCurveMeetsItsPublishedLevels) {
    EXPECT_NEAR(uhdr::pqEncode(100), 0.5081, 1e-4);
    EXPECT_NEAR(uhdr::pqEncode(1000), 0.7518, 1e-4);
    EXPECT_NEAR(uhdr::pqEncode(10000), 1.0, 1e-9);
    EXPECT_NEAR(uhdr::pqEncode(20000), 1.0, 1e-9);
}

// A grey P010 ramp written from known light with the test's own OETFs: the reader gives that
// light back, scaled to SDR white 1.0 (encoding it again lands on the code it was written as).
TEST(P010LinearReader, GivesTheLightTheCodesWereWrittenFrom) {
    struct Case {
        const char* name;
        ultrahdr::ultrahdr_transfer_function transfer;
        bool fullRange;
        float whiteNits;
        double (*signal)(double);
    };
    for (const Case c : {Case{"HLG video range", ultrahdr::ULTRAHDR_TF_HLG, false, 1000, hlgSignal},
                         Case{"PQ full range", ultrahdr::ULTRAHDR_TF_PQ, true, 10000, pqSignal}}) {
        constexpr uint32_t w = 64, h = 4;
        host::CaptureImage p010 = host::makeImage(vualgo2::kFormatP010, w, h);
        auto* words = reinterpret_cast<uint16_t*>(p010.memory.data());
        std::vector<int> codes(w);
        for (uint32_t x = 0; x < w; ++x) {
            const double light = std::pow(double(x) / (w - 1), 3.0);  // 0..1, dense in the shadows
            const double e = c.signal(light);
            codes[x] = static_cast<int>(std::lround(c.fullRange ? e * 1023 : 64 + e * 876));
            for (uint32_t y = 0; y < h; ++y) words[y * w + x] = static_cast<uint16_t>(codes[x] << 6);
        }
        const uint16_t neutral = static_cast<uint16_t>(512 << 6);
        std::fill(words + w * h, words + w * h + w * h / 2, neutral);

        const uhdr::LinearRgbImage light = uhdr::p010InLinearLight(p010, {c.transfer, c.fullRange, c.whiteNits});
        for (uint32_t x = 0; x < w; ++x) {
            const double value = light.rgb[(w + x) * 3 + 1] * 203.0 / c.whiteNits;
            const double e = c.signal(value);
            const double code = c.fullRange ? e * 1023 : 64 + e * 876;
            // A chroma code of 512 is half a code off centre in full range.
            EXPECT_NEAR(code, codes[x], 1.0) << c.name << " x " << x;
        }
    }
}

// A large frame's reader looks red and blue up by pairs of codes instead of computing them: the
// light it gives is the light a small frame's reader computes from the same rows, to the bit, for
// every code (random codes over the whole 10-bit range, every transfer, both ranges).
TEST(P010LinearReader, LargeFramesGiveTheSameLightToTheBit) {
    constexpr uint32_t w = 2000, h = 1000;  // 2 MP: looked up
    host::CaptureImage p010 = host::makeImage(vualgo2::kFormatP010, w, h);
    std::mt19937 random(17);
    auto* words = reinterpret_cast<uint16_t*>(p010.memory.data());
    for (size_t i = 0; i < p010.memory.size() / 2; ++i) words[i] = static_cast<uint16_t>((random() % 1024) << 6);
    host::ImageGeometry oneRow = p010.geometry;
    oneRow.height = 1;  // too small to be looked up
    for (const auto transfer : {ultrahdr::ULTRAHDR_TF_HLG, ultrahdr::ULTRAHDR_TF_PQ, ultrahdr::ULTRAHDR_TF_SRGB})
        for (const bool fullRange : {false, true}) {
            const uhdr::HdrInputSignal signal{transfer, fullRange, uhdr::transferWhiteNits(transfer)};
            const uhdr::P010LinearReader large(p010, signal);
            const uhdr::P010LinearReader small(oneRow, signal);
            std::vector<float> looked(size_t{w} * 3), computed(size_t{w} * 3);
            const size_t stride = p010.geometry.stride;
            for (uint32_t y = 0; y < h; y += 7) {
                large.row(y, looked.data());
                small.row(p010.memory.data() + y * stride, p010.memory.data() + stride * p010.geometry.scanline + (y / 2) * stride,
                          computed.data());
                ASSERT_EQ(std::memcmp(looked.data(), computed.data(), looked.size() * sizeof(float)), 0)
                    << "transfer " << int{transfer} << " full range " << fullRange << " row " << y;
            }
        }
}

// An Ultra HDR file of a grey scene whose HDR light is known from its codes: SDR code v and map
// code m mean (sRGB(v) + offsetSdr) * 2^(lo + (hi - lo) (m / 255)^(1 / gamma)) - offsetHdr. The
// rebuild stays within the light that codes k off would give, k from the JPEG quality: libjpeg
// scales its tables by (200 - 2q) %, the DC step of the luminance table (16) by as much, and a
// smooth scene's error stays within half a step plus a code of rounding.
TEST(HdrRebuilder, KnownSceneWithinTheJpegError) {
    struct Case {
        int quality;
        float gamma, offsetSdr, offsetHdr;
    };
    constexpr uint32_t w = 96, h = 64;
    for (const Case c : {Case{100, 1.0f, 0.0f, 0.0f}, Case{90, 1.0f, 0.0f, 0.0f}, Case{100, 2.2f, 1 / 64.0f, 1 / 64.0f}}) {
        const double k = 1.0 + 16.0 * (200 - 2 * c.quality) / 100 / 2;
        std::vector<uint8_t> luma(w * h), chroma(w * h / 2, 128), map(w * h);
        auto sdrCode = [](uint32_t x, uint32_t y) { return 20.0 + 200.0 * x / (w - 1) + 10.0 * y / (h - 1); };
        auto mapCode = [](uint32_t x, uint32_t y) { return 10.0 + 230.0 * y / (h - 1) + 5.0 * x / (w - 1); };
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                luma[y * w + x] = static_cast<uint8_t>(std::lround(sdrCode(x, y)));
                map[y * w + x] = static_cast<uint8_t>(std::lround(mapCode(x, y)));
            }
        uhdr::GainMapValues values;
        values.maxContentBoost = values.hdrCapacityMax = 1000.0f / 203;
        values.gamma = c.gamma;
        values.offsetSdr = c.offsetSdr;
        values.offsetHdr = c.offsetHdr;
        const uhdr::Yuv420View view{luma.data(), w, chroma.data(), w, false, w, h};
        const std::vector<uint8_t> file =
            uhdr::encodeUltraHdr(view, uhdr::SdrGamut::DisplayP3, {map.data(), w, w, h}, values, c.quality);
        const uhdr::LinearRgbImage rebuilt = uhdr::rebuildHdr(file);
        ASSERT_EQ(rebuilt.width, w);
        ASSERT_EQ(rebuilt.height, h);

        const double hi = std::log2(1000.0 / 203);
        auto hdr = [&](double v, double m) {
            const double r = std::pow(std::clamp(m, 0.0, 255.0) / 255, 1.0 / c.gamma);
            return (srgbToLinear(std::clamp(v, 0.0, 255.0) / 255) + c.offsetSdr) * std::exp2(hi * r) - c.offsetHdr;
        };
        int outside = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const double v = luma[y * w + x], m = map[y * w + x];
                const double lo = hdr(v - k, m - k), up = hdr(v + k, m + k);
                for (int ch = 0; ch < 3; ++ch) {
                    const double got = rebuilt.rgb[(size_t{y} * w + x) * 3 + ch];
                    if (got < lo - 1e-5 || got > up + 1e-5) {
                        if (outside++ < 3)
                            ADD_FAILURE() << "quality " << c.quality << " gamma " << c.gamma << " at " << x << "," << y
                                          << ": " << got << " not in [" << lo << ", " << up << "]";
                    }
                }
            }
        EXPECT_EQ(outside, 0) << "quality " << c.quality << " gamma " << c.gamma;
    }
}

}  // namespace
}  // namespace pelta::test
