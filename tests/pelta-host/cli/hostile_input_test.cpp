// Input built to cost pelta-host as much as possible: names megabytes long, buffers that add up to
// gigabytes, pictures whose headers promise far more than they hold, golden results pointing
// outside their folder or at a FIFO, a properties file that never ends. Each is refused with one
// line naming the file and the field (exit 2, nothing written) or handled, in either case within
// a time and memory bound far below what the input declares.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <nlohmann/json.hpp>

#include "dng_writer.h"
#include "host_fixtures.h"
#include "host_process.h"
#include "import_images.h"

namespace pelta::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// Under an emulator or a sanitizer everything runs several times slower.
const bool kSlowBuild = kSanitized || std::string(PELTA_HOST_EMULATOR).find_first_not_of(' ') != std::string::npos;

// Processor time (of pelta-host and its children): far below what the hostile files cost before
// pelta-host bounded them (tens of seconds), far above what a refusal or a small run takes, even
// instrumented or emulated. Processor rather than wall time, so that a machine busy with other
// work does not fail the test.
double cpuBound() { return kSlowBuild ? 60.0 : 10.0; }
// Wall time after which a run is stopped: what blocks (a FIFO read) rather than computes.
double timeout() { return kSlowBuild ? 300.0 : 60.0; }
// The address space pelta-host may reserve natively: a run of the small captures here needs a
// fraction of it; a runaway allocation of gigabytes fails at once. Sanitizers reserve terabytes
// of shadow address space and an emulator its guest's, so there the resident peak is checked
// instead (not under sanitizers: their shadow and quarantine inflate it).
constexpr uint64_t kAddressSpaceBytes = uint64_t{1} << 30;
constexpr long kPeakRssKb = 400 * 1024;

// What a case writes and how pelta-host is started on it.
struct Invocation {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

struct HostileCase {
    const char* name;
    std::function<Invocation(const TempDir&)> make;
    int exitCode;                    // 2: refused; 0: handled
    std::vector<std::string> says;   // pieces of standard error (the refusal or warning line)
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// --- files -------------------------------------------------------------------------------------

// The small idle capture in `dir` with `change` applied to its JSON.
Invocation idleRun(const TempDir& dir, const std::function<void(json&)>& change) {
    json capture = idleCapture();
    change(capture);
    writeFile(dir / "capture.json", capture.dump());
    writeFile(dir / "sdr.yuv", patternBytes(kYuvBytes, 1));
    return {{"-q", "run", dir / "capture.json", "--out", dir / "out"}, {}};
}

// A greyscale progressive JPEG whose last scan (all AC coefficients at full precision, which
// may legally be sent again) repeats `repeats` more times: every scan is valid and costs the
// decoder a pass over all blocks, while a flat picture keeps each scan a few bytes long.
std::string repeatedScanJpeg(const TempDir& dir, int repeats) {
    const uint32_t side = 1024;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = side;
    cinfo.image_height = side;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    static const jpeg_scan_info kScans[] = {{1, {0, 0, 0, 0}, 0, 0, 0, 0}, {1, {0, 0, 0, 0}, 1, 63, 0, 0}};
    cinfo.scan_info = kScans;
    cinfo.num_scans = 2;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(side, 128);
    while (cinfo.next_scanline < side) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    // The last scan: from its SOS marker to the EOI marker.
    const size_t lastScan = bytes.rfind("\xff\xda");
    const size_t end = bytes.rfind("\xff\xd9");
    const std::string scan = bytes.substr(lastScan, end - lastScan);
    std::string out = bytes.substr(0, end);
    for (int i = 0; i < repeats; ++i) out += scan;
    out += "\xff\xd9";
    writeFile(dir / "scans.jpg", out);
    return "scans.jpg";
}

// A 64 x 48 AVIF whose image spatial extents property claims 16384 x 16384.
std::string lyingAvif(const TempDir& dir) {
    TestRgb picture{64, 48, std::vector<uint16_t>(64 * 48 * 3, 512)};
    writeTestAvif(dir / "small.avif", picture, 10, 9, 16);
    std::string bytes = readFile(dir / "small.avif");
    const size_t ispe = bytes.find("ispe");
    if (ispe == std::string::npos) throw std::runtime_error("no ispe in the AVIF libavif wrote");
    // Box type, version and flags (4 bytes), then width and height, 32 bits big-endian each.
    for (size_t at : {ispe + 8, ispe + 12}) {
        bytes[at] = 0;
        bytes[at + 1] = 0;
        bytes[at + 2] = 0x40;
        bytes[at + 3] = 0;
    }
    writeFile(dir / "big.avif", bytes);
    return "big.avif";
}

void put32be(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// 51 bytes: signature, a 1 x 1 header, and a tEXt chunk that declares 2 GB but holds 10 bytes.
std::string hugeTextPng(const TempDir& dir) {
    std::string png = "\x89PNG\r\n\x1a\n";
    put32be(png, 13);
    png += "IHDR";
    put32be(png, 1);
    put32be(png, 1);
    png += std::string("\x08\x02\x00\x00\x00", 5);
    put32be(png, 0x907753DE);  // CRC of the header above
    put32be(png, 0x7FFFFFF0);
    png += std::string("tEXtComment\0ab", 14);
    writeFile(dir / "text.png", png);
    return "text.png";
}

DngSpec smallDng() {
    DngSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.samples.resize(size_t{spec.width} * spec.height);
    for (size_t i = 0; i < spec.samples.size(); ++i) spec.samples[i] = static_cast<uint16_t>(64 + (i * 37) % 900);
    return spec;
}

Invocation importDng(const TempDir& dir, const DngSpec& spec) {
    writeFile(dir / "frame.dng", makeDng(spec));
    return {{"-q", "import", "--plugin", "idle", "frame.dng", "--out", "cap"}, {}};
}

// A finished result of the small idle capture as the golden folder, result.json changed by
// `change`; then the same capture run against it.
Invocation goldenRun(const TempDir& dir, const std::function<void(json&)>& change) {
    Invocation first = idleRun(dir, [](json&) {});
    // A corpus run names a capture.json's results after its folder.
    const std::string golden = dir / ("golden/" + fs::path(dir.path()).filename().string());
    first.args[4] = golden;
    const HostRun made = runHost(first.args, dir.path());
    if (made.exitCode != 0) throw std::runtime_error("the golden run failed: " + made.err);
    json result = json::parse(readFile(golden + "/result.json"));
    change(result);
    writeFile(golden + "/result.json", result.dump(2));
    return {{"-q", "run", dir / "capture.json", "--out", dir / "out", "--compare", dir / "golden"}, {}};
}

// Where goldenRun put the golden result.
std::string goldenDir(const TempDir& dir) { return dir / ("golden/" + fs::path(dir.path()).filename().string()); }

void setFirstOutputFile(json& result, const std::string& name) { result["outputs"]["0"][0]["file"] = name; }

// --- cases -------------------------------------------------------------------------------------

const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        // Did-you-mean on names far longer than any known one, and on very many names.
        {"PropertyKeyOf15MB",
         [](const TempDir& d) {
             return idleRun(d, [](json& c) { c["properties"][std::string(15'000'000, 'k')] = "1"; });
         },
         0, {"is read by no plugin"}},
        {"TagNameOf1MB",
         [](const TempDir& d) {
             return idleRun(d, [](json& c) {
                 c["request"]["inputs"]["0"][0]["metadata"][std::string(1'000'000, 't')] = {{"u8", {1}}};
             });
         },
         2, {"capture.json", "request.inputs.0[0].metadata"}},
        {"HundredThousandUnknownProperties",
         [](const TempDir& d) {
             return idleRun(d, [](json& c) {
                 for (int i = 0; i < 100'000; ++i) c["properties"]["my.switch." + std::to_string(i)] = "1";
             });
         },
         0, {"\"my.switch.99999\" is read by no plugin"}},
        // Eight buffers of 1 GiB each in a few hundred bytes of JSON.
        {"EightBuffersOf1GiB",
         [](const TempDir& d) {
             return idleRun(d, [](json& c) {
                 json image = {{"format", "Y8"}, {"width", 64}, {"height", 48}, {"bufferSize", 1u << 30}};
                 c["request"]["inputs"]["0"] = json::array();
                 for (int i = 0; i < 8; ++i) c["request"]["inputs"]["0"].push_back(image);
             });
         },
         2, {"capture.json", "request", "bytes", "more than"}},
        // Pictures whose headers promise more than they hold.
        {"JpegRepeatingOneScan",
         [](const TempDir& d) {
             return Invocation{{"-q", "import", "--plugin", "idle", repeatedScanJpeg(d, 20'000), "--out", "cap"}, {}};
         },
         2, {"scans.jpg", "scans"}},
        {"AvifLargerThanItsImage",
         [](const TempDir& d) { return Invocation{{"-q", "import", "--plugin", "idle", lyingAvif(d), "--out", "cap"}, {}}; },
         2, {"big.avif", "16384x16384", "64x48"}},
        {"PngChunkOf2GB",
         [](const TempDir& d) { return Invocation{{"-q", "import", "--plugin", "idle", hugeTextPng(d), "--out", "cap"}, {}}; },
         2, {"text.png", "too large"}},
        // Damaged DNGs LibRaw reads without complaint.
        {"DngCorruptCompressedStrip",
         [](const TempDir& d) {
             DngSpec spec = smallDng();
             spec.compression = 7;
             spec.strip = std::string("\xff\xd8\xff\xc3") + std::string(200, '\x5a');
             return importDng(d, spec);
         },
         2, {"frame.dng", "damaged"}},
        {"DngCfaColourOutOfRange",
         [](const TempDir& d) {
             DngSpec spec = smallDng();
             spec.cfaColours = std::vector<uint8_t>{9, 1, 1, 2};  // LibRaw takes colour 9 for red
             return importDng(d, spec);
         },
         2, {"frame.dng", "CFAPattern"}},
        {"DngCfaRepeatOf65535",
         [](const TempDir& d) {
             DngSpec spec = smallDng();
             spec.cfaRepeat = std::array<uint16_t, 2>{65535, 65535};
             return importDng(d, spec);
         },
         2, {"frame.dng", "CFARepeatPatternDim"}},
        {"DngZeroBitsPerSample",
         [](const TempDir& d) {
             DngSpec spec = smallDng();
             spec.bitsPerSample = 0;
             return importDng(d, spec);
         },
         2, {"frame.dng", "BitsPerSample"}},
        // Golden results that point elsewhere, at a FIFO, or are malformed.
        {"GoldenFileOutsideItsFolder",
         [](const TempDir& d) {
             return goldenRun(d, [](json& r) { setFirstOutputFile(r, "../../../../../../../../etc/passwd"); });
         },
         2, {"result.json", "outputs.0[0].file", "golden folder"}},
        {"GoldenFileAbsolute",
         [](const TempDir& d) { return goldenRun(d, [](json& r) { setFirstOutputFile(r, "/dev/zero"); }); },
         2, {"result.json", "outputs.0[0].file", "golden folder"}},
        {"GoldenFileSymlinkOutside",
         [](const TempDir& d) {
             Invocation s = goldenRun(d, [](json& r) { setFirstOutputFile(r, "zero.raw"); });
             fs::create_symlink("/dev/zero", goldenDir(d) + "/zero.raw");
             return s;
         },
         2, {"result.json", "outputs.0[0].file", "golden folder"}},
        {"GoldenFileFifo",
         [](const TempDir& d) {
             Invocation s = goldenRun(d, [](json& r) { setFirstOutputFile(r, "pipe.raw"); });
             if (::mkfifo((goldenDir(d) + "/pipe.raw").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
             return s;
         },
         2, {"pipe.raw", "outputs.0[0].file", "not a regular file"}},
        {"GoldenFileOfOtherSize",
         [](const TempDir& d) {
             Invocation s = goldenRun(d, [](json&) {});
             writeFile(goldenDir(d) + "/out_0_0.raw", "short");
             return s;
         },
         2, {"out_0_0.raw", "outputs.0[0].file", "bytes"}},
        {"GoldenFileNameNotText",
         [](const TempDir& d) { return goldenRun(d, [](json& r) { r["outputs"]["0"][0]["file"] = 5; }); },
         2, {"result.json", "outputs.0[0].file"}},
        {"GoldenPortsNotAnObject",
         [](const TempDir& d) { return goldenRun(d, [](json& r) { r["inputs"] = "none"; }); },
         2, {"result.json", "inputs"}},
        {"GoldenResultJsonCutShort",
         [](const TempDir& d) {
             Invocation s = goldenRun(d, [](json&) {});
             writeFile(goldenDir(d) + "/result.json", "{\"outputs\": {\"0\": [");
             return s;
         },
         2, {"result.json", "malformed JSON"}},
        // A properties file that is no regular file.
        {"PropertiesFileFifo",
         [](const TempDir& d) {
             Invocation s = idleRun(d, [](json&) {});
             if (::mkfifo((d / "props").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
             s.env["PELTA_PROPERTIES"] = d / "props";
             return s;
         },
         2, {"PELTA_PROPERTIES", "props", "not a regular file"}},
        // Commands that do not check the file themselves: the plugins' property lookups skip it
        // and say so in the Android log (echoed here), instead of waiting on the FIFO.
        {"PropertiesFileFifoForTheLookups",
         [](const TempDir& d) {
             if (::mkfifo((d / "props").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
             return Invocation{{"info", "idle"}, {{"PELTA_PROPERTIES", d / "props"}, {"PELTA_LOG", "stderr"}}};
         },
         0, {"PELTA_PROPERTIES ignored", "not a regular file"}},
        {"PropertiesFileDevZero",
         [](const TempDir& d) {
             Invocation s = idleRun(d, [](json&) {});
             s.env["PELTA_PROPERTIES"] = "/dev/zero";
             return s;
         },
         2, {"PELTA_PROPERTIES", "/dev/zero", "not a regular file"}},
        {"PropertiesFileOf8MB",
         [](const TempDir& d) {
             Invocation s = idleRun(d, [](json&) {});
             writeFile(d / "props", std::string(8u << 20, '#'));
             s.env["PELTA_PROPERTIES"] = d / "props";
             return s;
         },
         2, {"PELTA_PROPERTIES", "props", "bytes"}},
        // A tolerance that is not a sample difference.
        {"NegativeTolerance",
         [](const TempDir& d) {
             Invocation s = goldenRun(d, [](json&) {});
             s.args.insert(s.args.end(), {"--tolerance", "-1"});
             return s;
         },
         2, {"--tolerance"}},
        {"TextTolerance",
         [](const TempDir& d) {
             Invocation s = goldenRun(d, [](json&) {});
             s.args.insert(s.args.end(), {"--tolerance", "three"});
             return s;
         },
         2, {"--tolerance"}},
    };
    return cases;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

// Refused: exit 2, one line on standard error naming the file and field, no result or capture
// folder. Handled: exit 0. Either within the processor-time bound, without being stopped, and
// natively within the address-space limit.
TEST_P(HostileInput, RefusedOrHandledWithinBounds) {
    TempDir dir;
    const Invocation setup = GetParam().make(dir);
    HostLimits limits;
    limits.timeoutSeconds = timeout();
    if (!kSlowBuild) limits.addressSpaceBytes = kAddressSpaceBytes;
    const HostRun run = runHostLimited(setup.args, dir.path(), setup.env, limits);

    // In the XML report: what each case costs now.
    RecordProperty("cpu_ms", static_cast<int>(run.cpuSeconds * 1000));
    RecordProperty("wall_ms", static_cast<int>(run.seconds * 1000));
    RecordProperty("peak_rss_kb", static_cast<int>(run.peakRssKb));
    const std::string shownErr = run.err.size() > 2000 ? run.err.substr(0, 2000) + "..." : run.err;
    EXPECT_FALSE(run.timedOut) << "stopped after " << run.seconds << " s";
    EXPECT_LT(run.cpuSeconds, cpuBound()) << "processor seconds; " << run.seconds << " s wall time";
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << shownErr;
    if (!kSanitized) {
        EXPECT_LT(run.peakRssKb, kPeakRssKb) << "peak resident set in kB";
    }
    for (const std::string& piece : GetParam().says)
        EXPECT_NE(run.err.find(piece), std::string::npos) << "\"" << piece << "\" not in: " << shownErr;
    if (GetParam().exitCode == 2) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shownErr;
        EXPECT_EQ(run.err.rfind("pelta-host: ", 0), 0u) << shownErr;
        EXPECT_FALSE(fs::exists(dir / "out")) << "a result folder was written";
        EXPECT_FALSE(fs::exists(dir / "cap")) << "a capture folder was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelta::test
