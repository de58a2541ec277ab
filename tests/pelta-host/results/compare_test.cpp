// `run --compare`: a corpus run once to make golden results, the golden buffers and result.json
// then edited by known amounts at known places, and the comparison checked against those edits:
// units, max, mean, PSNR, box, the heat map's pixels, the changed tag, status and node result,
// the tolerances and the exit codes. The compare object is read from compareResultFolders itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VuaPluginTypes.h"
#include "host_fixtures.h"
#include "host_process.h"
#include "pictures/PngReader.h"
#include "previews/PreviewSize.h"
#include "results/DiffMap.h"
#include "results/ResultComparison.h"

namespace pelta::test {
namespace {

constexpr uint32_t kW = 40, kH = 30;
constexpr uint32_t kRawStride = 96;  // 80 bytes of samples and 16 of padding per row
// The RAW16 frame's samples reach 3000: a 12-bit frame, so its PSNR peak is 4095.
constexpr uint32_t kRawLargest = 3000, kRawPeak = 4095;
// The RAW16 edit: a 5 x 3 rectangle at (10, 7), each pixel raised by its own amount.
constexpr uint32_t kRectX = 10, kRectY = 7, kRectW = 5, kRectH = 3;
uint32_t rectAmount(uint32_t dx, uint32_t dy) { return 10 + 2 * (dx + kRectW * dy); }  // 10 .. 38
// The P010 edit: one Cr sample (chroma row 3, sample 5: pixels 4-5 x 6-7) 7 codes higher, its
// six unused low bits changed too; one luma sample at (20, 12) 2 codes higher.
constexpr uint32_t kChromaRow = 3, kChromaSample = 5, kChromaCodes = 7;
constexpr uint32_t kLumaX = 20, kLumaY = 12, kLumaCodes = 2;
constexpr size_t kP010Samples = kW * kH + kW * (kH / 2);  // luma, then Cb and Cr for every 2 x 2
// The BLOB edit: byte 9 of 64 one higher.
constexpr uint32_t kBlobBytes = 64, kBlobAt = 9;

uint16_t word(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8));
}
void setWord(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
std::string words(size_t count, uint32_t (*value)(size_t)) {
    std::string bytes(count * 2, '\0');
    for (size_t i = 0; i < count; ++i) setWord(bytes, 2 * i, value(i));
    return bytes;
}
double psnr(double peak, double sumSquares, double samples) {
    return 10.0 * std::log10(peak * peak / (sumSquares / samples));
}
// As the terminal line prints them: the mean with 4 significant digits, a PSNR with `decimals`.
std::string general4(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}
std::string fixed(int decimals, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

json image(int format, uint32_t width, uint32_t height, const std::string& file = "") {
    json i = {{"format", format}, {"width", width}, {"height", height}};
    if (!file.empty()) i["file"] = file;
    return i;
}

// Ground truth of the RAW16 and P010 edits.
struct Expected {
    uint32_t rawMax = 0;
    double rawSquares = 0, rawSum = 0;
    double p010Squares = double(kChromaCodes * kChromaCodes + kLumaCodes * kLumaCodes);
    double p010Sum = double(kChromaCodes + kLumaCodes);
    Expected() {
        for (uint32_t dy = 0; dy < kRectH; ++dy)
            for (uint32_t dx = 0; dx < kRectW; ++dx) {
                const uint32_t a = rectAmount(dx, dy);
                rawMax = std::max(rawMax, a);
                rawSum += a;
                rawSquares += double(a) * a;
            }
    }
    double rawPsnr() const { return psnr(kRawPeak, rawSquares, kW * kH); }
    double p010Psnr() const { return psnr(1023, p010Squares, kP010Samples); }
};

// Two captures for the idle plugin, which leaves its inputs as they are: "bufs" (8-bit YUV,
// RAW16 with row padding, P010, a Y8 output), whose golden buffers get the edits above, and
// "meta" (YUV with a tag, a BLOB), whose golden result gets a changed tag, status, node result
// and BLOB byte.
class CompareRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new TempDir;
        const std::string bufs = corpus() + "/bufs", meta = corpus() + "/meta";
        fs::create_directories(bufs);
        fs::create_directories(meta);
        json capture = {{"library", "com.korvan.plugin.idle"},
                        {"createInfo", {{"frameworkCameraId", 0}, {"initSize", {kW, kH}}, {"instanceName", "cmp"}}}};
        json raw = image(vualgo2::kFormatRaw16, kW, kH, "raw.bin");
        raw["stride"] = kRawStride;
        capture["request"] = {{"form", "buffers"},
                              {"inputs", {{"0", {image(vualgo2::kFormatYuv420, kW, kH, "yuv.bin")}},
                                          {"1", {raw}},
                                          {"2", {image(vualgo2::kFormatP010, kW, kH, "p010.bin")}}}},
                              {"outputs", {{"0", {image(vualgo2::kFormatY8, kW, kH)}}}}};
        writeFile(bufs + "/capture.json", capture.dump(2));
        writeFile(bufs + "/yuv.bin", patternBytes(kW * kH * 3 / 2, 1));
        writeFile(bufs + "/raw.bin", words(kRawStride / 2 * kH, [](size_t i) { return uint32_t(i * 13 % (kRawLargest + 1)); }));
        writeFile(bufs + "/p010.bin", words(kP010Samples, [](size_t i) { return uint32_t(i * 5 % 1024) << 6; }));

        json tagged = image(vualgo2::kFormatYuv420, 16, 8, "yuv.bin");
        tagged["metadata"] = {{"korvan.snapshot.imageName", {{"text", "IMG_1.jpg"}}}};
        capture["request"] = {{"form", "buffers"},
                              {"inputs", {{"0", {tagged}}, {"1", {image(vualgo2::kFormatBlob, kBlobBytes, 1, "blob.bin")}}}},
                              {"outputs", {{"0", {image(vualgo2::kFormatY8, 16, 8)}}}}};
        writeFile(meta + "/capture.json", capture.dump(2));
        writeFile(meta + "/yuv.bin", patternBytes(16 * 8 * 3 / 2, 2));
        writeFile(meta + "/blob.bin", patternBytes(kBlobBytes, 3));

        sFirst = new HostRun(runHost({"-q", "run", corpus(), "--out", golden()}, sDir->path()));
        if (sFirst->exitCode != 0) return;
        editGolden();
    }
    static void TearDownTestSuite() {
        delete sFirst;
        delete sDir;
        sFirst = nullptr;
        sDir = nullptr;
    }

    static void editGolden() {
        std::string raw = readFile(golden() + "/bufs/in_1_0.raw");
        for (uint32_t dy = 0; dy < kRectH; ++dy)
            for (uint32_t dx = 0; dx < kRectW; ++dx) {
                const size_t at = size_t{kRectY + dy} * kRawStride + 2 * (kRectX + dx);
                setWord(raw, at, word(raw, at) + rectAmount(dx, dy));
            }
        setWord(raw, 5 * kRawStride + 2 * kW, 60000);  // row padding: not part of the picture
        replaceFile(golden() + "/bufs/in_1_0.raw", raw);

        std::string p010 = readFile(golden() + "/bufs/in_2_0.raw");
        const size_t chroma = size_t{kW} * 2 * kH + size_t{kChromaRow} * kW * 2 + 2 * kChromaSample;
        const uint32_t code = word(p010, chroma) >> 6;
        setWord(p010, chroma, ((code + kChromaCodes) << 6) | 0x15);
        const size_t luma = size_t{kLumaY} * kW * 2 + 2 * kLumaX;
        setWord(p010, luma, ((word(p010, luma) >> 6) + kLumaCodes) << 6);
        replaceFile(golden() + "/bufs/in_2_0.raw", p010);

        std::string blob = readFile(golden() + "/meta/in_1_0.raw");
        blob[kBlobAt] = static_cast<char>(uint8_t(blob[kBlobAt]) ^ 1);
        replaceFile(golden() + "/meta/in_1_0.raw", blob);
        json result = json::parse(readFile(golden() + "/meta/result.json"));
        result["status"] = -1;
        result["inputs"]["0"][0]["metadata"]["korvan.snapshot.imageName"] = {{"u8", textBytes(kLongName)}};
        result["results"] = {{{"exifInfo", "Make=Old"}}};
        writeFile(golden() + "/meta/result.json", result.dump(2));
    }
    static json textBytes(const std::string& text) {
        json bytes = json::array();
        for (char c : text) bytes.push_back(uint8_t(c));
        bytes.push_back(0);
        return bytes;
    }

    static std::string corpus() { return *sDir / "corpus"; }
    static std::string golden() { return *sDir / "golden"; }
    std::string fresh() const { return *sDir / "fresh"; }
    HostRun compare(const std::vector<std::string>& targets, const std::vector<std::string>& extra) const {
        fs::remove_all(fresh());
        std::vector<std::string> args = {"-q", "run"};
        args.insert(args.end(), targets.begin(), targets.end());
        for (const std::string& a : {std::string("--out"), fresh(), std::string("--compare"), golden()}) args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        return runHost(args, sDir->path());
    }
    std::string cell(const HostRun& run, const std::string& key) const {
        const std::vector<std::string> row =
            findTableRow(run.out, [&](const std::vector<std::string>& cells) { return cells.size() >= 4 && cells[0] == key; });
        return row.empty() ? "(no row)" : row.back();
    }

    static constexpr const char* kLongName = "A_very_long_image_name_IMG_0001.jpg";
    static TempDir* sDir;
    static HostRun* sFirst;
    Expected expected;
};
TempDir* CompareRun::sDir = nullptr;
HostRun* CompareRun::sFirst = nullptr;

json bufferEntry(const json& compare, const std::string& file) {
    for (const auto& b : compare["buffers"])
        if (b["file"] == file) return json(b);
    return nullptr;
}

// Non-black pixels of a heat map.
std::vector<std::pair<uint32_t, uint32_t>> hotPixels(const host::import::RgbImage& map) {
    std::vector<std::pair<uint32_t, uint32_t>> hot;
    for (uint32_t y = 0; y < map.height; ++y)
        for (uint32_t x = 0; x < map.width; ++x) {
            const uint16_t* p = map.pixel(x, y);
            if (p[0] != 0 || p[1] != 0 || p[2] != 0) hot.emplace_back(x, y);
        }
    return hot;
}

TEST_F(CompareRun, LineGivesEachDifferenceInItsOwnUnitsAndPlace) {
    ASSERT_EQ(sFirst->exitCode, 0) << sFirst->out << sFirst->err;
    const HostRun run = compare({corpus()}, {});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string rawItem = "in_1_0.raw max " + std::to_string(expected.rawMax) + " (RAW16), mean " +
                                general4(expected.rawSum / (kW * kH)) + ", PSNR " +
                                fixed(1, expected.rawPsnr()) + " dB, box 10,7 5x3";
    // The chroma sample's 2 x 2 pixels (4..5, 6..7) and the luma pixel (20, 12).
    const std::string p010Item = "in_2_0.raw max 7 (10-bit), mean " + general4(expected.p010Sum / kP010Samples) +
                                 ", PSNR " + fixed(1, expected.p010Psnr()) + " dB, box 4,6 17x7";
    EXPECT_EQ(cell(run, "bufs"), rawItem + "; " + p010Item) << run.out;
    // Four items (status, BLOB, tag, node result): the first three, the long name cut.
    EXPECT_EQ(cell(run, "meta"), "status -1 -> 0; in_1_0.raw max 1 (bytes), mean " + general4(1.0 / kBlobBytes) +
                                     ", box 9,0 1x1; in_0_0.raw tag korvan.snapshot.imageName "
                                     "\"A_very_long_image_na... -> \"IMG_1.jpg\"; +1 more")
        << run.out;
}

TEST_F(CompareRun, HeatMapsLightExactlyTheDifferingPixels) {
    ASSERT_EQ(sFirst->exitCode, 0) << sFirst->out << sFirst->err;
    ASSERT_EQ(compare({corpus()}, {}).exitCode, 1);
    const host::import::RgbImage raw = host::import::readPng(fresh() + "/bufs/in_1_0_diff.png").hdr.image;
    ASSERT_EQ(raw.width, kW);
    ASSERT_EQ(raw.height, kH);
    const auto hot = hotPixels(raw);
    EXPECT_EQ(hot.size(), size_t{kRectW * kRectH});
    for (const auto& [x, y] : hot) {
        EXPECT_TRUE(x >= kRectX && x < kRectX + kRectW && y >= kRectY && y < kRectY + kRectH) << x << "," << y;
    }
    // The largest raise is drawn at the colour map's bright yellow end, the smallest far darker.
    const uint16_t* top = raw.pixel(kRectX + kRectW - 1, kRectY + kRectH - 1);
    const uint16_t* low = raw.pixel(kRectX, kRectY);
    EXPECT_GT(top[0], 200);
    EXPECT_GT(top[1], 200);
    EXPECT_LT(top[2], 80);
    EXPECT_LT(low[0] + low[1] + low[2], top[0] + top[1] + top[2]);

    const host::import::RgbImage p010 = host::import::readPng(fresh() + "/bufs/in_2_0_diff.png").hdr.image;
    ASSERT_EQ(p010.width, kW);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{4, 6}, {5, 6}, {20, 12}, {4, 7}, {5, 7}};
    auto sorted = [](std::vector<std::pair<uint32_t, uint32_t>> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(hotPixels(p010)), sorted(want));
    // Identical buffers get none.
    for (const char* file : {"in_0_0_diff.png", "out_0_0_diff.png"}) EXPECT_FALSE(fs::exists(fresh() + "/bufs/" + file)) << file;
}

TEST_F(CompareRun, CompareObjectNamesEveryBufferTagStatusAndNodeResult) {
    ASSERT_EQ(sFirst->exitCode, 0) << sFirst->out << sFirst->err;
    ASSERT_EQ(compare({corpus()}, {}).exitCode, 1);
    const json bufs(host::compareResultFolders(golden() + "/bufs", fresh() + "/bufs").toJson());
    EXPECT_EQ(bufs["golden"], golden() + "/bufs");
    EXPECT_EQ(bufs["within_tolerance"], false);
    EXPECT_TRUE(bufs["problem"].is_null());
    EXPECT_TRUE(bufs["status"].is_null());
    EXPECT_EQ(bufs["buffers"].size(), 4u);
    EXPECT_TRUE(bufs["tags"].empty());
    EXPECT_TRUE(bufs["results"].empty());

    const json& raw = bufferEntry(bufs, "in_1_0.raw");
    EXPECT_EQ(raw["format"], "RAW16");
    EXPECT_EQ(raw["units"], "RAW16 codes");
    EXPECT_EQ(raw["identical"], false);
    EXPECT_EQ(raw["max"], expected.rawMax);
    EXPECT_NEAR(raw["mean"].get<double>(), expected.rawSum / (kW * kH), 1e-12);
    EXPECT_NEAR(raw["psnr_db"].get<double>(), expected.rawPsnr(), 1e-9);
    EXPECT_EQ(raw["bbox"], json::array({kRectX, kRectY, kRectW, kRectH}));
    EXPECT_EQ(raw["diff"], "in_1_0_diff.png");
    EXPECT_EQ(raw["beyond_tolerance"], true);

    const json& p010 = bufferEntry(bufs, "in_2_0.raw");
    EXPECT_EQ(p010["units"], "10-bit codes");
    EXPECT_EQ(p010["max"], kChromaCodes);
    EXPECT_NEAR(p010["mean"].get<double>(), expected.p010Sum / kP010Samples, 1e-12);
    EXPECT_NEAR(p010["psnr_db"].get<double>(), expected.p010Psnr(), 1e-9);
    EXPECT_EQ(p010["bbox"], json::array({4, 6, 17, 7}));

    for (const char* file : {"in_0_0.raw", "out_0_0.raw"}) {
        const json& same = bufferEntry(bufs, file);
        EXPECT_EQ(same["identical"], true) << file;
        EXPECT_EQ(same["units"], "8-bit codes") << file;
        EXPECT_EQ(same["max"], 0) << file;
        EXPECT_TRUE(same["psnr_db"].is_null() && same["bbox"].is_null() && same["diff"].is_null()) << file;
        EXPECT_EQ(same["beyond_tolerance"], false) << file;
    }

    const json meta(host::compareResultFolders(golden() + "/meta", fresh() + "/meta").toJson());
    EXPECT_EQ(meta["status"], json({{"old", -1}, {"new", 0}}));
    const json& blob = bufferEntry(meta, "in_1_0.raw");
    EXPECT_EQ(blob["format"], "BLOB");
    EXPECT_EQ(blob["units"], "bytes");
    EXPECT_EQ(blob["max"], 1);
    EXPECT_TRUE(blob["psnr_db"].is_null());
    EXPECT_EQ(blob["bbox"], json::array({kBlobAt, 0, 1, 1}));
    ASSERT_EQ(meta["tags"].size(), 1u);
    EXPECT_EQ(meta["tags"][0]["file"], "in_0_0.raw");
    EXPECT_EQ(meta["tags"][0]["tag"], "korvan.snapshot.imageName");
    EXPECT_EQ(meta["tags"][0]["old"], json({{"u8", textBytes(kLongName)}}));
    EXPECT_EQ(meta["tags"][0]["new"], json({{"u8", textBytes("IMG_1.jpg")}}));
    ASSERT_EQ(meta["results"].size(), 1u);
    EXPECT_EQ(meta["results"][0], json({{"index", 0}, {"field", "exifInfo"}, {"old", "Make=Old"}, {"new", nullptr}}));
}

// Which buffers of "bufs" (RAW16 max 38 at about 63 dB, P010 max 7 at about 75 dB) and of "meta"
// (BLOB max 1) each tolerance lets pass.
struct ToleranceCase {
    const char* name;
    uint64_t maxDifference;
    double psnrOffset;  // NAN: no PSNR tolerance; else DB = the named buffer's PSNR + offset
    bool psnrOfRaw;
    bool rawBeyond, p010Beyond, blobBeyond;
};

TEST_F(CompareRun, ToleranceInOwnUnitsOrPsnrDecidesEachBuffer) {
    ASSERT_EQ(sFirst->exitCode, 0) << sFirst->out << sFirst->err;
    ASSERT_EQ(compare({corpus()}, {}).exitCode, 1);
    const ToleranceCase cases[] = {
        {"none", 0, NAN, false, true, true, true},
        {"blob's 1", 1, NAN, false, true, true, false},
        {"p010's 7 codes (the raw words differ by 469)", 7, NAN, false, true, false, false},
        {"just under p010's", 6, NAN, false, true, true, false},
        {"raw's 38", 38, NAN, false, false, false, false},
        {"just under raw's", 37, NAN, false, true, false, false},
        {"psnr 0", 0, -1e9, true, false, false, true},
        {"psnr just under raw's", 0, -0.001, true, false, false, true},
        {"psnr just over raw's", 0, +0.001, true, true, false, true},
        {"psnr at p010's", 0, 0.0, false, true, false, true},
        {"psnr just over p010's", 0, +0.001, false, true, true, true},
    };
    for (const ToleranceCase& c : cases) {
        host::ComparisonTolerance tolerance{c.maxDifference, std::nullopt};
        if (!std::isnan(c.psnrOffset))
            tolerance.minPsnrDb = std::max(0.0, (c.psnrOfRaw ? expected.rawPsnr() : expected.p010Psnr()) + c.psnrOffset);
        const json bufs(host::compareResultFolders(golden() + "/bufs", fresh() + "/bufs", tolerance).toJson());
        const json meta(host::compareResultFolders(golden() + "/meta", fresh() + "/meta", tolerance).toJson());
        EXPECT_EQ(bufferEntry(bufs, "in_1_0.raw")["beyond_tolerance"], c.rawBeyond) << c.name;
        EXPECT_EQ(bufferEntry(bufs, "in_2_0.raw")["beyond_tolerance"], c.p010Beyond) << c.name;
        EXPECT_EQ(bufferEntry(meta, "in_1_0.raw")["beyond_tolerance"], c.blobBeyond) << c.name;
        EXPECT_EQ(bufs["within_tolerance"], !c.rawBeyond && !c.p010Beyond) << c.name;
        // The tag, status and node result fail whatever the buffers do.
        EXPECT_EQ(meta["within_tolerance"], false) << c.name;
    }
}

TEST_F(CompareRun, ExitCodeFollowsTheToleranceEdges) {
    ASSERT_EQ(sFirst->exitCode, 0) << sFirst->out << sFirst->err;
    const std::string bufs = corpus() + "/bufs/capture.json";
    struct Edge {
        std::vector<std::string> options;
        int exitCode;
    };
    const Edge edges[] = {
        {{"--tolerance", "38"}, 0},
        {{"--tolerance", "37"}, 1},
        {{"--tolerance-psnr", fixed(3, expected.rawPsnr() - 0.001)}, 0},
        {{"--tolerance-psnr", fixed(3, expected.rawPsnr() + 0.001)}, 1},
    };
    for (const Edge& e : edges) {
        const HostRun run = compare({bufs}, e.options);
        EXPECT_EQ(run.exitCode, e.exitCode) << e.options[0] << " " << e.options[1] << "\n" << run.out << run.err;
        // Only what is beyond the tolerance gets a heat map.
        EXPECT_EQ(fs::exists(fresh() + "/bufs/in_1_0_diff.png"), e.exitCode == 1) << e.options[1];
        EXPECT_FALSE(fs::exists(fresh() + "/bufs/in_2_0_diff.png")) << e.options[1];
    }
}

TEST_F(CompareRun, RefusesToleranceValuesAndBothTolerancesTogether) {
    const std::string bufs = corpus() + "/bufs/capture.json";
    struct Refused {
        std::vector<std::string> options;
        const char* says;
    };
    const Refused refused[] = {
        {{"--tolerance-psnr", "nan"}, "\"nan\" is not a finite number of 0 or more"},
        {{"--tolerance-psnr", "inf"}, "\"inf\" is not a finite number"},
        {{"--tolerance-psnr", "1e999"}, "\"1e999\" is not a finite number"},
        {{"--tolerance-psnr", "-3"}, "\"-3\" is not a finite number"},
        {{"--tolerance-psnr", "30dB"}, "\"30dB\" is not a finite number"},
        {{"--tolerance-psnr", "0x20"}, "\"0x20\" is not a finite number"},
        {{"--tolerance", "-1"}, "\"-1\" is not a whole number"},
        {{"--tolerance", "2", "--tolerance-psnr", "40"}, "excludes"},
    };
    for (const Refused& r : refused) {
        const HostRun run = compare({bufs}, r.options);
        EXPECT_EQ(run.exitCode, 2) << r.options[1];
        const std::string err = withoutProgress(run.err);
        EXPECT_NE(err.find(r.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(fresh())) << r.options[1];
    }
    // Values it takes, the edge 0 among them: all below both buffers' PSNR, so the run passes.
    for (const char* db : {"0", "35.5", ".5", "1e1"}) {
        const HostRun run = compare({bufs}, {"--tolerance-psnr", db});
        EXPECT_EQ(run.exitCode, 0) << db << run.out << run.err;
    }
}

// A folder run with --keep changed lists the buffers identical to golden as "file": null; comparing
// it again (a resumed run does) names each of them as not kept and still measures the others.
TEST_F(CompareRun, BufferNotKeptIsAProblemOfThatBufferNotAFailure) {
    ASSERT_EQ(sFirst->exitCode, 0) << sFirst->out << sFirst->err;
    const HostRun run = compare({corpus() + "/bufs/capture.json"}, {"--keep", "changed"});
    ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
    const json result = json::parse(readFile(fresh() + "/bufs/result.json"));
    ASSERT_TRUE(result["inputs"]["0"][0]["file"].is_null()) << result.dump(2);
    ASSERT_TRUE(result["outputs"]["0"][0]["file"].is_null()) << result.dump(2);

    json compare;
    ASSERT_NO_THROW(compare = json(host::compareResultFolders(golden() + "/bufs", fresh() + "/bufs").toJson()));
    ASSERT_TRUE(compare["problem"].is_string()) << compare.dump(2);
    const std::string problem = compare["problem"];
    for (const char* buffer : {"inputs 0[0] (in_0_0.raw) was not kept (identical to ",
                               "outputs 0[0] (out_0_0.raw) was not kept (identical to "})
        EXPECT_NE(problem.find(buffer), std::string::npos) << problem;
    EXPECT_EQ(compare["within_tolerance"], false);
    // The two kept buffers are measured as before.
    EXPECT_EQ(compare["buffers"].size(), 2u) << compare.dump(2);
    EXPECT_EQ(bufferEntry(compare, "in_1_0.raw")["max"], expected.rawMax);
    EXPECT_EQ(bufferEntry(compare, "in_2_0.raw")["max"], kChromaCodes);

    // A "file" that is neither a name nor null, without identical_to, is the same kind of problem.
    json doctored = result;
    doctored["inputs"]["0"][0] = {{"file", 7}, {"format", vualgo2::kFormatYuv420}, {"width", kW}, {"height", kH}};
    doctored["outputs"]["0"][0] = "out_0_0.raw";
    replaceFile(fresh() + "/bufs/result.json", doctored.dump(2));
    ASSERT_NO_THROW(compare = json(host::compareResultFolders(golden() + "/bufs", fresh() + "/bufs").toJson()));
    const std::string again = compare.value("problem", "");
    EXPECT_NE(again.find("inputs 0[0] (in_0_0.raw) was not kept (its \"file\" is not a name)"), std::string::npos) << again;
    EXPECT_NE(again.find("outputs 0[0] (out_0_0.raw) is not an object"), std::string::npos) << again;
}

// A heat map already in the folder may be a hard link another folder shares: it is replaced, never
// written into. One for a buffer now within tolerance is removed, but only a regular file by that name.
TEST_F(CompareRun, HeatMapReplacesTheNameAndAStaleOneGoes) {
    ASSERT_EQ(sFirst->exitCode, 0) << sFirst->out << sFirst->err;
    ASSERT_EQ(compare({corpus() + "/bufs/capture.json"}, {}).exitCode, 1);
    const std::string map = fresh() + "/bufs/in_1_0_diff.png";
    const std::string shared = *sDir / "shared_diff.png";
    writeFile(shared, "another folder's heat map");
    fs::remove(map);
    fs::create_hard_link(shared, map);

    host::compareResultFolders(golden() + "/bufs", fresh() + "/bufs");
    EXPECT_EQ(readFile(shared), "another folder's heat map");
    EXPECT_EQ(hotPixels(host::import::readPng(map).hdr.image).size(), size_t{kRectW * kRectH});
    EXPECT_EQ(fs::hard_link_count(map), 1u);
    for (const auto& entry : fs::directory_iterator(fresh() + "/bufs"))
        EXPECT_EQ(entry.path().filename().string().rfind(".pelta-host-", 0), std::string::npos) << entry.path();

    // Within tolerance now: the map goes, the file it shared a name with elsewhere stays.
    fs::remove(map);
    fs::create_hard_link(shared, map);
    const json within(host::compareResultFolders(golden() + "/bufs", fresh() + "/bufs", {38, std::nullopt}).toJson());
    EXPECT_EQ(within["within_tolerance"], true) << within.dump(2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(map)));
    EXPECT_EQ(readFile(shared), "another folder's heat map");
    // A link by that name is not pelta-host's heat map: left as it is, and so is what it leads to.
    fs::create_symlink(shared, map);
    host::compareResultFolders(golden() + "/bufs", fresh() + "/bufs", {38, std::nullopt});
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(map)));
    EXPECT_EQ(readFile(shared), "another folder's heat map");
}

// Above the preview size the heat map is reduced by the same whole factor as the previews, each
// box keeping its largest value: one differing pixel of 2000 x 1001 stays one lit pixel.
TEST(DifferenceMap, ReductionKeepsASingleDifferingPixel) {
    host::ImageGeometry g{vualgo2::kFormatY8, 2000, 1001, 2000, 1001};
    const std::string golden(size_t{2000} * 1001, '\x40');
    std::string fresh = golden;
    fresh[size_t{777} * 2000 + 1235] = '\x43';
    host::setFullSizePreviews(false);
    const host::PreviewImage reduced = host::differenceMap(g, golden, fresh, 3);
    ASSERT_EQ(host::previewReduction(2000, 1001), 2u);
    ASSERT_EQ(reduced.width, 1000u);
    ASSERT_EQ(reduced.height, 501u);
    size_t lit = 0;
    for (uint32_t y = 0; y < reduced.height; ++y)
        for (uint32_t x = 0; x < reduced.width; ++x) {
            const uint8_t* p = &reduced.pixels[(size_t{y} * reduced.width + x) * 3];
            if (p[0] || p[1] || p[2]) {
                ++lit;
                EXPECT_EQ(x, 1235u / 2);
                EXPECT_EQ(y, 777u / 2);
                EXPECT_GT(p[0] + p[1], 400);  // the largest difference: the map's yellow end
            }
        }
    EXPECT_EQ(lit, 1u);
    host::setFullSizePreviews(true);
    const host::PreviewImage full = host::differenceMap(g, golden, fresh, 3);
    host::setFullSizePreviews(false);
    EXPECT_EQ(full.width, 2000u);
    EXPECT_EQ(full.height, 1001u);
}

}  // namespace
}  // namespace pelta::test
