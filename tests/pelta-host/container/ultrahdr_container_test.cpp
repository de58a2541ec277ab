// The Ultra HDR container pelta-host writes, read back marker by marker: the reader's view is
// checked against the layout the file must have (offsets, lengths, order of segments), the
// images against libjpeg's decoding, the ICC profiles against the published colorants of their
// gamuts, and broken files against the reader's refusal.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "container/ContainerNamespaces.h"
#include "container/GainMapXmp.h"
#include "container/IsoGainMapMetadata.h"
#include "container/JpegSegments.h"
#include "container/MpfIndex.h"
#include "container/UltraHdrReader.h"
#include "ultrahdr/JpegCodec.h"
#include "ultrahdr/UltraHdrEncoder.h"
#include "ultrahdr/gainmapmath.h"

namespace pelta::host::uhdr {
namespace {

// An SDR picture with smooth gradients and a few hard edges, as 4:2:0 with interleaved chroma.
struct TestYuv {
    uint32_t width, height;
    // One stride serves both planes: a chroma row of (width + 1) / 2 byte pairs is as long as a
    // luma row, or one byte longer when the width is odd.
    size_t stride;
    // The luma rows, then the chroma rows directly behind them in the same buffer, so chroma
    // starts at stride * height.
    std::vector<uint8_t> planes;
    bool crFirst;
    // The view borrows: its pointers lead into `planes`, so this object must outlive the view and
    // the vector must not be resized while the view is in use.
    Yuv420View view() const {
        Yuv420View v;
        v.luma = planes.data();
        v.lumaStride = stride;
        v.chroma = planes.data() + stride * height;
        v.chromaStride = stride;
        v.crFirst = crFirst;
        v.width = width;
        v.height = height;
        return v;
    }
};

// `stride` 0: a few bytes wider than the row.
TestYuv makeYuv(uint32_t w, uint32_t h, bool crFirst, size_t stride = 0) {
    // The padding bytes of the default stride make a mix-up of width and stride visible as shifted
    // rows; a stride equal to the width is the tight case.
    TestYuv t{w, h, stride != 0 ? stride : size_t{w} + 6, {}, crFirst};
    // Rounded up, so that an odd height keeps a chroma row for its last luma row: 45 luma rows
    // give 23 chroma rows.
    const size_t chromaRows = (h + 1) / 2;
    t.planes.assign(t.stride * (h + chromaRows), 0);
    // A ramp from 40 to at most 189 along the row, and 40 more below the middle. The largest value
    // is 40 + 149 + 40 = 229, so the cast never wraps.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) t.planes[y * t.stride + x] = static_cast<uint8_t>(40 + (150 * x) / w + (y > h / 2 ? 40 : 0));
    uint8_t* chroma = t.planes.data() + t.stride * h;
    for (uint32_t y = 0; y < chromaRows; ++y)
        for (uint32_t x = 0; x < (w + 1) / 2; ++x) {
            // Cb climbs from 90 to at most 169 down the picture while Cr falls from 170 to at
            // least 111 along the row, so exchanging the two gives clearly different colours.
            const uint8_t cb = static_cast<uint8_t>(90 + (80 * y) / chromaRows);
            const uint8_t cr = static_cast<uint8_t>(170 - (60 * x) / ((w + 1) / 2));
            // An odd width in a row of exactly that many bytes holds only half of the last pair.
            if (2 * x < t.stride) chroma[y * t.stride + 2 * x] = crFirst ? cr : cb;
            // With width 33 and stride 33 the last pair is x = 16: its first byte goes to position
            // 32, and its second would land in the next row, or past the buffer's end in the last
            // row.
            if (2 * x + 1 < t.stride) chroma[y * t.stride + 2 * x + 1] = crFirst ? cb : cr;
        }
    return t;
}

// A diagonal ramp in rows without padding. x + y is at most w + h - 2, so the code stays below
// 255: an 8x8 map ends at 255 * 14 / 16 = 223.
std::vector<uint8_t> makeMap(uint32_t w, uint32_t h) {
    std::vector<uint8_t> map(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) map[y * w + x] = static_cast<uint8_t>((255 * (x + y)) / (w + h));
    return map;
}

// Boosts and capacities that are powers of two, so that the file's log2 values are exact numbers.
GainMapValues powerOfTwoValues() {
    GainMapValues v;
    v.maxContentBoost = 8.0f;    // log2 3
    v.minContentBoost = 0.5f;    // log2 -1
    // 1.25 and the two offsets, 1/64 and 1/32, are exact in binary too, so the tests can ask for
    // them within 1e-9.
    v.gamma = 1.25f;
    v.offsetSdr = 0.015625f;
    v.offsetHdr = 0.03125f;
    v.hdrCapacityMin = 2.0f;     // log2 1
    v.hdrCapacityMax = 16.0f;    // log2 4
    return v;
}

// The inputs stay beside the file made from them, so that a test can compare what it decodes with
// what went in.
struct Encoded {
    TestYuv sdr;
    std::vector<uint8_t> map;
    uint32_t mapWidth, mapHeight;
    std::vector<uint8_t> file;
};

// Builds the picture and a map of half its size each way, rounded up (71x45 gives 36x23), and
// encodes both. Tests that need one odd property change an argument and keep the defaults for the
// rest.
Encoded encode(uint32_t w, uint32_t h, bool crFirst, SdrGamut gamut, int quality = 95, size_t stride = 0,
               const GainMapValues& values = powerOfTwoValues()) {
    // The map and the file start empty and are filled in below. The order matters: the encoder
    // gets views into `e` itself, so both inputs must have their final contents before it is
    // called.
    Encoded e{makeYuv(w, h, crFirst, stride), {}, (w + 1) / 2, (h + 1) / 2, {}};
    e.map = makeMap(e.mapWidth, e.mapHeight);
    e.file = encodeUltraHdr(e.sdr.view(), gamut, GreyView{e.map.data(), e.mapWidth, e.mapWidth, e.mapHeight}, values,
                            quality);
    return e;
}

// Each byte is widened before its shift: a plain uint8_t would become a signed int, which a first
// byte of 0x80 or more overflows when moved up by 24 bits. Four bytes must be readable at `p`.
uint32_t bigEndian32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Names a segment by the namespace its payload starts with, or else by its marker in hex, such as
// "E0". The marker alone would not do, because ICC profiles and MP indices share APP2.
std::string segmentName(const std::vector<uint8_t>& file, const JpegSegment& s) {
    for (const std::string& ns : {kXmpNamespace, kIsoGainMapNamespace, kMpfNamespace, kIccNamespace}) {
        const std::string prefix = payloadPrefix(ns);
        // The size is compared first, since memcmp on a payload shorter than the prefix would read
        // on into whatever follows it.
        if (s.payloadSize >= prefix.size() && std::memcmp(file.data() + s.payloadStart, prefix.data(), prefix.size()) == 0)
            return ns;
    }
    char text[8];
    std::snprintf(text, sizeof(text), "%02X", s.marker);
    return text;
}

// Keeps the order of the file, so that a test can ask for a segment by its position.
std::vector<std::string> segmentNames(const std::vector<uint8_t>& file, const JpegImageLayout& layout) {
    std::vector<std::string> names;
    for (const JpegSegment& s : layout.segments) names.push_back(segmentName(file, s));
    return names;
}

struct LayoutCase {
    uint32_t width, height;
    bool crFirst;
    SdrGamut gamut;
    int quality;
    size_t stride = 0;  // 0: wider than the row
};

// GoogleTest finds this function through the namespace of LayoutCase and uses it in failure
// messages in place of a dump of the raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class UltraHdrLayout : public ::testing::TestWithParam<LayoutCase> {};

// Takes one encoded file apart in layers: image bounds, segment order, MP index, ISO blocks,
// values, pixels. Where a number is written in more than one place, each place is compared with
// the real position in the file.
TEST_P(UltraHdrLayout, EveryMarkerReadsBackWithConsistentOffsetsAndLengths) {
    const LayoutCase& k = GetParam();
    const Encoded e = encode(k.width, k.height, k.crFirst, k.gamut, k.quality, k.stride);
    const std::vector<uint8_t>& file = e.file;
    // The reader throws when the pieces of a file disagree, so such a file fails here, before the
    // checks of single fields.
    const UltraHdrFile f = readUltraHdr(file);

    // Two images back to back, nothing before, between or after them.
    EXPECT_EQ(f.primary.start, 0u);
    EXPECT_EQ(f.secondary.start, f.primary.end);
    EXPECT_EQ(f.secondary.end, file.size());
    // `end` is one past the image's last byte, which puts the two bytes of the EOI marker at end -
    // 2 and end - 1.
    EXPECT_EQ(file[f.primary.end - 2], 0xFF);
    EXPECT_EQ(file[f.primary.end - 1], kMarkerEoi);

    // Segment order: JFIF, container XMP, ICC, ISO version; tables; the MP index right before
    // the scan. The gain map: its XMP, its ISO block, then its own tables.
    std::vector<std::string> primary = segmentNames(file, f.primary);
    // Four segments are fixed at the front and two at the back, so seven leaves room for at least
    // one table between them. It is an ASSERT because the indexing below needs the elements to
    // exist.
    ASSERT_GE(primary.size(), 7u);
    EXPECT_EQ(primary[0], "E0");
    EXPECT_EQ(primary[1], kXmpNamespace);
    EXPECT_EQ(primary[2], kIccNamespace);
    EXPECT_EQ(primary[3], kIsoGainMapNamespace);
    EXPECT_EQ(primary[primary.size() - 2], kMpfNamespace);
    EXPECT_EQ(primary.back(), "DA");
    const std::vector<std::string> secondary = segmentNames(file, f.secondary);
    ASSERT_GE(secondary.size(), 4u);
    EXPECT_EQ(secondary[0], kXmpNamespace);
    EXPECT_EQ(secondary[1], kIsoGainMapNamespace);
    // JFIF requires its segment directly after SOI. The gain map has its XMP there, so it must
    // carry no JFIF segment at all.
    EXPECT_EQ(std::count(secondary.begin(), secondary.end(), "E0"), 0) << "a JFIF segment after other segments";

    // MP index: two entries, big-endian, the primary from offset 0 to its EOI, the gain map at
    // its SOI counted from the index's byte-order mark.
    EXPECT_TRUE(f.mpf.bigEndian);
    EXPECT_EQ(f.mpf.version, "0100");
    EXPECT_EQ(f.mpf.numberOfImages, 2u);
    ASSERT_EQ(f.mpf.entries.size(), 2u);
    EXPECT_EQ(f.mpf.entries[0].attribute, kMpAttributePrimaryJpeg);
    // Zero is the format's fixed value for the first image. Unlike the second entry's offset, it
    // is not counted from the byte-order mark.
    EXPECT_EQ(f.mpf.entries[0].offset, 0u);
    EXPECT_EQ(f.mpf.entries[0].size, f.primary.end);
    EXPECT_EQ(f.mpf.entries[1].attribute, 0u);
    EXPECT_EQ(f.mpf.entries[1].size, file.size() - f.primary.end);
    // For example, an index starting at byte 600 of a file whose primary ends at 10000 must hold
    // the offset 9400.
    EXPECT_EQ(f.mpfIndexStart + f.mpf.entries[1].offset, f.primary.end);
    EXPECT_EQ(file[f.mpfIndexStart], 0x4D);
    // "MM" marks big-endian order as in TIFF, and 0x002A is TIFF's number 42 written in that
    // order.
    EXPECT_EQ(bigEndian32(file.data() + f.mpfIndexStart), 0x4D4D002Au);
    // The gain map's length stands in the container directory as well as in the MP index, and both
    // must match the bytes that are there.
    EXPECT_EQ(f.directoryGainMapLength, file.size() - f.primary.end);

    // ISO: only the version in the primary; one channel in the base colour space, forward.
    EXPECT_TRUE(f.primaryIso.versionOnly);
    EXPECT_FALSE(f.secondaryIso.versionOnly);
    // Compared as a whole and not bit by bit, so that a stray multi-channel or common-denominator
    // flag fails as well.
    EXPECT_EQ(f.secondaryIso.flags, kIsoFlagBaseColourSpace);
    EXPECT_EQ(f.secondaryIso.channels, 1);

    // The values, in both forms, are the log2 of what was given.
    for (const GainMapLog2Values* v : {&f.xmpValues, &f.secondaryIso.values}) {
        // The same limits serve the XMP text and the ISO fractions. A minimum boost of 0.5 becomes
        // -1 and a maximum of 8 becomes 3.
        EXPECT_NEAR(v->gainMapMin, -1.0, 1e-9);
        EXPECT_NEAR(v->gainMapMax, 3.0, 1e-9);
        // Gamma and the two offsets are stored as given; the logarithm applies to the boosts and
        // the capacities.
        EXPECT_NEAR(v->gamma, 1.25, 1e-9);
        EXPECT_NEAR(v->offsetSdr, 0.015625, 1e-9);
        EXPECT_NEAR(v->offsetHdr, 0.03125, 1e-9);
        EXPECT_NEAR(v->hdrCapacityMin, 1.0, 1e-9);
        EXPECT_NEAR(v->hdrCapacityMax, 4.0, 1e-9);
    }
    EXPECT_EQ(xmpAttribute(f.secondaryXmp, "hdrgm:Version"), std::optional<std::string>("1.0"));
    // Compared as text, because XMP spells its booleans "True" and "False" with a capital letter.
    EXPECT_EQ(xmpAttribute(f.secondaryXmp, "hdrgm:BaseRenditionIsHDR"), std::optional<std::string>("False"));

    // Both images decode with libjpeg to their sizes; the primary carries the profile.
    const DecodedJpeg sdr = decodeJpeg(file.data(), f.primary.end);
    EXPECT_EQ(sdr.width, k.width);
    EXPECT_EQ(sdr.height, k.height);
    EXPECT_EQ(sdr.components, 3);
    EXPECT_EQ(sdr.icc, f.iccProfile);
    // Two empty profiles would also be equal, so the comparison above does not show by itself that
    // a profile is present.
    EXPECT_FALSE(sdr.icc.empty());
    // The decoder gets the gain map's own bytes and nothing else, which shows that it is a
    // complete JPEG without help from the primary.
    const DecodedJpeg map = decodeJpeg(file.data() + f.secondary.start, f.secondary.end - f.secondary.start);
    EXPECT_EQ(map.width, e.mapWidth);
    EXPECT_EQ(map.height, e.mapHeight);
    EXPECT_EQ(map.components, 1);
}

// The cases cover even and odd sizes, both chroma orders, padded and tight rows, both gamuts and a
// very low quality.
INSTANTIATE_TEST_SUITE_P(, UltraHdrLayout,
                         ::testing::Values(LayoutCase{64, 48, false, SdrGamut::DisplayP3, 95},
                                           LayoutCase{71, 45, true, SdrGamut::DisplayP3, 95},   // odd size, V first
                                           LayoutCase{33, 17, false, SdrGamut::Bt709, 80, 33},  // tight odd rows
                                           LayoutCase{35, 19, true, SdrGamut::DisplayP3, 90, 35},
                                           LayoutCase{300, 200, false, SdrGamut::DisplayP3, 10}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores.
                             // The fourth case becomes "35x19_P3_q90_CrFirst_tight".
                             const LayoutCase& k = info.param;
                             return std::to_string(k.width) + "x" + std::to_string(k.height) +
                                    (k.gamut == SdrGamut::DisplayP3 ? "_P3" : "_BT709") + "_q" +
                                    std::to_string(k.quality) + (k.crFirst ? "_CrFirst" : "") +
                                    (k.stride != 0 ? "_tight" : "");
                         });

// What a viewer sees of the primary: libjpeg's R'G'B' against the source's own conversion
// (BT.601 for Display P3, BT.709 for sRGB), and the map against the map that went in.
TEST(UltraHdrPixels, ImagesDecodeToTheirSourceWithinJpegError) {
    for (SdrGamut gamut : {SdrGamut::DisplayP3, SdrGamut::Bt709}) {
        const Encoded e = encode(96, 64, false, gamut);
        const UltraHdrFile f = readUltraHdr(e.file);
        const DecodedJpeg sdr = decodeJpeg(e.file.data(), f.primary.end);
        const Yuv420View v = e.sdr.view();
        // The matrix has to follow the gamut: converting with the other one would shift saturated
        // colours and count as JPEG error.
        auto convert = gamut == SdrGamut::DisplayP3 ? ultrahdr::p3YuvToRgb : ultrahdr::srgbYuvToRgb;
        double error = 0;
        for (uint32_t y = 0; y < v.height; ++y)
            for (uint32_t x = 0; x < v.width; ++x) {
                // Four pixels share one chroma pair. Pixel (5, 3) uses bytes 4 and 5 of chroma row
                // 1. The first byte is Cb here, because the picture was made with crFirst false.
                const uint8_t* pair = v.chroma + (y / 2) * v.chromaStride + (x / 2) * 2;
                const ultrahdr::Color c = convert(
                    {{{v.luma[y * v.lumaStride + x] / 255.0f, (pair[0] - 128) / 255.0f, (pair[1] - 128) / 255.0f}}});
                // The decoded picture has three bytes per pixel and no padding between rows,
                // unlike the source with its stride.
                const uint8_t* got = sdr.pixels.data() + (size_t{y} * v.width + x) * 3;
                error += std::fabs(got[0] - c.r * 255) + std::fabs(got[1] - c.g * 255) + std::fabs(got[2] - c.b * 255);
            }
        // The limit, in codes of 255, is on the mean over all pixels and channels, because JPEG
        // loss is uneven and single pixels at the hard edge may be further off.
        EXPECT_LT(error / (3.0 * v.width * v.height), 2.5) << gamutName(gamut);

        const DecodedJpeg map = decodeJpeg(e.file.data() + f.secondary.start, f.secondary.end - f.secondary.start);
        double mapError = 0;
        for (size_t i = 0; i < e.map.size(); ++i) mapError += std::fabs(double(map.pixels[i]) - e.map[i]);
        // The map is one smooth channel without chroma subsampling, so a tighter limit holds than
        // for the picture.
        EXPECT_LT(mapError / e.map.size(), 1.0) << gamutName(gamut);
    }
}

// The profiles' colorants, as the file carries them, against the published D50-adapted values
// of each gamut; the description names the gamut.
TEST(UltraHdrIcc, ProfileOfEachGamutHasItsPrimaries) {
    struct Case {
        SdrGamut gamut;
        const char* description;
        double red[3], green[3], blue[3];
    } cases[] = {
        {SdrGamut::DisplayP3, "Display P3", {0.5151, 0.2412, -0.0011}, {0.2920, 0.6922, 0.0419}, {0.1571, 0.0666, 0.7841}},
        {SdrGamut::Bt709, "sRGB", {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}},
    };
    for (const Case& k : cases) {
        const Encoded e = encode(32, 32, false, k.gamut);
        // The length stops at the end of the primary, so the profile checked is the one a decoder
        // finds without looking at the gain map.
        const DecodedJpeg sdr = decodeJpeg(e.file.data(), readUltraHdr(e.file).primary.end);
        cmsHPROFILE profile = cmsOpenProfileFromMem(sdr.icc.data(), static_cast<cmsUInt32Number>(sdr.icc.size()));
        // The calls below all need an open profile, so the test cannot go on with a null handle.
        ASSERT_NE(profile, nullptr) << k.description;
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
        char text[64] = {};
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof(text));
        EXPECT_STREQ(text, k.description);
        const std::pair<cmsTagSignature, const double*> colorants[] = {
            {cmsSigRedColorantTag, k.red}, {cmsSigGreenColorantTag, k.green}, {cmsSigBlueColorantTag, k.blue}};
        for (const auto& [tag, expected] : colorants) {
            // The tag data belongs to the profile and is gone once the profile is closed, so it
            // has to be compared before that.
            const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tag));
            ASSERT_NE(xyz, nullptr);
            // The profile stores these numbers in steps of 1/65536, far finer than this tolerance,
            // which leaves room for slightly different rounding of the adaptation.
            EXPECT_NEAR(xyz->X, expected[0], 0.002) << k.description;
            EXPECT_NEAR(xyz->Y, expected[1], 0.002) << k.description;
            EXPECT_NEAR(xyz->Z, expected[2], 0.002) << k.description;
        }
        // The sRGB transfer: code 0.5 is linear 0.214.
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
        ASSERT_NE(curve, nullptr);
        // ((0.5 + 0.055) / 1.055) ^ 2.4 is 0.2140. A plain gamma of 2.2 would give 0.2176 and
        // fail.
        EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), 0.2140, 0.0005);
        // A fixed creation date: the same result gives the same file, whenever it is written.
        struct tm made = {};
        ASSERT_TRUE(cmsGetHeaderCreationDateTime(profile, &made));
        // tm_year counts from 1900 and tm_mon from 0, so the three checks together mean 1 January
        // 2024.
        EXPECT_EQ(made.tm_year + 1900, 2024);
        EXPECT_EQ(made.tm_mon, 0);
        EXPECT_EQ(made.tm_mday, 1);
        cmsCloseProfile(profile);
    }
}

// The MP index body, byte for byte as the container layout gives it.
TEST(UltraHdrMpf, IndexBodyIsTheBigEndianLayout) {
    // Primary size, gain map size, gain map offset. All twelve bytes differ, so a reversed byte
    // order or two exchanged arguments cannot go unnoticed.
    const std::vector<uint8_t> body = mpfIndexBody(0x11223344, 0x0A0B0C0D, 0x01020304);
    const std::vector<uint8_t> expected = {
        0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                          // mark, IFD at 8
        0x00, 0x03,                                                              // three tags
        0xB0, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, '0', '1', '0', '0',      // version
        0xB0, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // two images
        0xB0, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x32,  // entries at 50
        0x00, 0x00, 0x00, 0x00,                                                  // no next IFD
        0x00, 0x03, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(body, expected);
    // 8 bytes of header, 2 of tag count, 3 * 12 of tags and 4 of next-IFD offset make 50; two
    // entries of 16 bytes bring it to 82.
    EXPECT_EQ(body.size(), kMpfIndexBodyBytes);
}

TEST(UltraHdrMpf, ReaderRefusesIndicesThatPointOutside) {
    // Sizes 1000 and 200 with offset 950 fit a file whose index starts at byte 50: 50 + 950 is
    // where the primary ends.
    const std::vector<uint8_t> good = mpfIndexBody(1000, 200, 950);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        const char* message;
    } cases[] = {
        {"byte order", 0, 0x58, "byte-order"},
        {"IFD offset", 7, 0xF0, "IFD offset"},
        {"tag count", 9, 0x40, "tags run past"},
        {"entries offset", 45, 0x60, "run past"},
        {"image count", 33, 0x03, "do not match"},
    };
    std::string error;
    // The untouched body has to be accepted first; otherwise the refusals below would prove
    // nothing about the changed byte.
    ASSERT_TRUE(readMpfIndex(good.data(), good.size(), &error).has_value()) << error;
    for (const Case& k : cases) {
        std::vector<uint8_t> bad = good;
        // One byte is enough to break a field: the IFD offset goes from 8 to 240 in a body of 82
        // bytes, the entries offset from 50 to 96, and three images would need 48 bytes of entries
        // where the tag still gives 32.
        bad[k.at] = k.value;
        // Cleared so that the text searched below comes from this case and not from the one
        // before.
        error.clear();
        EXPECT_FALSE(readMpfIndex(bad.data(), bad.size(), &error).has_value()) << k.what;
        EXPECT_NE(error.find(k.message), std::string::npos) << k.what << ": " << error;
    }
    // One byte short, the second entry is cut off.
    EXPECT_FALSE(readMpfIndex(good.data(), good.size() - 1, &error).has_value());
}

// Rationals with 32-bit parts close enough to the double for any decoder.
TEST(UltraHdrIso, FractionsAreExactEnough) {
    for (double v : {0.0, 1.0, -1.0, 2.3004567, -0.000123, 1234.5678, 2147483.0, -7.25}) {
        const SignedFraction f = signedFraction(v);
        // The tolerance is absolute up to 1 and relative above it: 2147483 may be off by about
        // 0.002, since a 32-bit numerator leaves little room for a denominator there.
        EXPECT_NEAR(double(f.numerator) / f.denominator, v, std::max(1e-9, std::fabs(v) * 1e-9)) << v;
        if (v >= 0) {
            const UnsignedFraction u = unsignedFraction(v);
            EXPECT_NEAR(double(u.numerator) / u.denominator, v, std::max(1e-9, v * 1e-9)) << v;
        }
    }
    // Above the largest signed 32-bit numerator, 2147483647, even with a denominator of 1.
    EXPECT_THROW(signedFraction(3e9), std::invalid_argument);
    EXPECT_THROW(unsignedFraction(-0.5), std::invalid_argument);
    // NaN compares false with every bound, so a check for "too small or too large" does not catch
    // it by itself.
    EXPECT_THROW(signedFraction(NAN), std::invalid_argument);
}

// A block in the other forms the standard allows, built by hand from its layout: one common
// denominator and three channels. The reader takes the first channel.
TEST(UltraHdrIso, ReaderTakesCommonDenominatorAndThreeChannels) {
    // Two 16-bit version numbers, both 0, and then the byte of flags.
    std::vector<uint8_t> b = {0, 0, 0, 0, kIsoFlagMultiChannel | kIsoFlagBaseColourSpace | kIsoFlagCommonDenominator};
    auto put = [&b](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    };
    // Written once ahead of the values, so each later field is a numerator alone: 20 stands for 20
    // / 8 = 2.5.
    put(8);        // denominator
    put(0);        // base headroom 0
    put(20);       // alternate headroom 2.5
    for (int c = 0; c < 3; ++c) {
        // Stored in two's complement. A reader that took the field as unsigned would get about 537
        // million in place of -0.5.
        put(static_cast<uint32_t>(-4));  // min -0.5
        // Different for each channel, so that taking the second or the third one would show as
        // 3.125 or 3.25.
        put(24 + c);                     // max 3, 3.125, 3.25
        put(8);                          // gamma 1
        put(1);                          // offsets 1/8
        // The HDR offset, 2 / 8 = 0.25, differs from the SDR one so that exchanging the two is
        // noticed.
        put(2);
    }
    std::string error;
    const auto md = readIsoBlock(b.data(), b.size(), &error);
    ASSERT_TRUE(md.has_value()) << error;
    EXPECT_EQ(md->channels, 3);
    EXPECT_DOUBLE_EQ(md->values.hdrCapacityMin, 0.0);
    EXPECT_DOUBLE_EQ(md->values.hdrCapacityMax, 2.5);
    EXPECT_DOUBLE_EQ(md->values.gainMapMin, -0.5);
    EXPECT_DOUBLE_EQ(md->values.gainMapMax, 3.0);
    EXPECT_DOUBLE_EQ(md->values.gamma, 1.0);
    EXPECT_DOUBLE_EQ(md->values.offsetSdr, 0.125);
    EXPECT_DOUBLE_EQ(md->values.offsetHdr, 0.25);
    // The block has 5 + 3 * 4 + 3 * 5 * 4 = 77 bytes; at 76 the last offset is incomplete.
    EXPECT_FALSE(readIsoBlock(b.data(), b.size() - 1, &error).has_value());
    b[8] = 0;  // the common denominator's low byte: now 0
    EXPECT_FALSE(readIsoBlock(b.data(), b.size(), &error).has_value());
    EXPECT_NE(error.find("denominator"), std::string::npos) << error;
}

// Every inconsistency a decoder would trip over is refused with a message saying what is wrong.
TEST(UltraHdrReader, RefusesFilesWhosePiecesDisagree) {
    const Encoded e = encode(64, 48, false, SdrGamut::DisplayP3);
    const UltraHdrFile f = readUltraHdr(e.file);
    // In a 16-byte entry the size is at bytes 4 to 7 and the offset at 8 to 11, high byte first.
    // So the cases change the low byte of the primary's size at +7, and of the gain map's size and
    // offset at +16+7 and +16+11.
    const size_t entries = f.mpfIndexStart + 50;  // MP entries behind the index's 50 bytes of tags
    // Position of the first match, or the file's size if the text does not occur.
    auto findText = [&](const std::string& text) {
        const auto it = std::search(e.file.begin(), e.file.end(), text.begin(), text.end());
        return static_cast<size_t>(it - e.file.begin());
    };
    // 13 characters lead up to the first digit. Replacing a digit in place keeps the file's length
    // and all offsets, so the directory's number is the one thing that becomes wrong.
    const size_t lengthDigit = findText("Item:Length=\"") + 13;
    const size_t maxDigit = findText("hdrgm:GainMapMax=\"") + 18;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        // A part of the expected message, which shows that the file was refused for this reason
        // and not by some other check.
        const char* message;
    } cases[] = {
        {"gain map offset", [&](std::vector<uint8_t>& b) { b[entries + 16 + 11] += 1; }, "puts the gain map at"},
        {"primary size", [&](std::vector<uint8_t>& b) { b[entries + 7] += 1; }, "puts the primary"},
        {"gain map size", [&](std::vector<uint8_t>& b) { b[entries + 16 + 7] -= 1; }, "gives the gain map"},
        {"directory length",
         [&](std::vector<uint8_t>& b) { b[lengthDigit] = b[lengthDigit] == '9' ? '1' : static_cast<uint8_t>(b[lengthDigit] + 1); },
         "container directory"},
        {"XMP value", [&](std::vector<uint8_t>& b) { b[maxDigit] = '2'; }, "disagree on GainMapMax"},
        {"truncated", [](std::vector<uint8_t>& b) { b.pop_back(); }, "gain map image"},
        {"trailing bytes", [](std::vector<uint8_t>& b) { b.push_back(0); }, "follow the gain map"},
        {"no SOI", [](std::vector<uint8_t>& b) { b[1] = 0xD9; }, "primary image"},
    };
    // log2 of the maximum boost 8. The XMP case overwrites this digit with '2', which contradicts
    // the ISO block's 3.
    ASSERT_EQ(e.file[maxDigit], '3');
    for (const Case& k : cases) {
        std::vector<uint8_t> bad = e.file;
        k.change(bad);
        try {
            readUltraHdr(bad);
            ADD_FAILURE() << k.what << ": accepted";
        } catch (const UltraHdrFormatError& error) {
            // Other exception types are not caught here and fail the test, so the reader has to
            // report each case as a format error.
            EXPECT_NE(std::string(error.what()).find(k.message), std::string::npos) << k.what << ": " << error.what();
        }
    }
}

TEST(UltraHdrSegments, BrokenJpegStreamsAreRefused) {
    const Encoded e = encode(32, 16, false, SdrGamut::DisplayP3);
    const JpegImageLayout layout = readJpegLayout(e.file.data(), e.file.size());
    struct Case {
        const char* what;
        // A segment's length counts its own two bytes, so 0x0001 is impossible, and 0x1000 claims
        // 4096 bytes where three are left.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"no SOI", {0x00, 0xD8, 0xFF, 0xD9}},
        {"EOI before a scan", {0xFF, 0xD8, 0xFF, 0xD9}},
        {"length past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 0x01}},
        {"length below 2", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9}},
        {"scan without EOI", std::vector<uint8_t>(e.file.begin(), e.file.begin() + static_cast<long>(layout.end - 2))},
    };
    for (const Case& k : cases)
        EXPECT_THROW(readJpegLayout(k.bytes.data(), k.bytes.size()), JpegFormatError) << k.what;
    std::vector<uint8_t> out;
    EXPECT_THROW(appendSegment(out, kMarkerApp1, std::vector<uint8_t>(kMaxSegmentPayload + 1)), JpegFormatError);
    // `out` has to be still empty after the refused call: the exact size checked next leaves no
    // room for a half-written segment.
    appendSegment(out, kMarkerApp1, std::vector<uint8_t>(kMaxSegmentPayload));
    // Two bytes of marker and two of length come on top of the payload. The length field includes
    // itself and so reaches its maximum, 0xFFFF.
    EXPECT_EQ(out.size(), kMaxSegmentPayload + 4);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xFF);
}

TEST(UltraHdrEncoder, RefusesValuesNoDecoderCanUse) {
    // Picture and map are named variables because the views passed to each encoder call point into
    // them.
    const TestYuv sdr = makeYuv(16, 16, false);
    const std::vector<uint8_t> map = makeMap(8, 8);
    const GreyView mapView{map.data(), 8, 8, 8};
    struct Case {
        const char* what;
        std::function<void(GainMapValues&)> change;
    } cases[] = {
        {"zero min boost", [](GainMapValues& v) { v.minContentBoost = 0; }},
        {"max below min", [](GainMapValues& v) { v.maxContentBoost = 0.25f; }},
        {"zero gamma", [](GainMapValues& v) { v.gamma = 0; }},
        {"NaN offset", [](GainMapValues& v) { v.offsetSdr = NAN; }},
        {"capacity below 1", [](GainMapValues& v) { v.hdrCapacityMin = 0.5f; }},
    };
    for (const Case& k : cases) {
        GainMapValues v = powerOfTwoValues();
        // Each case spoils one field of otherwise usable values, so the refusal can be traced to
        // it. The 0.25 lies below the minimum boost of 0.5, and a boost of zero has no logarithm.
        k.change(v);
        EXPECT_THROW(encodeUltraHdr(sdr.view(), SdrGamut::DisplayP3, mapView, v, 90), std::invalid_argument) << k.what;
    }
    // 0 and 101 lie just outside JPEG's quality range of 1 to 100.
    EXPECT_THROW(encodeUltraHdr(sdr.view(), SdrGamut::DisplayP3, mapView, powerOfTwoValues(), 0), std::invalid_argument);
    EXPECT_THROW(encodeUltraHdr(sdr.view(), SdrGamut::DisplayP3, mapView, powerOfTwoValues(), 101), std::invalid_argument);
}

// libjpeg's default error handler ends the process, so the decoder has to turn such an error into
// an exception for the caller.
TEST(UltraHdrDecoder, CorruptImagesRaiseInsteadOfEndingTheProcess) {
    const Encoded e = encode(32, 16, false, SdrGamut::DisplayP3);
    // Forty bytes end among the leading segments, well before any image data.
    std::vector<uint8_t> cut(e.file.begin(), e.file.begin() + 40);
    EXPECT_THROW(decodeJpeg(cut.data(), cut.size()), JpegCodecError);
    const std::vector<uint8_t> notJpeg = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    EXPECT_THROW(decodeJpeg(notJpeg.data(), notJpeg.size()), JpegCodecError);
}

}  // namespace
}  // namespace pelta::host::uhdr
