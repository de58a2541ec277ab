// Where the time of a 12-megapixel pelta-host command goes, phase by phase, against what the
// libraries underneath take for the same work. Three commands as a user runs them:
//   (a) `run` of a gain-map capture (SDR JPEG + HDR PNG, ratio path) including ultrahdr.jpg, with
//       and without previews, against libjpeg-turbo coding the same base and map at the same
//       settings;
//   (b) `import` of that JPEG and 16-bit PNG, against libjpeg-turbo and libpng decoding them;
//   (c) `run` of a six-frame 12 MP deflicker burst (with and without previews), against the
//       plugin's own request time (request_ms in summary.json).
// The whole commands are the real pelta-host binary (median of --reps runs); the phases are the
// same library calls a run makes, one by one in this process (medians too), to show which one
// costs what. The floors are measured in this process, on huge pages as pelta-host allocates, and
// in a plain process of this program (glibc's malloc as it comes).
//
//   taskset -c 0,1 build/release/bin/pelta_host_phase_bench [--reps N] [--work DIR] [--keep]
//   pelta_host_phase_bench --fidelity RESULT_DIR   # the fidelity figure of a result, every digit
//
// Inputs are made once per work folder (a few seconds); --keep leaves them for the next run.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it needs size_t and FILE
#include <png.h>

#include <nlohmann/json.hpp>

#include "capture/BufferFiles.h"
#include "capture/CaptureParser.h"
#include "capture/CaptureWriter.h"
#include "capture/ScopedProperties.h"
#include "common/ParallelJobs.h"
#include "common/Progress.h"
#include "decisions/RunDecision.h"
#include "deflicker_testing.h"
#include "dng_writer.h"
#include "host_process.h"
#include "import/HdrColourConversion.h"
#include "import/ImportOptions.h"
#include "import/InputPicture.h"
#include "import/PluginCaptures.h"
#include "import/SdrColourConversion.h"
#include "pictures/JpegReader.h"
#include "pictures/PngReader.h"
#include "results/ResultWriter.h"
#include "run/ChildRun.h"
#include "run/PluginLibrary.h"
#include "run/LargePages.h"
#include "run/PluginRunner.h"
#include "ultrahdr/FidelityFigure.h"
#include "ultrahdr/HdrInputFolder.h"
#include "ultrahdr/HdrRebuild.h"
#include "ultrahdr/UltraHdrResult.h"

namespace {

namespace fs = std::filesystem;
namespace host = pelta::host;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// 4000 x 3000 is exactly 12,000,000 pixels. writePhotoPair fills the rows in bands of 100, so a
// height that is not a multiple of 100 would leave rows at the bottom black. Both sizes are even,
// so 4:2:0 chroma is 2000 x 1500 with nothing rounded.
constexpr uint32_t kWidth = 4000, kHeight = 3000;
constexpr int kBurstFrames = 6;
// The primary quality goes both to the encoding floor and to writeUltraHdrFromResult; the map
// quality is used by the floor alone, so it has to agree with what the library picks by itself.
constexpr int kPrimaryQuality = 95, kMapQuality = 85;  // what `run` codes ultrahdr.jpg at by default
// run() compares this with the text of inputs.stamp and makes the inputs again when they differ.
// Change it whenever writePhotoPair or writeBurst would write something else, or a kept work
// folder goes on serving the old files.
constexpr const char* kInputsStamp = "phase-bench-inputs-1";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes the vector by value, so the sort leaves the caller's order alone. An even count gives the
// upper of the two middle values: {1, 2, 3, 4} gives element 2, which is 3. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A file that cannot be opened gives an empty string and no error; run() relies on this to see
// that a new work folder has no stamp yet.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string text = readText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// --- inputs ------------------------------------------------------------------------------------

// A photo pair of one sunlit scene: linear light up to ~5 x SDR white with fine texture and
// sensor-like grain; the SDR picture its clipped sRGB rendition as a camera JPEG (4:2:0, quality
// 95, no profile: sRGB), the HDR picture HLG at 1000 nits in BT.2020 (cICP), 16-bit PNG.
void writePhotoPair(const std::string& jpegPath, const std::string& pngPath) {
    // 36 MB for the 8-bit picture and 72 MB for the 16-bit one. The size_t in front makes the
    // whole product 64-bit on a 64-bit platform.
    std::vector<uint8_t> sdr(size_t{kWidth} * kHeight * 3);
    std::vector<uint8_t> hdr(size_t{kWidth} * kHeight * 6);  // big-endian 16-bit, as PNG stores it
    // Thirty jobs of 100 rows each. A job writes only the rows of its own band in both buffers, so
    // the jobs need no lock.
    std::vector<std::function<void()>> jobs;
    constexpr uint32_t kBand = 100;
    for (uint32_t band = 0; band < kHeight / kBand; ++band)
        jobs.push_back([&, band] {
            // The seed depends on the band alone, so the grain comes out the same whatever the
            // number of threads or the order in which bands finish.
            uint32_t noise = 987654321u + band;
            for (uint32_t y = band * kBand; y < (band + 1) * kBand; ++y)
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const double u = double(x) / kWidth, v = double(y) / kHeight;
                    double light[3];
                    // The top 40 percent, rows 0 to 1199, is sky with a Gaussian sun around column
                    // 2800, row 450. At its centre the light is 4.59, 4.79 and 4.975, which is
                    // where the scene's peak of about 5 x SDR white comes from.
                    if (v < 0.4) {
                        const double sun = std::exp(-(std::pow(u - 0.7, 2) + std::pow(v - 0.15, 2)) / 0.002);
                        light[0] = 0.5 + 0.6 * v + 4.0 * sun;
                        light[1] = 0.7 + 0.6 * v + 4.0 * sun;
                        light[2] = 1.3 + 0.5 * v + 3.6 * sun;
                    } else {
                        // The wall below is lit at 1.8 or in shadow at 0.15. The sine falls under
                        // -0.2 for u between about 0.37 and 0.68, so the shadow covers roughly
                        // columns 1486 to 2703 and the rest is lit.
                        const bool lit = std::sin(u * 9.0) > -0.2;
                        const double brick = 0.8 + 0.2 * std::sin(x * 0.35) * std::sin(y * 0.5);
                        const double base = (lit ? 1.8 : 0.15) * brick * (1.1 - 0.5 * v);
                        light[0] = base * 0.9;
                        light[1] = base * 0.7;
                        light[2] = base * 0.5;
                    }
                    // A linear congruential generator that wraps modulo 2^32, as unsigned
                    // arithmetic does. It steps once a pixel, outside the channel loop, so the
                    // three channels share one grain value and the grain changes brightness, not
                    // hue.
                    noise = noise * 1664525u + 1013904223u;
                    // The top byte is used because the low bits of such a generator repeat after
                    // short periods. 0 to 255 maps to a factor of 0.98 to 1.02.
                    const double grain = 1.0 + ((noise >> 24) / 255.0 - 0.5) * 0.04;
                    const size_t i = (size_t{y} * kWidth + x) * 3;
                    for (int c = 0; c < 3; ++c) {
                        const double l = std::max(0.0, light[c] * grain);
                        // Only the SDR picture is cut at 1.0: a lit wall at 1.3 and the sun at 4.9
                        // both end as 255 there, while the HDR code below still starts from the
                        // unclipped value. That difference is what gives the gain map something to
                        // hold.
                        const double clipped = std::min(1.0, l);
                        // The sRGB curve with its linear toe. Light of 0.5 gives about 0.735,
                        // stored as 188.
                        const double srgb =
                            clipped <= 0.0031308 ? clipped * 12.92 : 1.055 * std::pow(clipped, 1 / 2.4) - 0.055;
                        sdr[i + c] = static_cast<uint8_t>(std::lround(srgb * 255));
                        // Puts 1.0 at 203 of 1000 nits, so SDR white becomes 0.203 and light above
                        // about 4.93 clips, which touches only the very centre of the sun.
                        const double scene = std::min(1.0, l * 203.0 / 1000.0);
                        const double a = 0.17883277, b = 1 - 4 * a, cc = 0.5 - a * std::log(4 * a);
                        // The HLG curve: a square root below 1/12 and a logarithm above it,
                        // meeting at 0.5. SDR white at 0.203 takes the logarithm and comes out
                        // near 0.697, a code of about 45,670.
                        const double hlg = scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + cc;
                        const auto code = static_cast<uint16_t>(std::lround(hlg * 65535));
                        // High byte first, as PNG needs it. The writer below sets no byte swap, so
                        // the order made here is the order in the file: 0x1234 is stored as 0x12,
                        // 0x34.
                        hdr[(i + c) * 2] = static_cast<uint8_t>(code >> 8);
                        hdr[(i + c) * 2 + 1] = static_cast<uint8_t>(code & 0xFF);
                    }
                }
        });
    // Both buffers are read right after this and the jobs hold references to locals, so all jobs
    // must have ended when the call returns.
    host::runParallelJobs(jobs);

    {  // the JPEG, as a camera writes one
        FILE* file = std::fopen(jpegPath.c_str(), "wb");
        if (file == nullptr) throw std::runtime_error("cannot write " + jpegPath);
        jpeg_compress_struct cinfo;
        jpeg_error_mgr errors;
        // The error handler has to be in place before jpeg_create_compress, which may already
        // report through it. The standard handler prints the message and exits the process on a
        // fatal error, so no error return is handled below.
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; for RGB input they choose
        // Y'CbCr with chroma halved both ways. The quality follows because the defaults set a
        // quality of their own.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 95, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        // The library advances next_scanline itself with each row written; the loop only turns it
        // into an address.
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = sdr.data() + size_t{cinfo.next_scanline} * kWidth * 3;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(file);
    }
    {  // the PNG with its cICP chunk (BT.2020, HLG, RGB, full range)
        FILE* file = std::fopen(pngPath.c_str(), "wb");
        if (file == nullptr) throw std::runtime_error("cannot write " + pngPath);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, kWidth, kHeight, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_byte cicp[4] = {9, 18, 0, 1};
        png_unknown_chunk chunk{};
        // Five bytes, the closing zero included: chunk.name is a C string of four letters.
        std::memcpy(chunk.name, "cICP", 5);
        chunk.data = cicp;
        chunk.size = 4;
        chunk.location = PNG_HAVE_IHDR;
        // The capital P at the end of cICP marks the chunk as unsafe to copy, and libpng writes
        // such an unknown chunk only when told to keep it always. Without this call the file would
        // lose its colour description and no longer say that it is HLG.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>("cICP"), 1);
        png_set_unknown_chunks(png, info, &chunk, 1);
        // Writes the header and the chunks placed before the image data, so the cICP chunk must
        // have been attached by now.
        png_write_info(png, info);
        std::vector<png_bytep> rows(kHeight);
        // One pointer per row of 24,000 bytes, as png_write_image takes the picture; the samples
        // themselves are not copied.
        for (uint32_t y = 0; y < kHeight; ++y) rows[y] = hdr.data() + size_t{y} * kWidth * 6;
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
}

// Six 10-bit RGGB frames under 100 Hz light, the short ones banded, as DNGs.
std::vector<std::string> writeBurst(const std::string& dir) {
    pelta::deflicker::BandedBurstSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    // Exposure and amplitude go together by frame index. 10 ms is one whole period of 100 Hz
    // light, so the flicker averages out and the amplitude is 0; 2.5 ms sees a quarter of a
    // period, so its rows are banded.
    spec.exposureMs = {10.0, 2.5, 2.5, 10.0, 2.5, 10.0};
    spec.amplitude = {0.0, 0.25, 0.2, 0.0, 0.25, 0.0};
    const auto frames = pelta::deflicker::synthesiseBandedBurst(spec);
    std::vector<std::string> files;
    for (size_t i = 0; i < frames.size(); ++i) {
        pelta::test::DngSpec dng;
        dng.width = kWidth;
        dng.height = kHeight;
        dng.samples = frames[i];
        // The same exposure as a fraction of a second: 10 ms is 1/100 and 2.5 ms is 1/400.
        // Comparing doubles for equality works because the value is the very literal stored above.
        // A third exposure length would need a case of its own.
        dng.exposureDenominator = spec.exposureMs[i] == 10.0 ? 100 : 400;
        // run() builds the names f0.dng to f5.dng by itself for the import command, so a change of
        // the pattern has to be made there too.
        files.push_back((fs::path(dir) / ("f" + std::to_string(i) + ".dng")).string());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement.
        std::ofstream(files.back(), std::ios::binary) << pelta::test::makeDng(dng);
    }
    return files;
}

// --- the libraries alone -----------------------------------------------------------------------

// libjpeg-turbo decoding to RGB as import asks it (exact inverse transform, smooth upsampling).
void decodeJpegAlone(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& rgb) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header fills in the decoding defaults, so these choices must come after it, and
    // before jpeg_start_decompress, which fixes them.
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    // The output size is known only once decompression has started. The caller passes the same
    // vector for each repetition, so only the first one pays for allocating and clearing it.
    rgb.resize(size_t{cinfo.output_width} * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + size_t{cinfo.output_scanline} * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// libpng decoding the 16-bit file to host-order samples.
void decodePngAlone(const std::string& path, std::vector<uint16_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    // PNG samples are big-endian; this has libpng swap each pair of bytes for a little-endian
    // host. It must be asked for before png_read_update_info, which applies the transformations to
    // the row layout.
    png_set_swap(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    rgb.resize(size_t{w} * h * 3);
    std::vector<png_bytep> rows(h);
    // The rows point straight into the result, so libpng decodes in place and the floor has no
    // extra copy in it.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(rgb.data() + size_t{y} * w * 3);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
}

// libjpeg-turbo coding planar 4:2:0 (raw data in, no colour conversion) or grey at `quality`
// with optimised Huffman tables, as ultrahdr.jpg's images are coded.
size_t encodeAlone(const uint8_t* const* planes, const size_t* strides, int components, uint32_t width,
                   uint32_t height, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // A null pointer and a size of 0 make jpeg_mem_dest allocate the output and grow it as needed.
    // The buffer comes from malloc and belongs to this function, hence the free at the end. The
    // size is final only after jpeg_finish_compress.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_YCbCr : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Optimised tables need a pass over the whole picture to count symbols before any are written,
    // so the coefficients of all blocks are held in memory. This makes the floor slower than a
    // default encode, but it is the same work.
    cinfo.optimize_coding = TRUE;
    if (components == 3) {
        cinfo.raw_data_in = TRUE;
        // With raw data in, the library neither converts colours nor subsamples, so the factors
        // must describe planes that are already halved: 2 x 2 luma samples to each chroma sample.
        // They are set after the defaults, which would overwrite them.
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
        for (int i = 1; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (components == 3) {
        // One row of 4:2:0 blocks is 16 luma lines and 8 lines of each chroma plane;
        // jpeg_write_raw_data takes no fewer than that. It also reads whole blocks across, which
        // 4000 luma and 2000 chroma samples fill exactly.
        JSAMPROW y[16], cb[8], cr[8];
        JSAMPARRAY all[3] = {y, cb, cr};
        while (cinfo.next_scanline < cinfo.image_height) {
            const size_t row = cinfo.next_scanline;
            for (int r = 0; r < 16; ++r) y[r] = const_cast<JSAMPROW>(planes[0] + std::min<size_t>(row + r, height - 1) * strides[0]);
            for (int r = 0; r < 8; ++r) {
                const size_t cy = std::min<size_t>(row / 2 + r, (height + 1) / 2 - 1);
                cb[r] = const_cast<JSAMPROW>(planes[1] + cy * strides[1]);
                cr[r] = const_cast<JSAMPROW>(planes[2] + cy * strides[2]);
            }
            // Moves next_scanline on by 16, so the loop ends with it at 3008, past the height.
            jpeg_write_raw_data(&cinfo, all, 16);
        }
    } else {
        while (cinfo.next_scanline < cinfo.image_height) {
            // Grey needs no subsampling and goes in as ordinary scanlines. The stride steps over
            // any padding at the end of a row.
            JSAMPROW row = const_cast<JSAMPROW>(planes[0] + size_t{cinfo.next_scanline} * strides[0]);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return size;
}

// --- the table ---------------------------------------------------------------------------------

struct Line {
    std::string what;
    double seconds;
    std::string note;
};
// Filled by row() in the order of the calls and printed at the end of run(). Until then each line
// goes to stderr as progress, which leaves stdout to the finished table.
std::vector<Line> gTable;

void row(const std::string& what, double seconds, const std::string& note = "") {
    gTable.push_back({what, seconds, note});
    std::fprintf(stderr, "  %-52s %8.3f s  %s\n", what.c_str(), seconds, note.c_str());
}

// What f returns is dropped, so callers hand results out through captured references declared
// before the call.
template <typename F>
double timed(F&& f) {
    const auto start = Clock::now();
    f();
    return secondsSince(start);
}

// The verdict uses the unrounded ratio: 3.0 s against 2.0 s with a goal of 1.5 reads "1.50x the
// floor (goal 1.5x: met)", while a ratio of 1.504 also prints as 1.50x but is not met.
std::string ratioNote(double value, double floor, double goal, const char* what = "the floor") {
    char text[128];
    std::snprintf(text, sizeof text, "%.2fx %s (goal %.1fx: %s)", value / floor, what, goal,
                  value / floor <= goal ? "met" : "not met");
    return text;
}

// --- whole commands ----------------------------------------------------------------------------

struct Options {
    int reps = 3;
    std::string work;
    bool keep = false;
    bool floorsOnly = false;  // print the floors as JSON and end (the plain-process measurement)
    std::string fidelityOf;   // print the fidelity figure of this result folder to the last digit and end
};

// The time covers the whole process, from start to exit. All repetitions write to the same output
// folder, and the first one that fails ends the bench with the command's error text.
double hostSeconds(const std::vector<std::string>& args, const std::string& cwd, int reps, json* summary = nullptr,
                   const std::string& outDir = "") {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        const auto start = Clock::now();
        const pelta::test::HostRun run = pelta::test::runHost(args, cwd);
        times.push_back(secondsSince(start));
        if (run.exitCode != 0) throw std::runtime_error("pelta-host failed: " + run.err);
    }
    // Read after the loop, so the summary is that of the last repetition, while the time returned
    // is the median of them all. outDir is relative to cwd, as it is on the command line.
    if (summary != nullptr) *summary = json::parse(readText((fs::path(cwd) / outDir / "summary.json").string()));
    return median(times);
}

// Looks for the option's text anywhere in the help of the command, so an option whose name is part
// of a longer one would count as found.
bool hostHasOption(const std::string& command, const std::string& option) {
    const pelta::test::HostRun help = pelta::test::runHost({command, "--help"}, ".");
    return help.out.find(option) != std::string::npos;
}

// The commands timed here run one capture each, so the first entry is the one wanted.
double requestSeconds(const json& summary) { return summary["captures"][0]["request_ms"].get<double>() / 1000.0; }

// --- the floors -------------------------------------------------------------------------------

struct Floors {
    // Median seconds: decoding the JPEG and the PNG, then encoding the base and the map.
    double jpeg = 0, png = 0, base = 0, map = 0;
};

// The libraries alone on the same files and buffers: decoding the photo pair, coding the gain-map
// result's SDR input (planar copies made beforehand) and its map.
Floors measureFloors(const std::string& work, int reps) {
    // Needs the photo pair and the gm-phases result already in the work folder, so it runs after
    // runPhases for the gain map. The same holds for the plain process, which reads the same
    // folder.
    const std::string jpg = (fs::path(work) / "photo.jpg").string(), png = (fs::path(work) / "photo.png").string();
    std::vector<uint8_t> rgb8;
    std::vector<uint16_t> rgb16;
    std::vector<double> jpegTimes, pngTimes, base, gain;
    for (int i = 0; i < reps; ++i) {
        // Both decodes start from the file on disk: the JPEG's bytes are read within the timed
        // call and libpng reads through stdio.
        jpegTimes.push_back(timed([&] { decodeJpegAlone(readBytes(jpg), rgb8); }));
        pngTimes.push_back(timed([&] { decodePngAlone(png, rgb16); }));
    }
    const std::string res = (fs::path(work) / "gm-phases").string();
    const json top = json::parse(readText(res + "/result.json"));
    const json& in = top["inputs"]["0"][0];
    // scanline is the number of rows the luma plane takes up in the file, which may exceed the
    // picture height; the chroma begins after stride x scanline bytes.
    const uint32_t stride = in["stride"], scanline = in.value("scanline", kHeight);
    const std::vector<uint8_t> yuv = readBytes(res + "/" + in["file"].get<std::string>());
    const size_t cw = (kWidth + 1) / 2, ch = (kHeight + 1) / 2;
    std::vector<uint8_t> cb(cw * ch), cr(cw * ch);
    // Splits the interleaved Cb, Cr plane into the two planes libjpeg-turbo takes, outside the
    // timing. With a stride of 4000 and 3000 scanlines, the second chroma pair of the first row is
    // at bytes 12,000,002 and 12,000,003.
    for (size_t y = 0; y < ch; ++y)
        for (size_t x = 0; x < cw; ++x) {
            cb[y * cw + x] = yuv[size_t{stride} * scanline + y * stride + 2 * x];
            cr[y * cw + x] = yuv[size_t{stride} * scanline + y * stride + 2 * x + 1];
        }
    const json& out = top["outputs"]["0"][0];
    const std::vector<uint8_t> map = readBytes(res + "/" + out["file"].get<std::string>());
    // The map is taken to be half the picture each way, 2000 x 1500; only its stride is read from
    // result.json.
    const uint32_t mapW = kWidth / 2, mapH = kHeight / 2, mapStride = out["stride"];
    for (int i = 0; i < reps; ++i) {
        const uint8_t* planes[3] = {yuv.data(), cb.data(), cr.data()};
        // The luma keeps the stride of the buffer file, while the two copies are packed without
        // padding.
        const size_t strides[3] = {stride, cw, cw};
        base.push_back(timed([&] { encodeAlone(planes, strides, 3, kWidth, kHeight, kPrimaryQuality); }));
        const uint8_t* grey[1] = {map.data()};
        const size_t greyStride[1] = {mapStride};
        gain.push_back(timed([&] { encodeAlone(grey, greyStride, 1, mapW, mapH, kMapQuality); }));
    }
    // Filled by position, so the order must stay that of the members of Floors.
    return {median(jpegTimes), median(pngTimes), median(base), median(gain)};
}

// Set in main before run() is called; plainFloors puts it into its shell command.
std::string gSelf;  // this program, for the plain-process floors

// The same floors in a process of this program with malloc as a plain program has it (no huge
// pages): what libjpeg-turbo and libpng take for a program that links them and nothing else.
bool plainFloors(const Options& o, Floors& f);

// --- phases of one run, in this process --------------------------------------------------------

struct RunPhases {
    // Seconds, and not to be added up: request is part of plugin, buffersAndJson repeats part of
    // results, and the last two repeat steps inside fidelity.
    double read = 0, plugin = 0, request = 0, decisions = 0, results = 0, buffersAndJson = 0, ultraHdr = 0,
           fidelity = 0, fidelityInput = 0, fidelityDecode = 0;
    long childFaults = 0;
};

// Each phase feeds the next: the parsed capture goes to the child, its record to the decision,
// both to the result writer, and the folder written there to the ultrahdr.jpg and fidelity steps.
// The calls cannot be reordered.
RunPhases runPhasesOnce(const std::string& capturePath, const std::string& outDir, bool gainMap) {
    RunPhases p;
    host::Capture capture;
    p.read = timed([&] { capture = host::parseCaptureFile(capturePath); });
    // Lives until the function returns, so it is in place for the child process and for every
    // later phase.
    host::ScopedProperties properties(capture.properties);
    // Emptied first, so that no file of an earlier repetition is found by the steps that read the
    // folder back.
    fs::remove_all(outDir);
    fs::create_directories(outDir);
    host::ChildResult child;
    p.plugin = timed([&] {
        // The lambda does its work in the child and its record is passed back, so this figure
        // holds starting the process, loading the library, the request and the trip back.
        child = host::runInChildProcess(capture, [&](const host::ChildSide& side) {
            host::PluginLibrary library(capture.library, capture.baseDir, capture.file, "library", side.observeCall);
            rusage before{};
            // Taken after the library is loaded, so the faults of loading it are not counted.
            getrusage(RUSAGE_SELF, &before);
            host::RunRecord record = host::runPlugin(capture, library, side.observeCall);
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            // A variable set in the child would not change in this process, so the count travels
            // as a line of text in the record.
            record.hostLog.push_back("minor faults " + std::to_string(after.ru_minflt - before.ru_minflt));
            return record;
        });
    });
    p.request = child.record.requestMs / 1000.0;
    for (const std::string& line : child.record.hostLog)
        if (line.rfind("minor faults ", 0) == 0) p.childFaults = std::stol(line.substr(13));
    host::RunDecision decision;
    p.decisions = timed([&] { decision = host::decideRun(capture, child.record, child.prior); });
    p.results = timed([&] { host::writeResults(capture, child.record, outDir, child.prior, decision); });
    // The same buffers and result.json alone (no previews), into a folder of their own.
    const std::string plain = outDir + "-plain";
    fs::remove_all(plain);
    fs::create_directories(plain);
    p.buffersAndJson = timed([&] {
        // Inputs and outputs have the same type and can use the same port number, so the address
        // of the map tells which one is being saved, and bufferStem keeps their file names apart.
        for (const host::ImagePorts* ports : {&capture.inputs, &capture.outputs})
            for (const auto& [port, images] : *ports)
                for (size_t i = 0; i < images.size(); ++i)
                    host::saveImageFile(images[i], (fs::path(plain) / (host::bufferStem(ports == &capture.outputs, port, i) +
                                                                       ".raw")).string());
        // The temporary stream closes at the end of the statement, so the flush is still inside
        // the timing.
        std::ofstream(fs::path(plain) / "result.json")
            << host::resultJson(capture, child.record, plain, {}, decision.analysis).dump(2);
    });
    fs::remove_all(plain);
    if (gainMap) {
        const std::string file = (fs::path(outDir) / "ultrahdr.jpg").string();
        // Reads the folder writeResults has just filled, and must come before the fidelity figure,
        // which needs the JPEG.
        p.ultraHdr = timed([&] { host::uhdr::writeUltraHdrFromResult(outDir, file, kPrimaryQuality); });
        std::string reason;
        // Only the time is wanted here; the figure itself is dropped.
        p.fidelity = timed([&] { host::uhdr::resultFidelity(outDir, file, &reason); });
        // Its first two steps on their own: the HDR input read back, ultrahdr.jpg decoded.
        p.fidelityInput = timed([&] { host::uhdr::readHdrInput(outDir, &reason); });
        // Read outside the timing, so the decode figure has no file access in it.
        const std::vector<uint8_t> bytes = readBytes(file);
        // The constructor does the decoding, so building the object is the whole measurement.
        p.fidelityDecode = timed([&] { host::uhdr::HdrRebuilder rebuilt(bytes); });
    }
    return p;
}

// Each phase's median over `reps` runs.
RunPhases runPhases(const std::string& capturePath, const std::string& outDir, bool gainMap, int reps) {
    std::vector<RunPhases> all;
    for (int i = 0; i < reps; ++i) all.push_back(runPhasesOnce(capturePath, outDir, gainMap));
    // Takes a pointer to a member, so one lambda serves every field. Each field gets a median of
    // its own, so the numbers of one report may come from different repetitions.
    const auto pick = [&](double RunPhases::*field) {
        std::vector<double> v;
        for (const RunPhases& p : all) v.push_back(p.*field);
        return median(v);
    };
    RunPhases m;
    // A new timing in RunPhases has to be added to this list as well, or it is reported as 0.
    for (double RunPhases::*field : {&RunPhases::read, &RunPhases::plugin, &RunPhases::request, &RunPhases::decisions,
                                     &RunPhases::results, &RunPhases::buffersAndJson, &RunPhases::ultraHdr,
                                     &RunPhases::fidelity, &RunPhases::fidelityInput, &RunPhases::fidelityDecode})
        m.*field = pick(field);
    // The fault count is that of the last repetition, not a median. back() needs at least one
    // repetition, which main ensures.
    m.childFaults = all.back().childFaults;
    return m;
}

void printPhases(const std::string& name, const RunPhases& p, bool gainMap) {
    row(name + ": capture read (buffer files)", p.read);
    row(name + ": plugin (child process, trip back)", p.plugin,
        "request " + std::to_string(static_cast<int>(p.request * 1000)) + " ms, " + std::to_string(p.childFaults) +
            " minor faults in the request");
    row(name + ": decisions", p.decisions);
    row(name + ":   result writing (buffers, result.json)", p.buffersAndJson);
    // The two times are measured separately, so noise can make the part longer than the whole:
    // 0.50 s less 0.52 s is shown as 0.
    row(name + ":   previews (the rest of writeResults)", std::max(0.0, p.results - p.buffersAndJson));
    if (gainMap) {
        row(name + ": ultrahdr.jpg (read back, encode, write)", p.ultraHdr);
        row(name + ": fidelity figure", p.fidelity);
        row(name + ":   of it: HDR input read back", p.fidelityInput);
        row(name + ":   of it: ultrahdr.jpg decoded", p.fidelityDecode);
    }
}

bool plainFloors(const Options& o, Floors& f) {
    const std::string out = (fs::path(o.work) / "plain-floors.json").string();
    // glibc reads its tunables when a process starts, so they cannot be changed from within this
    // one and a new process is needed. Its stdout carries only the JSON line, which the shell puts
    // into the file.
    const std::string command = "GLIBC_TUNABLES=glibc.malloc.hugetlb=0 '" + gSelf + "' --floors-only --reps " +
                                std::to_string(o.reps) + " --work '" + o.work + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) return false;
    // Parsed without exceptions: broken text gives a value that is not an object. The function
    // then returns false with f untouched, and run() falls back to the floors of this process.
    const json j = json::parse(readText(out), nullptr, false);
    if (!j.is_object()) return false;
    f = {j["jpeg"], j["png"], j["base"], j["map"]};
    return true;
}

int run(const Options& o) {
    const std::string work = o.work;
    fs::create_directories(work);
    const std::string stamp = (fs::path(work) / "inputs.stamp").string();
    std::vector<std::string> dngs;
    for (int i = 0; i < kBurstFrames; ++i) dngs.push_back((fs::path(work) / ("f" + std::to_string(i) + ".dng")).string());
    const std::string jpg = (fs::path(work) / "photo.jpg").string(), png = (fs::path(work) / "photo.png").string();
    if (readText(stamp) != kInputsStamp) {
        std::fprintf(stderr, "making the inputs in %s\n", work.c_str());
        writePhotoPair(jpg, png);
        writeBurst(work);
        // Written last, so if making the inputs is interrupted there is no stamp and the next run
        // makes them again.
        std::ofstream(stamp) << kInputsStamp;
    }
    std::fprintf(stderr, "on %zu processor(s), %d run(s) of each command (median)\n", host::usableProcessors(), o.reps);

    // Captures made once by the binary, for the runs.
    pelta::test::runHost({"-q", "import", "--plugin", "gainmap", "--out", "gm-cap", "photo.jpg", "photo.png"}, work);
    std::vector<std::string> burstArgs = {"-q", "import", "--plugin", "deflicker", "--flicker-hz", "100", "--out", "df-cap"};
    for (int i = 0; i < kBurstFrames; ++i) burstArgs.push_back("f" + std::to_string(i) + ".dng");
    pelta::test::runHost(burstArgs, work);

    // The gain-map run's phases first: the encoding floor codes the SDR input and map it made.
    const RunPhases gm = runPhases((fs::path(work) / "gm-cap/capture.json").string(), (fs::path(work) / "gm-phases").string(), true, o.reps);
    // Both sets of floors are measured before any table line is printed, since the ratios in (b)
    // and (a) need them.
    const Floors floors = measureFloors(work, o.reps);
    Floors plain;
    const bool havePlain = plainFloors(o, plain);

    // (b) import against decoding alone.
    std::fprintf(stderr, "\n(b) import of a 12 MP JPEG + 16-bit PNG\n");
    // The plain process is the yardstick when it could be measured, otherwise the floors on huge
    // pages. Import has to decode both files, so the floor is the sum.
    const double decodeFloor = havePlain ? plain.jpeg + plain.png : floors.jpeg + floors.png;
    if (havePlain) {
        row("floor: libjpeg-turbo decode of the JPEG (plain process)", plain.jpeg);
        row("floor: libpng decode of the PNG (plain process)", plain.png);
    }
    row("floor: libjpeg-turbo decode of the JPEG (on huge pages)", floors.jpeg);
    row("floor: libpng decode of the PNG (on huge pages)", floors.png);
    {
        // Each import step is timed once, not as a median: the conversions work on the pictures
        // the readers filled, and buildCapture then takes them over.
        host::import::JpegPicture jpeg;
        host::import::PngPicture hdr;
        row("import: JPEG read (pelta-host's reader)", timed([&] { jpeg = host::import::readJpeg(jpg); }));
        row("import: PNG read (pelta-host's reader)", timed([&] { hdr = host::import::readPng(png); }));
        row("import: SDR colours to Display P3",
            timed([&] { host::import::convertSdrToDisplayP3(jpeg.image, jpeg.colour, jpg); }));
        row("import: HDR primaries to Display P3", timed([&] { host::import::convertHdrToDisplayP3(hdr.hdr, png); }));
        host::import::ImportOptions options;
        options.plugin = "gainmap";
        options.files = {jpg, png};
        std::vector<host::import::InputPicture> pictures(2);
        // The pictures stand in the same order as options.files. Moving the images keeps the
        // timing below free of a copy of them.
        pictures[0].path = jpg;
        pictures[0].kind = host::import::PictureKind::Sdr;
        pictures[0].sdr = std::move(jpeg.image);
        pictures[1].path = png;
        pictures[1].kind = host::import::PictureKind::Hdr;
        pictures[1].hdr = std::move(hdr.hdr);
        host::import::ImportedCapture imported;
        row("import: capture made (Y'CbCr 4:2:0, P010)",
            timed([&] { imported = host::import::buildCapture(options, std::move(pictures)); }));
        const std::string dir = (fs::path(work) / "phase-cap").string();
        fs::remove_all(dir);
        fs::create_directories(dir);
        row("import: capture written", timed([&] { host::writeCaptureFolder(imported.capture, imported.description, dir); }));
    }
    // Goes to a folder of its own, so gm-cap stays as it is for the runs in (a).
    const double importTotal =
        hostSeconds({"-q", "import", "--plugin", "gainmap", "--out", "gm-cap2", "photo.jpg", "photo.png"}, work, o.reps);
    row("pelta-host import (whole command)", importTotal,
        ratioNote(importTotal, decodeFloor, 2.0) +
            (havePlain ? "; " + ratioNote(importTotal, floors.jpeg + floors.png, 2.0, "huge-page floor") : ""));

    // (a) the gain-map run against encoding alone.
    std::fprintf(stderr, "\n(a) run of the 12 MP gain-map capture, ultrahdr.jpg included\n");
    // The result holds two JPEG images, so the floor is the base and the map together.
    const double encodeFloor = havePlain ? plain.base + plain.map : floors.base + floors.map;
    if (havePlain) {
        row("floor: libjpeg-turbo encode of the base, 4:2:0 q95 (plain process)", plain.base);
        row("floor: libjpeg-turbo encode of the map, grey q85 (plain process)", plain.map);
    }
    row("floor: libjpeg-turbo encode of the base (on huge pages)", floors.base);
    row("floor: libjpeg-turbo encode of the map (on huge pages)", floors.map);
    // Measured near the top of run() and printed here, where the table has its place for it.
    printPhases("gain map", gm, true);
    json gmSummary;
    // The whole command includes the plugin's request, but the floor is encoding alone, so
    // request_ms is noted beside the ratio to show how much of it the plugin takes.
    const double gmTotal = hostSeconds({"-q", "run", "gm-cap/capture.json", "--out", "gm-res"}, work, o.reps, &gmSummary, "gm-res");
    row("pelta-host run, gain map (whole command)", gmTotal,
        "request_ms " + std::to_string(static_cast<int>(requestSeconds(gmSummary) * 1000)) + "; " +
            ratioNote(gmTotal, encodeFloor, 1.5));
    // A pelta-host without the option can still be measured; only the lines without previews are
    // left out.
    const bool lean = hostHasOption("run", "--no-previews");
    if (lean) {
        const double gmLean =
            hostSeconds({"-q", "run", "gm-cap/capture.json", "--out", "gm-lean", "--no-previews"}, work, o.reps);
        row("pelta-host run --no-previews, gain map (whole command)", gmLean,
            ratioNote(gmLean, encodeFloor, 1.5) +
                (havePlain ? "; " + ratioNote(gmLean, floors.base + floors.map, 1.5, "huge-page floor") : ""));
    }

    // (c) the deflicker burst against the plugin's own request time.
    std::fprintf(stderr, "\n(c) run of six 12 MP frames, deflicker\n");
    // No ultrahdr.jpg is made for this capture, so the fields for it and for the fidelity figure
    // stay 0 and are not printed.
    const RunPhases df = runPhases((fs::path(work) / "df-cap/capture.json").string(), (fs::path(work) / "df-phases").string(), false, o.reps);
    printPhases("deflicker", df, false);
    json dfSummary;
    const double dfTotal = hostSeconds({"-q", "run", "df-cap/capture.json", "--out", "df-res"}, work, o.reps, &dfSummary, "df-res");
    // The measure here is the plugin's own time, not a library's: a command of 1.8 s with a
    // request_ms of 1000 is 1.80x and meets the goal of 2.0.
    const double dfRequest = requestSeconds(dfSummary);
    row("pelta-host run, deflicker, previews (whole command)", dfTotal,
        "request_ms " + std::to_string(static_cast<int>(dfRequest * 1000)) + "; " + ratioNote(dfTotal, dfRequest, 2.0));
    if (lean) {
        json leanSummary;
        const double dfLean =
            hostSeconds({"-q", "run", "df-cap/capture.json", "--out", "df-lean", "--no-previews"}, work, o.reps, &leanSummary, "df-lean");
        // Taken from the lean run's own summary, so total and request belong to the same set of
        // commands.
        const double leanRequest = requestSeconds(leanSummary);
        row("pelta-host run --no-previews, deflicker (whole command)", dfLean,
            "request_ms " + std::to_string(static_cast<int>(leanRequest * 1000)) + "; " +
                ratioNote(dfLean, leanRequest, 2.0));
    } else {
        std::fprintf(stderr, "  (this pelta-host has no run --no-previews)\n");
    }

    std::printf("\n%-56s %9s  %s\n", "phase", "seconds", "");
    for (const Line& l : gTable) std::printf("%-56s %9.3f  %s\n", l.what.c_str(), l.seconds, l.note.c_str());
    // Removes the whole folder with everything in it, also one named by --work, unless --keep was
    // given. An exception skips this line, so the files of a failed run stay behind.
    if (!o.keep) fs::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.work = (fs::temp_directory_path() / "pelta-phase-bench").string();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A value that is not a number reads as 0 and becomes 1, so there is always one repetition
        // at least. An option that lacks its value falls through to the usage text.
        if (a == "--reps" && i + 1 < argc) o.reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--work" && i + 1 < argc) o.work = argv[++i];
        else if (a == "--keep") o.keep = true;
        else if (a == "--floors-only") o.floorsOnly = true;
        else if (a == "--fidelity" && i + 1 < argc) o.fidelityOf = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--reps N] [--work DIR] [--keep] | --fidelity RESULT_DIR\n", argv[0]);
            return 2;
        }
    }
    // As pelta-host does, unless told otherwise (the plain-process floors).
    host::preferLargePages(argv);
    // The resolved path of the running program, so the shell command finds it however this one was
    // started.
    gSelf = fs::canonical("/proc/self/exe").string();
    host::setProgressEnabled(false);
    try {
        if (!o.fidelityOf.empty()) {
            // Every digit: a change in how the figure is computed must leave it as it was.
            std::string reason;
            const auto f = host::uhdr::resultFidelity(o.fidelityOf, o.fidelityOf + "/ultrahdr.jpg", &reason);
            if (!f) throw std::runtime_error(reason);
            // 17 significant digits identify a double exactly, so two outputs are equal only if
            // the figures are equal to the last bit.
            std::printf("psnr_pq_db %.17g psnr_linear_db %.17g linear_peak %.17g\n", f->psnrPqDb, f->psnrLinearDb,
                        f->linearPeak);
            return 0;
        }
        if (o.floorsOnly) {
            const Floors f = measureFloors(o.work, o.reps);
            // The keys are the ones plainFloors reads back. Nothing else may go to stdout in this
            // mode, or the parse there fails.
            std::printf("%s\n", json{{"jpeg", f.jpeg}, {"png", f.png}, {"base", f.base}, {"map", f.map}}.dump().c_str());
            return 0;
        }
        return run(o);
    } catch (const std::exception& e) {
        // Failures exit with 1 and wrong arguments with 2; plainFloors takes either as no
        // measurement.
        std::fprintf(stderr, "phase bench: %s\n", e.what());
        return 1;
    }
}
