// The reference captures: loading the plugin with each capture's settings and running the ratio
// path must reproduce the defined region of its map byte for byte.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GainMapPluginHarness.h"
#include "android_testing.h"

namespace {

using namespace gainmap_test;
using pelta::test::ScopedProperty;
using pelta::test::TestImage;

// Replays recorded camera frames through the gain-map plugin and compares its output with a stored
// map. The case table gives each capture's sizes, property values and expected boost, and its name
// selects three raw files: SDR input, HDR input and map. For each row the test sets the
// properties, loads the plugin, copies the frames in, asks for the output format, processes one
// request, then checks map bytes and metadata.
std::string dataDir() { return pelta::test::testDataDir() + "/gainmap/"; }

std::vector<std::map<std::string, std::string>> readCases() {
    std::ifstream in(dataDir() + "cases.tsv");
    std::vector<std::map<std::string, std::string>> rows;
    std::string line;
    std::vector<std::string> header;
    // The first non-empty line becomes the header and later ones become rows keyed by it. A row
    // shorter than the header simply lacks the last keys, so the at() lookups in the test throw
    // for them. A missing table yields no rows, which the count check in the test catches.
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t')) fields.push_back(f);
        if (header.empty()) {
            header = fields;
            continue;
        }
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
        rows.push_back(row);
    }
    return rows;
}

// A file that cannot be opened comes back as an empty vector; the size checks in the test turn
// that into a failure.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ReferenceCaptures, RatioPathReproducesEveryMap) {
    const auto cases = readCases();
    ASSERT_EQ(3u, cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at("name"));
        pelta::test::resetObservations();
        const uint32_t w = std::stoul(c.at("width")), h = std::stoul(c.at("height"));
        const uint32_t mapW = std::stoul(c.at("mapWidth")), mapH = std::stoul(c.at("mapHeight"));
        const uint32_t cols = std::stoul(c.at("computedCols")), rows = std::stoul(c.at("computedRows"));
        const float boost = std::strtof(c.at("maxContentBoost").c_str(), nullptr);

        std::vector<ScopedProperty> props;
        // Six guards follow, so the vector never reallocates and moves one that is already in
        // force.
        props.reserve(6);
        props.emplace_back("persist.vendor.camera.gainmap.scaleFactor", c.at("scaleFactor"));
        props.emplace_back("persist.vendor.camera.algoengine.gainmap.hdrtf", c.at("hdrtf"));
        props.emplace_back("persist.vendor.camera.algoengine.gainmap.fullrange", c.at("fullrange"));
        props.emplace_back("persist.vendor.camera.algoengine.gainmap.maxHdrNits", c.at("maxHdrNits"));
        props.emplace_back("persist.vendor.camera.gainmap.lowLightProtectA", c.at("lowLightProtectA"));
        props.emplace_back("persist.vendor.camera.gainmap.lowLightProtectB", c.at("lowLightProtectB"));
        // Declared after props, so the plugin is loaded with the properties set and destroyed
        // before they are.
        PluginUnderTest t;
        ASSERT_TRUE(t.library.ok()) << t.library.error();

        TestImage sdr(vualgo2::kFormatYuv420, w, h), hdr(vualgo2::kFormatP010, w, h);
        std::vector<uint8_t> sdrBytes = readFile(dataDir() + c.at("name") + ".sdr.yuv");
        std::vector<uint8_t> hdrBytes = readFile(dataDir() + c.at("name") + ".hdr.p010");
        std::vector<uint8_t> expected = readFile(dataDir() + c.at("name") + ".map.y8");
        // 4:2:0 holds 1.5 samples per pixel, at one byte each here and two in P010: 64x48 gives
        // 4608 and 9216 bytes.
        ASSERT_EQ(static_cast<size_t>(w) * h * 3 / 2, sdrBytes.size());
        ASSERT_EQ(static_cast<size_t>(w) * h * 3, hdrBytes.size());
        ASSERT_EQ(static_cast<size_t>(mapW) * mapH, expected.size());
        // The copies below rely on the image buffers being exactly as large as the files.
        ASSERT_EQ(sdrBytes.size(), sdr.memory().size());
        ASSERT_EQ(hdrBytes.size(), hdr.memory().size());
        std::memcpy(sdr.memory().data(), sdrBytes.data(), sdrBytes.size());
        std::memcpy(hdr.memory().data(), hdrBytes.data(), hdrBytes.size());

        // The output as the engine allocates it: the customised size, rows padded to 64 bytes.
        std::map<int, vualgo2::VuaFrameInfo> outFormats, inFormats;
        inFormats[0] = {vualgo2::kFormatYuv420, w, h};
        t.plugin->customizeOutBufferFormats(outFormats, inFormats, {}, {});
        ASSERT_EQ(vualgo2::kFormatY8, outFormats[0].format);
        TestImage out(vualgo2::kFormatY8, outFormats[0].width, outFormats[0].height, mapW, mapH);
        // A recognisable fill, so that bytes the plugin leaves unwritten don't pass as zeros.
        std::memset(out.memory().data(), 0xAB, out.memory().size());

        vualgo2::ProcessRequestInfo request = makeRequest(&sdr, &hdr, nullptr, nullptr, &out);
        ASSERT_EQ(0, t.plugin->processRequest(&request));

        size_t mismatches = 0;
        // Only the computed columns and rows are compared, though both buffers are indexed with
        // the full row length mapW. Eight differing bytes give five messages and a final count of
        // 8.
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < cols; ++x)
                if (out.plane(0)[y * mapW + x] != expected[y * mapW + x] && ++mismatches <= 5)
                    ADD_FAILURE() << "map byte (" << x << "," << y << "): expected "
                                  << int(expected[y * mapW + x]) << " got " << int(out.plane(0)[y * mapW + x]);
        EXPECT_EQ(0u, mismatches);

        camera_metadata_entry_t record = out.metadata().find("com.korvan.ultraHDR.metadata");
        ASSERT_EQ(32u, record.count);
        float published;
        // The float follows the four bytes of "1.0" and its terminator.
        std::memcpy(&published, record.data.u8 + 4, 4);
        EXPECT_EQ(boost, published);
        EXPECT_STREQ("1.0", reinterpret_cast<const char*>(record.data.u8));
    }
}

}  // namespace
