#include "pictures/DngReader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include <libraw.h>

#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "pictures/DngRawTags.h"

namespace pelta::host::import {

namespace {

// LibRaw's colour indices: 0 red, 1 green, 2 blue, 3 the second green of a Bayer pattern.
constexpr int kRed = 0, kBlue = 2;

bool isGreen(int colour) { return colour == 1 || colour == 3; }

// Android numbering of the 2 x 2 pattern from the colours of its four positions, or -1.
int androidArrangement(const int (&c)[4]) {
    const bool greensOnDiagonal = isGreen(c[1]) && isGreen(c[2]);
    const bool greensOnMain = isGreen(c[0]) && isGreen(c[3]);
    if (greensOnDiagonal && c[0] == kRed && c[3] == kBlue) return 0;  // RGGB
    if (greensOnMain && c[1] == kRed && c[2] == kBlue) return 1;      // GRBG
    if (greensOnMain && c[1] == kBlue && c[2] == kRed) return 2;      // GBRG
    if (greensOnDiagonal && c[0] == kBlue && c[3] == kRed) return 3;  // BGGR
    return -1;
}

// This LibRaw keeps a DNG's default crop only in its per-IFD records, which it shares with
// derived classes: the crop of the IFD the Bayer image came from.
class DngLibRaw : public LibRaw {
public:
    // Origin and size of the default crop, or nothing when that IFD carries none.
    bool defaultCrop(unsigned (&crop)[4]) const {
        const libraw_image_sizes_t& s = imgdata.sizes;
        for (const tiff_ifd_t& ifd : tiff_ifd) {
            const unsigned both = LIBRAW_DNGFM_CROPORIGIN | LIBRAW_DNGFM_CROPSIZE;
            if (ifd.t_width != s.raw_width || ifd.t_height != s.raw_height || ifd.samples != 1) continue;
            if ((ifd.dng_levels.parsedfields & both) != both) continue;
            for (int i = 0; i < 4; ++i) crop[i] = ifd.dng_levels.default_crop[i];
            return true;
        }
        return false;
    }
};

// LibRaw reports damaged data through a callback that would print to stderr; the import reports
// it in its own one error line instead.
struct DataProblem {
    bool seen = false;
    bool endOfFile = false;
};

void onDataError(void* data, const char*, const int offset) {
    auto* problem = static_cast<DataProblem*>(data);
    problem->seen = true;
    problem->endOfFile |= offset < 0;
}

std::string describe(int rc, const DataProblem& problem) {
    if (problem.endOfFile) return "truncated (unexpected end of file)";
    if (problem.seen) return std::string("damaged data (") + libraw_strerror(rc) + ")";
    return libraw_strerror(rc);
}

// LibRaw reads these tags leniently (any pattern as 2 x 2, a colour beyond blue as red, 0 bits
// per sample): the file must say exactly what the import takes.
void checkRawTags(const std::string& path, const DngRawTags& tags) {
    for (uint32_t bits : tags.bitsPerSample)
        if (bits == 0 || bits > 16)
            throw HostError(path, "BitsPerSample", std::to_string(bits) + "; a Bayer DNG has 1 to 16 bits per sample");
    if (tags.bitsPerSample.empty()) throw HostError(path, "BitsPerSample", "missing");
    if (!tags.cfaRepeat.empty() && tags.cfaRepeat != std::vector<uint32_t>{2, 2})
        throw HostError(path, "CFARepeatPatternDim",
                        tags.cfaRepeat.size() == 2
                            ? std::to_string(tags.cfaRepeat[0]) + "x" + std::to_string(tags.cfaRepeat[1]) +
                                  "; import takes a 2x2 Bayer pattern"
                            : "not a pair of rows and columns");
    if (tags.cfaPattern.size() != 4)
        throw HostError(path, "CFAPattern", std::to_string(tags.cfaPattern.size()) +
                                                " colours; import takes a 2x2 Bayer pattern (4 colours)");
    for (uint32_t colour : tags.cfaPattern)
        if (colour > 2)
            throw HostError(path, "CFAPattern", "colour " + std::to_string(colour) +
                                                    "; a Bayer pattern has 0 (red), 1 (green) and 2 (blue) only");
}

int64_t toNanoseconds(double seconds) {
    if (!(seconds > 0.0) || seconds > 1e6) return 0;  // absent, nonsense or beyond any exposure
    return std::llround(seconds * 1e9);
}

}  // namespace

RawFrame readDng(const std::string& path) {
    // LibRaw's state is large (several MB of tables): keep it off the stack.
    auto raw = std::make_unique<DngLibRaw>();
    DataProblem problem;
    raw->set_dataerror_handler(onDataError, &problem);
    int rc = raw->open_file(path.c_str());
    if (rc != LIBRAW_SUCCESS) throw HostError(path, "", "not a readable DNG: " + describe(rc, problem));
    const libraw_data_t& d = raw->imgdata;
    if (d.idata.dng_version == 0) throw HostError(path, "", "a TIFF-based file that is not a DNG");
    if (d.idata.filters == 0)
        throw HostError(path, "", "a DNG without a colour filter array (linear DNG); import takes Bayer DNGs");
    const std::optional<DngRawTags> tags = readDngRawTags(path);
    if (!tags)
        throw HostError(path, "", "no full-resolution colour filter array image (PhotometricInterpretation 32803) "
                                  "in its IFDs");
    checkRawTags(path, *tags);
    if (const std::optional<std::string> broken = brokenLosslessJpegPiece(path, *tags))
        throw HostError(path, "", "damaged image data: " + *broken);
    if (d.idata.filters < 1000 || d.idata.colors != 3)
        throw HostError(path, "", "a DNG whose colour filter array is not a 2x2 red-green-blue Bayer pattern");
    rc = raw->unpack();
    if (rc != LIBRAW_SUCCESS || problem.seen)
        throw HostError(path, "", "DNG data cannot be read: " + describe(rc, problem));
    if (d.rawdata.raw_image == nullptr)
        throw HostError(path, "", "a DNG without a single-plane Bayer image");

    const libraw_image_sizes_t& s = d.sizes;
    // The visible area must lie inside the stored samples before anything is copied out of them.
    const uint64_t rowSamples = s.raw_pitch / 2;
    if (s.width == 0 || s.height == 0 || uint64_t{s.left_margin} + s.width > rowSamples ||
        uint64_t{s.left_margin} + s.width > s.raw_width || uint64_t{s.top_margin} + s.height > s.raw_height ||
        uint64_t{s.width} * s.height > kMaxPixels)
        throw HostError(path, "", "DNG image size out of range");

    RawFrame frame;
    frame.width = s.width;
    frame.height = s.height;
    int colours[4];
    for (int i = 0; i < 4; ++i) colours[i] = raw->COLOR(i / 2, i % 2);
    const int arrangement = androidArrangement(colours);
    if (arrangement < 0)
        throw HostError(path, "", "a DNG whose colour filter array is not a 2x2 red-green-blue Bayer pattern");
    frame.arrangement = static_cast<uint8_t>(arrangement);

    frame.samples.resize(size_t{frame.width} * frame.height);
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint16_t* row = d.rawdata.raw_image + (size_t{y} + s.top_margin) * rowSamples + s.left_margin;
        std::copy(row, row + frame.width, frame.samples.begin() + size_t{y} * frame.width);
    }

    // Black: the common level, the per-colour offsets and a repeating pattern, where given.
    const libraw_colordata_t& c = d.color;
    const unsigned patternRows = c.cblack[4], patternCols = c.cblack[5];
    const bool hasPattern = patternRows > 0 && patternCols > 0 && patternRows * patternCols <= LIBRAW_CBLACK_SIZE - 6;
    for (int i = 0; i < 4; ++i) {
        const unsigned row = static_cast<unsigned>(i / 2), col = static_cast<unsigned>(i % 2);
        double black = double(c.black) + c.cblack[colours[i]];
        if (hasPattern) black += c.cblack[6 + (row % patternRows) * patternCols + col % patternCols];
        frame.blackLevel[i] = static_cast<float>(black);
    }
    frame.whiteLevel = c.maximum;
    frame.exposureNs = toNanoseconds(d.other.shutter);
    frame.iso = d.other.iso_speed > 0 && d.other.iso_speed < 1e7f ? static_cast<int32_t>(std::lround(d.other.iso_speed)) : 0;

    // White balance: the as-shot neutral (camera response to grey), gains its inverse with green 1.
    const libraw_dng_levels_t& levels = c.dng_levels;
    float response[3] = {0, 0, 0};
    if (levels.parsedfields & LIBRAW_DNGFM_ASSHOTNEUTRAL) {
        for (int i = 0; i < 3; ++i) response[i] = levels.asshotneutral[i];
    } else if (c.cam_mul[0] > 0 && c.cam_mul[1] > 0 && c.cam_mul[2] > 0) {
        for (int i = 0; i < 3; ++i) response[i] = 1.0f / c.cam_mul[i];
    }
    if (response[0] > 0 && response[1] > 0 && response[2] > 0)
        frame.gains = {response[1] / response[0], 1.0f, 1.0f, response[1] / response[2]};

    // Default crop, relative to the active area; the whole frame when the file gives none.
    frame.crop = {0, 0, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height)};
    unsigned defaultCrop[4] = {};
    if (raw->defaultCrop(defaultCrop) && defaultCrop[2] > 0 && defaultCrop[3] > 0) {
        const uint64_t left = defaultCrop[0], top = defaultCrop[1];
        const uint64_t width = defaultCrop[2], height = defaultCrop[3];
        if (left + width > frame.width || top + height > frame.height)
            throw HostError(path, "", "DNG default crop reaches outside the image");
        frame.crop = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(width),
                      static_cast<int32_t>(height)};
    }
    return frame;
}

}  // namespace pelta::host::import
