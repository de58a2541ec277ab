// Metadata as result.json shows it to a person: every readable form reads back to the same
// container, records decode to the values their bytes were built from, side files are checked
// before they are trusted, and the demo results stay small and usable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arc_raw_hdr_grf.h"
#include "capture/MetadataJson.h"
#include "common/HostError.h"
#include "host_process.h"
#include "metadata_testing.h"
#include "records/SelectionBlock.h"
#include "records/SideFile.h"
#include "results/MetadataNormal.h"

namespace pelta::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pelta::test::HostRun;
using pelta::test::runHost;
using pelta::test::TempDir;

// A name that does not resolve is a non-fatal failure that prints the name, and tag 0 is returned
// so the caller goes on. ASSERT_TRUE cannot be used here because it needs a function returning
// void.
uint32_t tagNamed(const char* name) {
    uint32_t tag = 0;
    EXPECT_TRUE(pelta::metadata::resolveTag(name, &tag, nullptr)) << name;
    return tag;
}

// A file that cannot be opened gives an empty string instead of an error, so a caller for whom
// "empty" could pass as a result has to check the size itself.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The stream is closed when the function returns, so the bytes
// can be read back right after the call.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Stores the bit pattern lowest byte first, whatever the byte order of the machine: 1.0f is
// 0x3F800000 and becomes 00 00 80 3F. The vector must already reach to at + 4, since nothing is
// appended or checked.
void putFloat(std::vector<uint8_t>& bytes, size_t at, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The record is 4 version bytes followed by 7 floats, 4 + 7 * 4 = 32 bytes; value i starts at 4 +
// 4 * i, so the last one fills bytes 28 to 31. Exactly 4 bytes of the version are copied: "1.0"
// with its NUL just fits, and a NUL inside the text does not end the copy.
std::vector<uint8_t> gainMapBytes(const char version[4], const float values[7]) {
    std::vector<uint8_t> bytes(32, 0);
    std::memcpy(bytes.data(), version, 4);
    for (size_t i = 0; i < 7; ++i) putFloat(bytes, 4 + 4 * i, values[i]);
    return bytes;
}

// One frame as a test states it. The index also decides which slot of the block the frame goes
// into, so indices may leave gaps; the block's other per-frame numbers are computed from index and
// score.
struct TestFrame {
    int32_t index;
    float ev;
    float score;
    uint32_t flags;
};

// A block as the library lays it out, with the frames given.
std::vector<uint8_t> selectionBlock(int32_t baseIndex, float referenceEv, const std::vector<TestFrame>& frames) {
    // Starting from zeros leaves each slot without a frame blank, with no present flag, and makes
    // blocks built from the same arguments identical byte for byte.
    std::vector<uint8_t> block(ARC_RAW_HDR_SELECTION_INFO_SIZE, 0);
    ARC_RAW_HDR_SELECTION_HEADER h{};
    h.magic = ARC_RAW_HDR_SELECTION_MAGIC;
    h.version = ARC_RAW_HDR_SELECTION_VERSION;
    h.blockSize = ARC_RAW_HDR_SELECTION_INFO_SIZE;
    // The number of frames given, not the highest index plus one: indices 0, 1 and 3 give 3.
    h.frameCount = static_cast<int32_t>(frames.size());
    h.baseIndex = baseIndex;
    h.referenceEv = referenceEv;
    h.faceCount = 2;
    h.candidateCount = 2;
    std::memcpy(block.data(), &h, sizeof(h));
    for (const TestFrame& f : frames) {
        ARC_RAW_HDR_SELECTION_FRAME e{};
        e.frameIndex = f.index;
        e.evValue = f.ev;
        e.flags = f.flags;
        e.score = f.score;
        // Sharpness and samples are derived so that a test can predict them: score 0.5 gives
        // sharpness 1.0, and index 3 gives 1003 samples.
        e.sharpness = f.score * 2;
        e.samples = 1000 + f.index;
        e.width = 64;
        e.height = 48;
        // The slot follows from the frame's own index, 64 bytes apart, not from its position in
        // the list: index 3 lands 192 bytes after the first slot and slot 2 stays blank. The index
        // is not checked, so it must be non-negative and its slot must lie within the block.
        std::memcpy(block.data() + ARC_RAW_HDR_SELECTION_FRAME_OFFSET + 64 * f.index, &e, sizeof(e));
    }
    return block;
}

// Index 2 is left out on purpose of the checks below: the third frame has index 3, so code that
// mixes up list position and frame index is caught. The scores are powers of two and therefore
// exact, both as floats and as decimals in JSON.
const std::vector<TestFrame> kFrames = {
    {0, 0.0f, 0.25f, ARC_RAW_HDR_FRAME_PRESENT | ARC_RAW_HDR_FRAME_REFERENCE},
    {1, 0.0f, 0.5f, ARC_RAW_HDR_FRAME_PRESENT | ARC_RAW_HDR_FRAME_REFERENCE | ARC_RAW_HDR_FRAME_CHOSEN},
    {3, 2.0f, 0.125f, ARC_RAW_HDR_FRAME_PRESENT},
};

// ---------------------------------------------------------------------------------------------
// Every form: written readable into a result folder, read back from it, the same container.

struct FormCase {
    // Becomes the last part of the test's name, so it must be unique in the list and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Puts the one entry under test into an empty container.
    std::function<void(VuMetadata&)> fill;
    const char* tagName;  // the key result.json uses
    const char* form;     // the type key it is written with
};

// GoogleTest finds this by its name and argument types; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class MetadataReadableForms : public ::testing::TestWithParam<FormCase> {};

// Checks two round trips for one entry: the readable form by way of a file on disk, with any side
// file beside it, and the plain form without a folder. Both are compared as plain JSON, which
// shows a change of type as well as a change of value.
TEST_P(MetadataReadableForms, ReadBackToTheSameEntries) {
    TempDir dir;
    VuMetadata m;
    GetParam().fill(m);
    SideFileWriter sideFiles(dir.path());
    const nlohmann::ordered_json readable = readableMetadataJson(&m, &sideFiles, "in_0_0");
    // This has to stop the test, because the next line uses operator[] on a constant JSON object,
    // which is undefined for a key that is not there.
    ASSERT_TRUE(readable.contains(GetParam().tagName)) << readable.dump();
    EXPECT_EQ(readable[GetParam().tagName].begin().key(), GetParam().form) << readable.dump();
    // Through a file, as a capture replay or a comparison reads it.
    writeFile(dir / "result.json", readable.dump(2));
    // Parsed into the ordinary json type, which sorts its keys, so the reader cannot rely on the
    // order in which the readable form was written.
    const json parsed = json::parse(readFile(dir / "result.json"));
    // The path does more than label errors: the folder of result.json is where a side file named
    // in the metadata is looked for.
    const auto back = metadataFromJson(parsed, dir / "result.json", "metadata");
    EXPECT_EQ(metadataToJson(back.get()), metadataToJson(&m));
    // The pipe form gives the same container too.
    EXPECT_EQ(metadataToJson(metadataFromJson(metadataToJson(&m), "", "m").get()), metadataToJson(&m));
}

// Many cases come in pairs: a value that fits the special form, and one that it could not
// reproduce exactly and that must fall back to plain numbers. Others sit at the limits of number
// types: 9007199254740993 is 2^53 + 1, which a double cannot hold, and 3.4028235e38 is the largest
// float. The version "1\0x" has a byte after its NUL that a text field would lose. A tag without a
// known name is keyed by its number in hex.
INSTANTIATE_TEST_SUITE_P(
    Forms, MetadataReadableForms,
    ::testing::Values(
        FormCase{"U8", [](VuMetadata& m) { const uint8_t v[] = {0, 255}; m.update(tagNamed("korvan.mfnr.enabled"), v, 2); },
                 "korvan.mfnr.enabled", "u8"},
        FormCase{"I32", [](VuMetadata& m) { const int32_t v[] = {-7, 1 << 30}; m.update(tagNamed("korvan.ae.mid.tonegain"), v, 2); },
                 "korvan.ae.mid.tonegain", "i32"},
        FormCase{"F32", [](VuMetadata& m) { const float v[] = {0.1f, -1e-7f, 3.4028235e38f}; m.update(tagNamed("com.korvan.ultraHDR.residualGain"), v, 3); },
                 "com.korvan.ultraHDR.residualGain", "f32"},
        FormCase{"I64ByAndroidName", [](VuMetadata& m) { const int64_t v[] = {9007199254740993}; m.update(ANDROID_SENSOR_EXPOSURE_TIME, v, 1); },
                 "android.sensor.exposureTime", "i64"},
        FormCase{"F64ById", [](VuMetadata& m) { const double v[] = {0.1}; m.update(0x12345678u, v, 1); }, "0x12345678", "f64"},
        FormCase{"Rational", [](VuMetadata& m) { const camera_metadata_rational_t v[] = {{1, 2}, {-3, 4}}; m.update(ANDROID_COLOR_CORRECTION_TRANSFORM, v, 2); },
                 "android.colorCorrection.transform", "rational"},
        FormCase{"PrivateTagByName", [](VuMetadata& m) { const int64_t v[] = {99000000}; m.update(0x910000EEu, v, 1); },
                 "korvan.anchor.timestamp", "i64"},
        FormCase{"Text", [](VuMetadata& m) { const char t[] = "IMG_1.jpg"; m.update(tagNamed("korvan.snapshot.imageName"), reinterpret_cast<const uint8_t*>(t), sizeof(t)); },
                 "korvan.snapshot.imageName", "text"},
        FormCase{"TextWithoutNulStaysBytes", [](VuMetadata& m) { const uint8_t t[] = {'I', 'M', 'G'}; m.update(tagNamed("korvan.snapshot.imageName"), t, 3); },
                 "korvan.snapshot.imageName", "u8"},
        FormCase{"GainMapRecord", [](VuMetadata& m) { const float v[] = {4.926f, 1, 1, 0, 0, 1, 4.926f}; const auto b = gainMapBytes("1.0", v); m.update(tagNamed("com.korvan.ultraHDR.metadata"), b.data(), b.size()); },
                 "com.korvan.ultraHDR.metadata", "gainmap_record"},
        FormCase{"GainMapRecordWithNaNStaysBytes", [](VuMetadata& m) { const float v[] = {NAN, 1, 1, 0, 0, 1, 2}; const auto b = gainMapBytes("1.0", v); m.update(tagNamed("com.korvan.ultraHDR.metadata"), b.data(), b.size()); },
                 "com.korvan.ultraHDR.metadata", "u8"},
        FormCase{"GainMapRecordWithBytesAfterTheVersionNulStaysBytes", [](VuMetadata& m) { const float v[] = {2, 1, 1, 0, 0, 1, 2}; auto b = gainMapBytes("1\0x", v); m.update(tagNamed("com.korvan.ultraHDR.metadata"), b.data(), b.size()); },
                 "com.korvan.ultraHDR.metadata", "u8"},
        FormCase{"AnchorInfoBits", [](VuMetadata& m) { const int32_t v[] = {0x102}; m.update(0x910000F0u, v, 1); }, "korvan.anchor.info", "bits"},
        FormCase{"AnchorInfoOutsideTheFieldsStaysI32", [](VuMetadata& m) { const int32_t v[] = {-1}; m.update(0x910000F0u, v, 1); }, "korvan.anchor.info", "i32"},
        FormCase{"FlickerInfoBits", [](VuMetadata& m) { const int64_t v[] = {(int64_t{100} << 32) | 800}; m.update(tagNamed("korvan.ais.flicker.info"), v, 1); },
                 "korvan.ais.flicker.info", "bits"},
        FormCase{"SelectionBlock", [](VuMetadata& m) { const auto b = selectionBlock(1, 0, kFrames); m.update(0x910100ECu, b.data(), b.size()); },
                 "korvan.rawhdr.selectionBlock", "selection_block"},
        FormCase{"SelectionBlockNotTheLibrarysStillASideFile", [](VuMetadata& m) { std::vector<uint8_t> b(20480, 7); m.update(0x910100ECu, b.data(), b.size()); },
                 "korvan.rawhdr.selectionBlock", "selection_block"},
        FormCase{"ShortSelectionBlockStaysBytes", [](VuMetadata& m) { std::vector<uint8_t> b(64, 1); m.update(0x910100ECu, b.data(), b.size()); },
                 "korvan.rawhdr.selectionBlock", "u8"},
        FormCase{"ShadingMap", [](VuMetadata& m) { std::vector<float> g(4 * 17 * 17); for (size_t i = 0; i < g.size(); ++i) g[i] = 1.0f + 0.001f * float(i); m.update(ANDROID_STATISTICS_LENS_SHADING_MAP, g.data(), g.size()); },
                 "android.statistics.lensShadingMap", "shading_map"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Records against the values their bytes were built from.

TEST(MetadataRecords, GainMapRecordShowsTheFloatsItWasBuiltFrom) {
    const float values[] = {4.926f, 1.0f, 2.2f, 0.015625f, 0.03125f, 1.0f, 4.926f};
    const auto bytes = gainMapBytes("1.0", values);
    VuMetadata m;
    m.update(tagNamed("com.korvan.ultraHDR.metadata"), bytes.data(), bytes.size());
    // Without a side file writer the record still gets named fields, because they are held in the
    // JSON itself.
    const json record = json(readableMetadataJson(&m))["com.korvan.ultraHDR.metadata"]["gainmap_record"];
    EXPECT_EQ(record["version"], "1.0");
    const char* names[] = {"max_content_boost", "min_content_boost", "gamma",           "offset_sdr",
                           "offset_hdr",        "hdr_capacity_min",  "hdr_capacity_max"};
    // A JSON number is held as a double, so it is narrowed to float before comparing; the decimal
    // shown must lead back to exactly the float the record held.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(record[names[i]].get<float>(), values[i]) << names[i];
    // Widening 4.926f to double and printing that would show 4.92600011 and further digits. The
    // shortest decimal that still gives the same float is expected instead.
    EXPECT_EQ(record.dump().find("4.92600011"), std::string::npos) << record.dump();

    // Written by hand: the bytes a plugin would have written.
    const json byHand = {{"com.korvan.ultraHDR.metadata",
                          {{"gainmap_record",
                            {{"version", "1.0"}, {"max_content_boost", 4.926}, {"min_content_boost", 1},
                             {"gamma", 2.2}, {"offset_sdr", 0.015625}, {"offset_hdr", 0.03125},
                             {"hdr_capacity_min", 1}, {"hdr_capacity_max", 4.926}}}}}};
    // No side file is named here, so nothing has to exist at this path. The whole numbers 1 must
    // be taken as floats, like the fractions beside them.
    const auto back = metadataFromJson(byHand, "c.json", "metadata");
    const camera_metadata_entry_t e = back->find("com.korvan.ultraHDR.metadata");
    // The entry points into the container's own memory, so it is copied while `back` is still
    // alive. Comparing all 32 bytes also covers the version's NUL.
    EXPECT_EQ(std::vector<uint8_t>(e.data.u8, e.data.u8 + e.count), bytes);
}

TEST(MetadataRecords, SelectionBlockGivesTheFramesItWasBuiltWith) {
    const auto bytes = selectionBlock(1, 0.0f, kFrames);
    const std::optional<SelectionBlock> block = readSelectionBlock(bytes.data(), bytes.size());
    ASSERT_TRUE(block.has_value());
    EXPECT_TRUE(block->hasBase);
    EXPECT_EQ(block->baseIndex, 1u);
    EXPECT_EQ(block->referenceEv, 0.0f);
    EXPECT_EQ(block->faceCount, 2);
    // The sizes must agree before the loop indexes both lists. It also shows that blank slot 2 is
    // skipped rather than returned as a frame.
    ASSERT_EQ(block->frames.size(), kFrames.size());
    for (size_t i = 0; i < kFrames.size(); ++i) {
        EXPECT_EQ(block->frames[i].index, static_cast<uint32_t>(kFrames[i].index));
        EXPECT_EQ(block->frames[i].score, kFrames[i].score);
        EXPECT_EQ(block->frames[i].ev, kFrames[i].ev);
        EXPECT_EQ(block->frames[i].flags, kFrames[i].flags);
        EXPECT_EQ(block->frames[i].reference, (kFrames[i].flags & ARC_RAW_HDR_FRAME_REFERENCE) != 0);
        EXPECT_EQ(block->frames[i].sharpness, kFrames[i].score * 2);
    }
    // Known bits become names and what is left over is kept as one hex string, so an unknown flag
    // stays visible.
    EXPECT_EQ(selectionFlagNames(ARC_RAW_HDR_FRAME_PRESENT | ARC_RAW_HDR_FRAME_CHOSEN | 0x80u),
              (std::vector<std::string>{"present", "chosen", "0x80"}));

    // What result.json and anchor_selection.json say.
    TempDir dir;
    VuMetadata m;
    m.update(0x910100ECu, bytes.data(), bytes.size());
    SideFileWriter sideFiles(dir.path());
    const json summary = json(readableMetadataJson(&m, &sideFiles, "in_0_0"))["korvan.rawhdr.selectionBlock"]["selection_block"];
    EXPECT_EQ(summary["file"], "anchor_selection.bin");
    EXPECT_EQ(summary["bytes"], 20480);
    EXPECT_EQ(summary["valid"], true);
    EXPECT_EQ(summary["base_index"], 1);
    // The summary keeps only these four values per frame, and comparing the whole object makes an
    // additional one fail. Samples and the other details are in anchor_selection.json.
    EXPECT_EQ(summary["frames"][1], json({{"index", 1}, {"ev", 0.0}, {"score", 0.5}, {"flags", {"present", "reference", "chosen"}}}));
    EXPECT_EQ(readFile(dir / "anchor_selection.bin"), std::string(bytes.begin(), bytes.end()));
    const json full = json::parse(readFile(dir / "anchor_selection.json"));
    EXPECT_EQ(full["magic"], "0x42534852");
    EXPECT_EQ(full["frame_count"], 3);
    // Position 2 holds the frame with index 3, hence 1000 + 3.
    EXPECT_EQ(full["frames"][2]["samples"], 1003);
    EXPECT_EQ(full["frames"][2]["flags"], json({"present"}));
}

// Each case changes one thing in a block that is otherwise valid, so a refusal can only come from
// that change. A block without a base is checked last, as the neighbour that must still be
// accepted.
TEST(MetadataRecords, SelectionBlocksTheLibraryDidNotWriteAreRefused) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[0] ^= 1; }},
        {"version", [](std::vector<uint8_t>& b) { b[4] = 9; }},
        {"statedSize", [](std::vector<uint8_t>& b) { b[9] = 0; }},  // 20480 is 0x5000
        {"entryInAnotherSlot", [](std::vector<uint8_t>& b) { b[ARC_RAW_HDR_SELECTION_FRAME_OFFSET] = 5; }},
        {"short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
    };
    for (const Case& c : cases) {
        // Built anew for each case so that the damage does not add up.
        auto bytes = selectionBlock(1, 0.0f, kFrames);
        c.spoil(bytes);
        EXPECT_FALSE(readSelectionBlock(bytes.data(), bytes.size()).has_value()) << c.name;
    }
    // A base index of -1 means that no base was chosen; the block itself remains valid.
    const auto none = selectionBlock(-1, 0.0f, kFrames);
    const auto block = readSelectionBlock(none.data(), none.size());
    ASSERT_TRUE(block.has_value());
    EXPECT_FALSE(block->hasBase);
}

// An old result (record as bytes) and a new one (named fields) hold the same metadata.
TEST(MetadataRecords, OldAndNewFormsCompareEqual) {
    const float values[] = {5, 1, 1, 0, 0, 1, 5};
    VuMetadata m;
    const auto bytes = gainMapBytes("1.0", values);
    m.update(tagNamed("com.korvan.ultraHDR.metadata"), bytes.data(), bytes.size());
    const json oldForm = metadataToJson(&m);
    const json newForm = json(readableMetadataJson(&m));
    // Were the two forms already equal, the next comparison would prove nothing about the
    // normalising.
    ASSERT_NE(oldForm, newForm);
    EXPECT_EQ(normalMetadata(oldForm, "golden/result.json"), normalMetadata(newForm, "fresh/result.json"));
    // Differs from the first record in the last float only, 4 instead of 5, to show that
    // normalising does not hide a real difference.
    const float other[] = {5, 1, 1, 0, 0, 1, 4};
    VuMetadata n;
    const auto otherBytes = gainMapBytes("1.0", other);
    n.update(tagNamed("com.korvan.ultraHDR.metadata"), otherBytes.data(), otherBytes.size());
    EXPECT_NE(normalMetadata(oldForm, "golden/result.json"), normalMetadata(metadataToJson(&n), "fresh/result.json"));
}

// ---------------------------------------------------------------------------------------------
// Side files as a user may hand them in.

TEST(MetadataSideFiles, HostileFilesAreRefusedInOneLine) {
    // Kept outside the cases because two uses depend on the intact block: each folder is filled
    // from it, and the wrong-hash case flips one bit of a copy, which leaves the size at 20480 so
    // that only the hash can tell.
    const auto bytes = selectionBlock(1, 0.0f, kFrames);
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> spoil;
        const char* piece;
    } cases[] = {
        {"missing", [](const TempDir& d) { fs::remove(d / "anchor_selection.bin"); }, "does not exist"},
        {"wrongSize", [](const TempDir& d) { fs::resize_file(d / "anchor_selection.bin", 100); }, "is 100 bytes, expected 20480"},
        {"wrongHash", [&](const TempDir& d) { auto b = bytes; b[100] ^= 1; writeFile(d / "anchor_selection.bin", std::string(b.begin(), b.end())); }, "does not hold the bytes recorded"},
        {"symlinkOutside", [&](const TempDir& d) {
             fs::create_directory(d / "elsewhere");
             // The file is moved rather than changed, so size and hash still match through the
             // link and the link itself must be the reason for the refusal. The move also frees
             // the name for the link.
             fs::rename(d / "anchor_selection.bin", d / "elsewhere/anchor_selection.bin");
             fs::create_symlink(d / "elsewhere/anchor_selection.bin", d / "anchor_selection.bin"); }, "symbolic link"},
        {"fifo", [](const TempDir& d) { fs::remove(d / "anchor_selection.bin"); ASSERT_EQ(::mkfifo((d / "anchor_selection.bin").c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        VuMetadata m;
        m.update(0x910100ECu, bytes.data(), bytes.size());
        SideFileWriter sideFiles(dir.path());
        // Size and hash are recorded while the side file is still intact; the damage must come
        // after this line.
        const json written = json(readableMetadataJson(&m, &sideFiles, "in_0_0"));
        c.spoil(dir);
        try {
            metadataFromJson(written, dir / "result.json", "inputs.0[0].metadata");
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << c.name << " accepted";
        } catch (const HostError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
            EXPECT_NE(text.find(c.piece), std::string::npos) << c.name << ": " << text;
            // Besides the reason, the message must name the form, so that a reader can find the
            // entry in a long result.json.
            EXPECT_NE(text.find("selection_block"), std::string::npos) << text;
        }
    }
    // A name that leaves the folder, and a side file named where there is no folder (the pipe).
    TempDir dir;
    const json climbing = {{"korvan.rawhdr.selectionBlock",
                            {{"selection_block", {{"file", "../x.bin"}, {"bytes", 20480}, {"fnv1a64", "0"}}}}}};
    // The parent folder is not where a side file may lie, even though the stated size is the right
    // one for a block.
    EXPECT_THROW(metadataFromJson(climbing, dir / "result.json", "m"), HostError);
    const json plain = {{"korvan.rawhdr.selectionBlock",
                         {{"selection_block", {{"file", "x.bin"}, {"bytes", 20480}, {"fnv1a64", "0"}}}}}};
    EXPECT_THROW(metadataFromJson(plain, "", "m"), HostError);
}

TEST(MetadataSideFiles, EqualBlocksShareOneFileOthersAreNamedPerBuffer) {
    TempDir dir;
    SideFileWriter sideFiles(dir.path());
    const std::vector<uint8_t> a(10, 1), b(10, 2);
    // The first block gets the plain name. The same bytes for another buffer reuse that file, and
    // different bytes get a name with the buffer added, so the first file is not overwritten.
    EXPECT_EQ(sideFiles.write("anchor_selection", "in_0_0", a, nullptr), "anchor_selection.bin");
    EXPECT_EQ(sideFiles.write("anchor_selection", "out_0_0", a, nullptr), "anchor_selection.bin");
    EXPECT_EQ(sideFiles.write("anchor_selection", "in_0_1", b, nullptr), "anchor_selection_in_0_1.bin");
    EXPECT_EQ(readFile(dir / "anchor_selection_in_0_1.bin"), std::string(10, '\2'));
    // With no bytes the hash stays at its starting value, and a null pointer is accepted when the
    // length is 0.
    EXPECT_EQ(fnv1a64Hex(nullptr, 0), "cbf29ce484222325");  // FNV-1a 64 offset basis
    const uint8_t letterA[] = {'a'};
    EXPECT_EQ(fnv1a64Hex(letterA, 1), "af63dc4c8601ec8c");  // published value for "a"
}

// ---------------------------------------------------------------------------------------------
// The demo results.

TEST(MetadataDemoResults, AnchorResultIsSmallAndItsBlockBesideIt) {
    TempDir dir;
    const HostRun run = runHost({"-q", "demo", "--plugin", "rawhdr-anchor", "--out", dir / "demo"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string result = dir / "demo/rawhdr-anchor/result.json";
    // The demo also ends with exit code 0 when this plugin is absent, so only the missing file
    // tells. The check must come before file_size, which throws if there is no file.
    if (!fs::exists(result)) GTEST_SKIP() << "the anchor plugin is not built";
    // A block written as a JSON list needs at least a digit and a separator per byte, about 40 KB
    // for each buffer before any indentation, so this bound notices blocks that slip back into the
    // result.
    EXPECT_LT(fs::file_size(result), 64u * 1024u);
    const json top = json::parse(readFile(result));
    const json& first = top["inputs"]["0"][0]["metadata"];
    const json& summary = first["korvan.rawhdr.selectionBlock"]["selection_block"];
    EXPECT_EQ(summary["valid"], true);
    // The block and the separate metadata entry must name the same base frame.
    EXPECT_EQ(summary["base_index"], first["mtk.mfnr.bssGoldenIndex"]["i32"][0]);
    EXPECT_EQ(fs::file_size(dir / "demo/rawhdr-anchor/anchor_selection.bin"), 20480u);
    // Read back as a replay of the folder would.
    const auto back = metadataFromJson(first, result, "inputs.0[0].metadata");
    // The JSON holds only a summary of the block, so a count of 20480 shows that the bytes were
    // fetched from the file beside it.
    EXPECT_EQ(back->find(0x910100ECu).count, 20480u);
}

TEST(MetadataDemoResults, UltraHdrFileIsTheSameFromEitherForm) {
    TempDir dir;
    const HostRun run = runHost({"-q", "demo", "--plugin", "gainmap", "--out", dir / "demo"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string sample = dir / "demo/gainmap-ratio";
    if (!fs::exists(sample)) GTEST_SKIP() << "the gain-map plugin is not built";
    const std::string written = readFile(sample + "/ultrahdr.jpg");
    // readFile gives an empty string for a missing file, so without this check the comparisons at
    // the end could be between two empty strings.
    ASSERT_GT(written.size(), 1000u);

    // The same folder with the record as bytes, as results were written before.
    const std::string old = dir / "old";
    fs::copy(sample, old, fs::copy_options::recursive);
    json top = json::parse(readFile(old + "/result.json"));
    // A reference into `top`: assigning to it below changes the document that is then written
    // back.
    json& metadata = top["outputs"]["0"][0]["metadata"];
    ASSERT_TRUE(metadata["com.korvan.ultraHDR.metadata"].contains("gainmap_record")) << metadata.dump();
    // The right side is complete before the assignment, so the old form can be built from the very
    // value it replaces.
    metadata = metadataToJson(metadataFromJson(metadata, old + "/result.json", "m").get());
    ASSERT_TRUE(metadata["com.korvan.ultraHDR.metadata"].contains("u8"));
    writeFile(old + "/result.json", top.dump(2));

    // The untouched folder is run as well, so a difference in the old one can be put down to the
    // form of its metadata.
    for (const std::string& folder : {sample, old}) {
        const std::string jpg = folder + "/again.jpg";
        const HostRun again = runHost({"-q", "ultrahdr", folder, "--out", jpg}, dir.path());
        ASSERT_EQ(again.exitCode, 0) << again.err;
        // Compared byte for byte with the picture the demo wrote, so both the gain-map values and
        // the encoding have to be reproduced exactly.
        EXPECT_EQ(readFile(jpg), written) << folder;
    }
}

}  // namespace
}  // namespace pelta::host
