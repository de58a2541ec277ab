// A photo's EXIF through `import` and `run` into ultrahdr.jpg, read back by exiftool (an
// independent reader): what the camera recorded stays (orientation, dates, make and model,
// exposure, GPS, interoperability), what no longer holds goes (the thumbnail, the old size). The
// EXIF is built byte by byte here, in both byte orders, so the test knows exactly what went in.
// Hostile blocks are a warning and cost only the EXIF; a picture too small for a gain map says why
// there is no file.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "container/ExifBlock.h"
#include "container/JpegSegments.h"
#include "container/UltraHdrReader.h"
#include "host_process.h"
#include "import_images.h"

namespace pelta::test {
namespace {

using nlohmann::json;
namespace uhdr = pelta::host::uhdr;
namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// A TIFF structure written field by field, in either byte order: the test's own writer, sharing
// nothing with the code under test.
class TiffWriter {
public:
    explicit TiffWriter(bool little) : mLittle(little) {
        mBytes = {static_cast<uint8_t>(little ? 'I' : 'M'), static_cast<uint8_t>(little ? 'I' : 'M')};
        put16(42);
        put32(8);
    }

    struct Field {
        uint16_t tag, type;
        uint32_t count;
        Bytes value;  // already in the writer's byte order
    };

    Bytes u16(uint16_t v) const { return ordered(v, 2); }
    Bytes u32(uint32_t v) const { return ordered(v, 4); }
    Bytes rational(uint32_t num, uint32_t den) const {
        Bytes b = u32(num), d = u32(den);
        b.insert(b.end(), d.begin(), d.end());
        return b;
    }
    static Bytes ascii(const std::string& text) {
        Bytes b(text.begin(), text.end());
        b.push_back(0);
        return b;
    }
    Field shortField(uint16_t tag, uint16_t v) const { return {tag, 3, 1, u16(v)}; }
    Field longField(uint16_t tag, uint32_t v) const { return {tag, 4, 1, u32(v)}; }
    static Field text(uint16_t tag, const std::string& s) {
        const Bytes b = ascii(s);
        return {tag, 2, static_cast<uint32_t>(b.size()), b};
    }

    // Writes an IFD (fields in tag order) at the end, its long values after it. Returns the
    // IFD's offset; `fieldAt` gets where each tag's value field is (to patch pointers into), and
    // `nextAt` the next-IFD field.
    uint32_t ifd(const std::vector<Field>& fields, std::map<uint16_t, size_t>* fieldAt = nullptr,
                 size_t* nextAt = nullptr) {
        if (mBytes.size() & 1) mBytes.push_back(0);
        const auto start = static_cast<uint32_t>(mBytes.size());
        size_t valueAt = start + 2 + fields.size() * 12 + 4;
        put16(static_cast<uint16_t>(fields.size()));
        for (const Field& f : fields) {
            put16(f.tag);
            put16(f.type);
            put32(f.count);
            if (fieldAt != nullptr) (*fieldAt)[f.tag] = mBytes.size();
            if (f.value.size() <= 4) {
                Bytes v = f.value;
                v.resize(4, 0);
                mBytes.insert(mBytes.end(), v.begin(), v.end());
            } else {
                put32(static_cast<uint32_t>(valueAt));
                valueAt += f.value.size() + (f.value.size() & 1);
            }
        }
        if (nextAt != nullptr) *nextAt = mBytes.size();
        put32(0);
        for (const Field& f : fields)
            if (f.value.size() > 4) {
                mBytes.insert(mBytes.end(), f.value.begin(), f.value.end());
                if (f.value.size() & 1) mBytes.push_back(0);
            }
        return start;
    }
    uint32_t append(const Bytes& data) {
        if (mBytes.size() & 1) mBytes.push_back(0);
        const auto at = static_cast<uint32_t>(mBytes.size());
        mBytes.insert(mBytes.end(), data.begin(), data.end());
        return at;
    }
    void patch32(size_t at, uint32_t v) {
        const Bytes b = u32(v);
        std::copy(b.begin(), b.end(), mBytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const Bytes& bytes() const { return mBytes; }

private:
    Bytes ordered(uint32_t v, int n) const {
        Bytes b(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) b[static_cast<size_t>(mLittle ? i : n - 1 - i)] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    }
    void put16(uint16_t v) { append16(u16(v)); }
    void put32(uint32_t v) { append16(u32(v)); }
    void append16(const Bytes& b) { mBytes.insert(mBytes.end(), b.begin(), b.end()); }

    bool mLittle;
    Bytes mBytes;
};

Bytes fileBytes(const std::string& path) {
    const std::string s = readFile(path);
    return Bytes(s.begin(), s.end());
}

TestRgb gradient(uint32_t width, uint32_t height) {
    TestRgb image{width, height, std::vector<uint16_t>(size_t{width} * height * 3)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t* p = image.at(x, y);
            p[0] = static_cast<uint16_t>(40 + 180 * x / width);
            p[1] = static_cast<uint16_t>(60 + 150 * y / height);
            p[2] = 120;
        }
    return image;
}

// A thumbnail as a camera embeds one: a small JPEG of its own.
Bytes thumbnailJpeg(const TempDir& dir) {
    writeTestJpeg(dir / "thumb.jpg", gradient(16, 12), 80);
    return fileBytes(dir / "thumb.jpg");
}

constexpr uint32_t kCameraWidth = 4000, kCameraHeight = 3000;  // what the camera's file said

// A camera's EXIF: IFD0 (make, model, orientation 6, date, the camera file's size), the Exif IFD
// (exposure 1/250 s, original date, colour space sRGB, pixel size), its interoperability IFD, a
// GPS IFD and IFD1 with a JPEG thumbnail.
Bytes cameraExif(bool little, const Bytes& thumbnail) {
    TiffWriter w(little);
    std::map<uint16_t, size_t> ifd0Fields, exifFields;
    size_t ifd0Next = 0;
    w.ifd({w.longField(0x0100, kCameraWidth), w.longField(0x0101, kCameraHeight), TiffWriter::text(0x010F, "Testmaker"),
           TiffWriter::text(0x0110, "TM-7 Mark II"), w.shortField(0x0112, 6),
           TiffWriter::text(0x0132, "2024:05:17 14:03:21"), w.longField(0x8769, 0), w.longField(0x8825, 0)},
          &ifd0Fields, &ifd0Next);
    const uint32_t exifIfd =
        w.ifd({{0x829A, 5, 1, w.rational(1, 250)}, TiffWriter::text(0x9003, "2024:05:17 14:03:21"),
               w.shortField(0xA001, 1), w.longField(0xA002, kCameraWidth), w.longField(0xA003, kCameraHeight),
               w.longField(0xA005, 0)},
              &exifFields);
    w.patch32(ifd0Fields[0x8769], exifIfd);
    w.patch32(exifFields[0xA005], w.ifd({TiffWriter::text(0x0001, "R98")}));
    w.patch32(ifd0Fields[0x8825], w.ifd({{0x0000, 1, 4, {2, 3, 0, 0}}, TiffWriter::text(0x0001, "N")}));
    std::map<uint16_t, size_t> ifd1Fields;
    w.patch32(ifd0Next, w.ifd({w.shortField(0x0103, 6), w.longField(0x0201, 0),
                                w.longField(0x0202, static_cast<uint32_t>(thumbnail.size()))},
                               &ifd1Fields));
    w.patch32(ifd1Fields[0x0201], w.append(thumbnail));
    return w.bytes();
}

// The JPEG at `path` with an APP1 "Exif" segment holding `tiff` right after SOI (and JFIF).
void addExifSegment(const std::string& path, const Bytes& tiff) {
    const Bytes jpeg = fileBytes(path);
    const uhdr::JpegImageLayout layout = uhdr::readJpegLayout(jpeg.data(), jpeg.size());
    const size_t at = !layout.segments.empty() && layout.segments[0].marker == 0xE0
                          ? layout.segments[0].start + layout.segments[0].size
                          : 2;
    Bytes payload(uhdr::kExifSegmentPrefix.begin(), uhdr::kExifSegmentPrefix.end());
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    Bytes segment;
    uhdr::appendSegment(segment, 0xE1, payload);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    writeFile(path, std::string(out.begin(), out.end()));
}

// An HDR rendition of any picture: a 16-bit PNG, BT.2020 primaries, HLG, brighter than SDR white
// in its right half.
void writeHdrPng(const std::string& path, uint32_t width, uint32_t height) {
    TestRgb image{width, height, std::vector<uint16_t>(size_t{width} * height * 3)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t* p = image.at(x, y);
            p[0] = p[1] = p[2] = static_cast<uint16_t>(x * 2 >= width ? 52000 : 30000);
        }
    writeTestPng(path, image, 16, Cicp{9, 18, 0, 1});
}

json exiftoolTags(const std::string& file, const std::string& cwd) {
    const std::string tool = findExiftool(PELTA_EXIFTOOL);
    if (tool.empty()) ADD_FAILURE() << "exiftool not found: install Debian's libimage-exiftool-perl (scripts/setup.sh does)";
    const HostRun read = runProgram({tool, "-j", "-n", "-G1", "-a", file}, cwd);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    const json all = json::parse(read.out, nullptr, false);
    return all.is_array() && !all.empty() ? all[0] : json::object();
}

bool hasGroup(const json& tags, const std::string& group) {
    for (const auto& [key, value] : tags.items())
        if (key.rfind(group + ":", 0) == 0) return true;
    return false;
}

// libjpeg, as any viewer, decodes the primary at the picture's size.
void expectDecodes(const Bytes& file, uint32_t width, uint32_t height) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&cinfo);
    EXPECT_EQ(cinfo.output_width, width);
    EXPECT_EQ(cinfo.output_height, height);
    std::vector<uint8_t> row(size_t{cinfo.output_width} * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    EXPECT_EQ(errors.num_warnings, 0);
    jpeg_destroy_decompress(&cinfo);
}

struct OrderCase {
    const char* name;
    bool littleEndian;
};

class ExifCarried : public ::testing::TestWithParam<OrderCase> {};

constexpr uint32_t kWidth = 96, kHeight = 64;

TEST_P(ExifCarried, UltraHdrKeepsTheCamerasTagsAndDropsThumbnailAndOldSize) {
    TempDir dir;
    const Bytes exif = cameraExif(GetParam().littleEndian, thumbnailJpeg(dir));
    writeTestJpeg(dir / "photo.jpg", gradient(kWidth, kHeight), 95);
    addExifSegment(dir / "photo.jpg", exif);
    writeHdrPng(dir / "photo-hdr.png", kWidth, kHeight);

    // The fixture itself, as exiftool reads it: everything the test claims it wrote is there.
    const json source = exiftoolTags("photo.jpg", dir.path());
    ASSERT_EQ(source.value("IFD0:Orientation", 0), 6) << source.dump();
    ASSERT_TRUE(source.contains("IFD1:ThumbnailImage")) << source.dump();
    ASSERT_EQ(source.value("ExifIFD:ExifImageWidth", 0u), kCameraWidth) << source.dump();
    ASSERT_FALSE(source.contains("ExifTool:Warning")) << source.dump();

    const HostRun imported =
        runHost({"-q", "import", "--plugin", "gainmap", "photo.jpg", "photo-hdr.png", "--out", "cap"}, dir.path());
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(withoutProgress(imported.err), "");
    // The capture carries the photo's block as it was, named on the SDR input.
    const json capture = json::parse(readFile(dir / "cap/capture.json"));
    const std::string exifName = capture["request"]["inputs"]["0"][0].value("exif", "");
    ASSERT_FALSE(exifName.empty()) << capture.dump(2);
    EXPECT_EQ(fileBytes(dir / ("cap/" + exifName)), exif);

    const HostRun run = runHost({"-q", "run", "cap/capture.json", "--out", "res"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(withoutProgress(run.err), "");
    const Bytes file = fileBytes(dir / "res/ultrahdr.jpg");
    ASSERT_FALSE(file.empty()) << run.err;
    // result.json names the block the folder keeps.
    const json result = json::parse(readFile(dir / "res/result.json"));
    const json& ref = result["inputs"]["0"][0]["exif"];
    EXPECT_EQ(ref.value("bytes", 0u), exif.size()) << result["inputs"]["0"][0].dump();
    EXPECT_EQ(fileBytes(dir / ("res/" + ref.value("file", std::string("?")))), exif);

    const json tags = exiftoolTags("res/ultrahdr.jpg", dir.path());
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6) << tags.dump(1);
    EXPECT_EQ(tags.value("IFD0:Make", ""), "Testmaker");
    EXPECT_EQ(tags.value("IFD0:Model", ""), "TM-7 Mark II");
    EXPECT_EQ(tags.value("IFD0:ModifyDate", ""), "2024:05:17 14:03:21");
    EXPECT_EQ(tags.value("ExifIFD:DateTimeOriginal", ""), "2024:05:17 14:03:21");
    EXPECT_DOUBLE_EQ(tags.value("ExifIFD:ExposureTime", 0.0), 1.0 / 250);
    EXPECT_EQ(tags.value("InteropIFD:InteropIndex", ""), "R98");
    EXPECT_EQ(tags.value("GPS:GPSLatitudeRef", ""), "N");
    // The size is the picture's; the camera file's is gone.
    EXPECT_EQ(tags.value("ExifIFD:ExifImageWidth", 0u), kWidth);
    EXPECT_EQ(tags.value("ExifIFD:ExifImageHeight", 0u), kHeight);
    EXPECT_FALSE(tags.contains("IFD0:ImageWidth")) << tags.dump(1);
    EXPECT_FALSE(tags.contains("IFD0:ImageHeight"));
    // No thumbnail: no IFD1 at all.
    EXPECT_FALSE(hasGroup(tags, "IFD1")) << tags.dump(1);
    // The primary's profile is Display P3, which sRGB would contradict.
    EXPECT_EQ(tags.value("ExifIFD:ColorSpace", 0), 0xFFFF);
    EXPECT_FALSE(tags.contains("ExifTool:Warning")) << tags.dump(1);
    EXPECT_EQ(tags.value("MPF0:NumberOfImages", 0), 2);

    // Still an Ultra HDR file: the reader checks the MP index against where the images are, and
    // the EXIF sits after SOI and before the XMP, as readers look for it.
    const uhdr::UltraHdrFile parsed = uhdr::readUltraHdr(file);
    const uhdr::JpegSegment* app1Exif = uhdr::findSegment(parsed.primary, file.data(), 0xE1, uhdr::kExifSegmentPrefix);
    const uhdr::JpegSegment* app1Xmp =
        uhdr::findSegment(parsed.primary, file.data(), 0xE1, std::string("http://ns.adobe.com/xap/1.0/") + '\0');
    ASSERT_NE(app1Exif, nullptr);
    ASSERT_NE(app1Xmp, nullptr);
    EXPECT_LT(app1Exif->start, app1Xmp->start);
    expectDecodes(file, kWidth, kHeight);

    // The folder alone makes the same file.
    const HostRun again = runHost({"-q", "ultrahdr", "res", "--out", "again.jpg"}, dir.path());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(fileBytes(dir / "again.jpg") == file);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifCarried,
                         ::testing::Values(OrderCase{"BigEndian", false}, OrderCase{"LittleEndian", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks a file could hold, each wrong in one way: the reader refuses them whole, by name, and
// reads nothing outside the block (the sanitizer builds would see it).
struct HostileCase {
    const char* name;
    std::function<Bytes(const Bytes& good, bool little)> make;
};

Bytes put32At(Bytes b, size_t at, uint32_t v, bool little) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(little ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// Where IFD0's first field's value (Make's offset) and its Exif IFD pointer lie in cameraExif's
// block: IFD0 at 8, fields of 12 bytes after its 2-byte count.
constexpr size_t kIfd0 = 8;
size_t fieldValue(size_t index) { return kIfd0 + 2 + index * 12 + 8; }
size_t fieldCount(size_t index) { return kIfd0 + 2 + index * 12 + 4; }

const HostileCase kHostile[] = {
    {"Empty", [](const Bytes&, bool) { return Bytes{}; }},
    {"HeaderOnly", [](const Bytes& g, bool) { return Bytes(g.begin(), g.begin() + 8); }},
    {"CutInIfd0", [](const Bytes& g, bool) { return Bytes(g.begin(), g.begin() + 40); }},
    {"CutBeforeValues", [](const Bytes& g, bool) { return Bytes(g.begin(), g.begin() + 110); }},
    {"NoByteOrderMark", [](const Bytes& g, bool) { Bytes b = g; b[0] = b[1] = 'X'; return b; }},
    {"Ifd0OutOfRange", [](const Bytes& g, bool l) { return put32At(g, 4, 0xFFFFFFF0u, l); }},
    {"ValueOffsetOutOfRange", [](const Bytes& g, bool l) { return put32At(g, fieldValue(2), 0x7FFFFFFFu, l); }},
    {"CountOverflows", [](const Bytes& g, bool l) { return put32At(g, fieldCount(2), 0xFFFFFFFFu, l); }},
    // The Exif IFD pointer (field 6) back at IFD0: a loop.
    {"IfdLoop", [](const Bytes& g, bool l) { return put32At(g, fieldValue(6), kIfd0, l); }},
    {"ExifIfdOutOfRange", [](const Bytes& g, bool l) { return put32At(g, fieldValue(6), static_cast<uint32_t>(g.size() - 3), l); }},
};

TEST(ExifBlock, HostileBlocksAreRefusedWithAReasonInBothByteOrders) {
    TempDir dir;
    const Bytes thumb = thumbnailJpeg(dir);
    for (const bool little : {false, true}) {
        const Bytes good = cameraExif(little, thumb);
        ASSERT_EQ(uhdr::exifProblem(good), "");
        for (const HostileCase& c : kHostile) {
            const Bytes bad = c.make(good, little);
            SCOPED_TRACE(std::string(c.name) + (little ? " (II)" : " (MM)"));
            EXPECT_NE(uhdr::exifProblem(bad), "");
            EXPECT_THROW(uhdr::exifForImage(bad, {kWidth, kHeight}), uhdr::ExifFormatError);
        }
    }
}

// End to end: a photo with a broken EXIF still imports and runs into an Ultra HDR file, without
// the block and with one warning line; a block put into the capture by hand (never checked by
// import) is caught when the file is made, the same way.
TEST(ExifCarriedHostile, ABrokenBlockIsAWarningAndTheFileIsMadeWithoutIt) {
    TempDir dir;
    Bytes loop = put32At(cameraExif(false, thumbnailJpeg(dir)), fieldValue(6), kIfd0, false);
    writeTestJpeg(dir / "photo.jpg", gradient(kWidth, kHeight), 95);
    addExifSegment(dir / "photo.jpg", loop);
    writeHdrPng(dir / "photo-hdr.png", kWidth, kHeight);
    const HostRun imported =
        runHost({"-q", "import", "--plugin", "gainmap", "photo.jpg", "photo-hdr.png", "--out", "cap"}, dir.path());
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const std::string importWarning = withoutProgress(imported.err);
    EXPECT_NE(importWarning.find("warning: photo.jpg: EXIF Exif IFD at 0x8 was reached before (an IFD loop); the photo's EXIF is left out"),
              std::string::npos) << importWarning;
    EXPECT_EQ(std::count(importWarning.begin(), importWarning.end(), '\n'), 1) << importWarning;
    json capture = json::parse(readFile(dir / "cap/capture.json"));
    EXPECT_FALSE(capture["request"]["inputs"]["0"][0].contains("exif"));

    // The same block named in the capture by hand.
    writeFile(dir / "cap/photo.exif", std::string(loop.begin(), loop.end()));
    capture["request"]["inputs"]["0"][0]["exif"] = "photo.exif";
    writeFile(dir / "cap/capture.json", capture.dump(2));
    const HostRun run = runHost({"-q", "run", "cap/capture.json", "--out", "res"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string runWarning = withoutProgress(run.err);
    EXPECT_EQ(runWarning, "pelta-host: warning: the SDR photo's EXIF: EXIF Exif IFD at 0x8 was reached before (an IFD "
                          "loop); ultrahdr.jpg is written without it\n");
    const Bytes file = fileBytes(dir / "res/ultrahdr.jpg");
    ASSERT_FALSE(file.empty());
    const uhdr::UltraHdrFile parsed = uhdr::readUltraHdr(file);
    EXPECT_EQ(uhdr::findSegment(parsed.primary, file.data(), 0xE1, uhdr::kExifSegmentPrefix), nullptr);
}

// The capture's "exif" names a file in the capture's own folder, of at most one segment: anything
// else is one line naming the field, exit code 2, before the plugin runs.
TEST(ExifCarriedHostile, TheCapturesExifFieldIsConfinedAndBounded) {
    TempDir dir;
    writeTestJpeg(dir / "photo.jpg", gradient(kWidth, kHeight), 95);
    writeHdrPng(dir / "photo-hdr.png", kWidth, kHeight);
    const HostRun imported =
        runHost({"-q", "import", "--plugin", "gainmap", "photo.jpg", "photo-hdr.png", "--out", "cap"}, dir.path());
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const json capture = json::parse(readFile(dir / "cap/capture.json"));
    EXPECT_FALSE(capture["request"]["inputs"]["0"][0].contains("exif")) << "a photo without EXIF carries none";
    const Bytes good = cameraExif(true, thumbnailJpeg(dir));
    writeFile(dir / "outside.exif", std::string(good.begin(), good.end()));
    fs::create_symlink(dir / "outside.exif", dir / "cap/link.exif");
    writeFile(dir / "cap/big.exif", std::string(65528, 'I'));
    ASSERT_EQ(::mkfifo((dir / "cap/fifo.exif").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"ParentPath", [](json& c) { c["request"]["inputs"]["0"][0]["exif"] = "../outside.exif"; },
         "request.inputs.0[0].exif: \"../outside.exif\" must name a file inside the capture's folder"},
        {"AbsolutePath", [&](json& c) { c["request"]["inputs"]["0"][0]["exif"] = dir / "outside.exif"; },
         "must name a file inside the capture's folder"},
        {"SymbolicLink", [](json& c) { c["request"]["inputs"]["0"][0]["exif"] = "link.exif"; },
         "link.exif: a symbolic link"},
        {"LargerThanASegment", [](json& c) { c["request"]["inputs"]["0"][0]["exif"] = "big.exif"; },
         "big.exif is 65528 bytes, more than the 65527 read"},
        {"Fifo", [](json& c) { c["request"]["inputs"]["0"][0]["exif"] = "fifo.exif"; },
         "fifo.exif is not a regular file"},
        {"Missing", [](json& c) { c["request"]["inputs"]["0"][0]["exif"] = "none.exif"; }, "none.exif does not exist"},
        {"OnAnOutput", [](json& c) { c["request"]["outputs"]["0"][0]["exif"] = "big.exif"; },
         "request.outputs.0[0].exif: only an input carries a photo's EXIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json edited = capture;
        c.edit(edited);
        writeFile(dir / "cap/capture.json", edited.dump(2));
        const HostRun run = runHostLimited({"-q", "run", "cap/capture.json", "--out", "res"}, dir.path(), {}, {20, 0});
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        const std::string err = withoutProgress(run.err);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(dir / "res"));
    }
}

// Pictures no Ultra HDR file can be made of: no ultrahdr.jpg, and one line that says why, even
// with -q (the run itself succeeds: the plugin reports success and publishes its default boost
// values). The smallest that works, 2 x 2, gives a 1 x 1 map.
TEST(UltraHdrSizeLimits, APictureNoFileCanCarrySaysWhyOnOneLine) {
    const std::string scale = "persist.vendor.camera.gainmap.scaleFactor";
    struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<std::string> importOptions;
        const char* message;  // nullptr: a file is written
    };
    const Case cases[] = {
        {"OnePixel", 1, 1, {},
         "pelta-host: res: no ultrahdr.jpg: the HDR input is 1x1: at map scale 2 the ratio path computes a 0x0 gain "
         "map (each side needs at least 2 pixels)\n"},
        {"OneColumn", 1, 8, {}, "the HDR input is 1x8: at map scale 2 the ratio path computes a 0x4 gain map"},
        {"OneRow", 8, 1, {}, "the HDR input is 8x1: at map scale 2 the ratio path computes a 4x0 gain map"},
        {"SmallerThanTheScale", 6, 6, {"--property", scale + "=8"},
         "the HDR input is 6x6: at map scale 8 the ratio path computes a 0x0 gain map (each side needs at least 8"},
        {"WiderThanAJpeg", 65502, 2, {},
         "pelta-host: res: no ultrahdr.jpg: the SDR input is 65502x2: a JPEG image's sides are at most 65500 pixels\n"},
        {"SmallestThatWorks", 2, 2, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeTestPng(dir / "sdr.png", gradient(c.width, c.height), 8);
        writeHdrPng(dir / "hdr.png", c.width, c.height);
        std::vector<std::string> args = {"-q", "import", "--plugin", "gainmap", "sdr.png", "hdr.png", "--out", "cap"};
        args.insert(args.end(), c.importOptions.begin(), c.importOptions.end());
        const HostRun imported = runHost(args, dir.path());
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        const HostRun run = runHost({"-q", "run", "cap/capture.json", "--out", "res"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string err = withoutProgress(run.err);
        if (c.message == nullptr) {
            EXPECT_TRUE(fs::exists(dir / "res/ultrahdr.jpg")) << err;
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_FALSE(fs::exists(dir / "res/ultrahdr.jpg"));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The folder alone says the same.
        const HostRun again = runHost({"-q", "ultrahdr", "res"}, dir.path());
        EXPECT_EQ(again.exitCode, 1) << again.err;
        EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
        EXPECT_FALSE(fs::exists(dir / "res/ultrahdr.jpg"));
    }
}

}  // namespace
}  // namespace pelta::test
