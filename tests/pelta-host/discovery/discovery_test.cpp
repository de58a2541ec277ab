// `pelta-host info`, `plugins` and `tags` as a user runs them: the real binary in a subprocess.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_fixtures.h"
#include "host_process.h"

namespace pelta::test {
namespace {

// The plugin is asked for twice, by its full name and by the path of its library file, and both
// routes must succeed. The full set of fields is compared only on the first run.
TEST(PeltaHostInfo, PrintsTheProvider) {
    TempDir dir;
    HostRun run = runHost({"info", "com.korvan.plugin.idle"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each expected line is matched with its column spacing and its closing newline, so "version:
    // 2\n" does not accept a version such as 21.
    EXPECT_NE(run.out.find("name:    com.korvan.plugin.idle\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("type:    PluginWraper\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("version: 2\n"), std::string::npos) << run.out;

    HostRun byPath = runHost({"info", binaryDir() + "/libcom.korvan.plugin.idle.so"}, dir.path());
    EXPECT_EQ(byPath.exitCode, 0) << byPath.err;
    EXPECT_NE(byPath.out.find("com.korvan.plugin.idle"), std::string::npos);
}

TEST(PeltaHostInfo, RefusesALibraryWithoutEntryPoint) {
    TempDir dir;
    const std::string lib = binaryDir() + "/libcom.korvan.debug.so";
    HostRun run = runHost({"info", lib}, dir.path());
    EXPECT_NE(run.exitCode, 0);
    // The comparison is for equality, so nothing may follow this one line. The path stands in it
    // twice, first as the subject of the error and then inside the message itself.
    EXPECT_EQ(withoutProgress(run.err), "pelta-host: " + lib + ": " + lib + " has no peltaconnect: not a plugin library\n");
}


// Passing "idle" must lead to the plugin whose full name is com.korvan.plugin.idle, and the output
// shows that full name, not the short one that was typed.
TEST(PeltaHostInfo, TakesTheShortNamesSoakTakes) {
    TempDir dir;
    const HostRun run = runHost({"info", "idle"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("name:    com.korvan.plugin.idle\n"), std::string::npos) << run.out;
}


// What one plugin's block in the listing must contain. The property and the tag are samples, so a
// plugin may read more than is named here without failing the test. A null aProperty is itself an
// expectation: the block must then say that no properties are read.
struct ListedPlugin {
    const char* file;
    const char* name;
    const char* shortName;
    const char* aProperty;  // one property it reads, or nullptr for none
    const char* aTag;       // one tag it reads
};

// The block of `out` that starts with the line `file`, up to the next blank line.
std::string pluginBlock(const std::string& out, const std::string& file) {
    // The newlines on both sides make the file name match only as a whole line, not as part of a
    // longer one such as the list of non-plugin libraries. A name on the very first line of the
    // output is not found, which suits a listing that opens with a heading.
    const size_t start = out.find("\n" + file + "\n");
    // An empty result means "not listed"; callers test for it both ways.
    if (start == std::string::npos) return "";
    const size_t end = out.find("\n\n", start + 1);
    // start is the newline before the file name and is left out, as is the newline at end. With
    // start 10 and end 50 the block is the 39 characters from 11 to 49. Without a blank line after
    // it, the block runs to the end of the output.
    return out.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

TEST(PeltaHostPlugins, ListsTheBuiltPluginsWithWhatEachReads) {
    TempDir dir;
    const HostRun run = runHost({"plugins"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(withoutProgress(run.err), "");
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the heading.
    EXPECT_EQ(run.out.rfind("plugin libraries in " + binaryDir() + "\n", 0), 0u) << run.out;
    // The short name is listed separately because it cannot be derived from the full one:
    // vudeflicker goes by deflicker, and rawhdranchor by rawhdr-anchor.
    const ListedPlugin plugins[] = {
        {"libcom.korvan.plugin.idle.so", "com.korvan.plugin.idle", "idle",
         "persist.vendor.camera.algoengine.idle.enable", "com.korvan.pelta2.preAnchorProc"},
        {"libcom.korvan.plugin.gainmap.so", "com.korvan.plugin.gainmap", "gainmap",
         "persist.vendor.camera.gainmap.scaleFactor", "com.korvan.ultraHDR.enabled"},
        {"libcom.korvan.plugin.vudeflicker.so", "com.korvan.plugin.vudeflicker", "deflicker", "ro.boot.hwc",
         "korvan.ais.flicker.info"},
        {"libcom.korvan.plugin.rawhdranchor.so", "com.korvan.plugin.rawhdranchor", "rawhdr-anchor", nullptr,
         "korvan.hdr.anchor.enabled"},
    };
    for (const ListedPlugin& p : plugins) {
        const std::string block = pluginBlock(run.out, p.file);
        ASSERT_FALSE(block.empty()) << p.file << " not listed in:\n" << run.out;
        EXPECT_NE(block.find(std::string("\n  name: ") + p.name + "\n"), std::string::npos) << block;
        EXPECT_NE(block.find("\n  type: PluginWraper\n"), std::string::npos) << block;
        EXPECT_NE(block.find("\n  version: 2\n"), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("\n  short name: ") + p.shortName + "\n"), std::string::npos) << block;
        // This heading is searched without a newline because it is followed either by " none" on
        // the same line or by a list below it.
        const size_t properties = block.find("\n  properties read:");
        const size_t tags = block.find("\n  tags read:\n");
        ASSERT_NE(properties, std::string::npos) << block;
        ASSERT_NE(tags, std::string::npos) << block;
        if (p.aProperty == nullptr) {
            // Comparing the two offsets shows that the heading found above is the one that says
            // none.
            EXPECT_EQ(block.find("\n  properties read: none\n"), properties) << block;
        } else {
            // A property counts only between the two headings, so a tag of that name would not
            // pass. A missing one gives npos, the largest size_t, which fails the test against
            // tags.
            const size_t at = block.find(std::string("\n    ") + p.aProperty + "\n");
            EXPECT_TRUE(at > properties && at < tags) << p.aProperty << " not among the properties of\n" << block;
        }
        EXPECT_GT(block.find(std::string("\n    ") + p.aTag + "\n"), tags) << block;
        // The check above cannot notice a missing tag, since npos is greater than any offset; this
        // one does.
        EXPECT_NE(block.find(std::string("\n    ") + p.aTag + "\n"), std::string::npos) << block;
    }
    // The host's own libraries lie beside the plugins and are not taken for plugins.
    EXPECT_NE(run.out.find("not plugin libraries (no peltaconnect): "), std::string::npos) << run.out;
    EXPECT_TRUE(pluginBlock(run.out, "libcom.korvan.debug.so").empty()) << run.out;
}

// The broken library is alone in its folder, so exit code 0 shows that even a listing without a
// single loadable plugin succeeds.
TEST(PeltaHostPlugins, ALibraryThatDoesNotLoadIsOneEntryNotAFailure) {
    TempDir dir;
    writeFile(dir / "libnotelf.so", "not an ELF file");
    const HostRun run = runHost({"plugins", "--dir", dir.path()}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string block = pluginBlock(run.out, "libnotelf.so");
    // The block must open with the file name and the error directly below it. The reason after
    // "cannot load: " is left unchecked.
    EXPECT_EQ(block.rfind("libnotelf.so\n  error: cannot load: ", 0), 0u) << run.out;
    EXPECT_EQ(block.find("name:"), std::string::npos) << block;
}

// `tags [FILTER]`: the known tags whose name, id or plugin contains the filter. Ids, types and
// readers are those of the Android metadata standard and the plugins' documentation.
// Vendor tags get their ids from the metadata registry in the order it learns them; only their form
// is checked.
const std::string kVendorId = "0xC*";

struct TagListCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* filter;
    std::vector<std::vector<std::string>> rows;  // rows that must be there (every column)
    std::vector<std::string> absent;             // tags that must not be
};

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// TagListCase. Failures then show the case's name.
void PrintTo(const TagListCase& c, std::ostream* os) { *os << c.name; }

class PeltaHostTags : public ::testing::TestWithParam<TagListCase> {};

TEST_P(PeltaHostTags, ListsTheMatchingTags) {
    const TagListCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"tags"};
    // An empty filter stands for running the command with no argument at all, not with an empty
    // string.
    if (*c.filter != '\0') args.push_back(c.filter);
    const HostRun run = runHost(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("tag ", 0), 0u) << run.out;
    for (const std::vector<std::string>& expected : c.rows) {
        // Rows are looked up by their first cell, so their order and any further rows in the table
        // do not matter.
        const std::vector<std::string> row = findTableRow(
            run.out, [&](const std::vector<std::string>& cells) { return !cells.empty() && cells[0] == expected[0]; });
        // Must stop the test, because the loop below indexes both vectors by the same i. A tag
        // that is not listed shows up here as a row of size 0.
        ASSERT_EQ(row.size(), expected.size()) << expected[0] << " not listed as expected:\n" << run.out;
        for (size_t i = 0; i < row.size(); ++i) {
            // kVendorId is a marker compared as plain text, not a pattern; a cell expected to hold
            // it need only begin with 0xC.
            if (expected[i] == kVendorId)
                EXPECT_EQ(row[i].rfind("0xC", 0), 0u) << row[i];
            else
                EXPECT_EQ(row[i], expected[i]) << expected[0] << " column " << i << ":\n" << run.out;
        }
    }
    for (const std::string& tag : c.absent) {
        const std::vector<std::string> row = findTableRow(
            run.out, [&](const std::vector<std::string>& cells) { return !cells.empty() && cells[0] == tag; });
        EXPECT_TRUE(row.empty()) << tag << " listed for \"" << c.filter << "\":\n" << run.out;
    }
}

// Each filter is aimed at a different cell. "gainmap" must match in the fourth column as well as
// the fifth, even beside another plugin. "0xE00" must find both 0xE0000 and 0xE0010. "MFNR" must
// find korvan.mfnr.enabled, whose row holds those letters only in lower case.
INSTANTIATE_TEST_SUITE_P(
    Filters, PeltaHostTags,
    ::testing::Values(
        TagListCase{"Every",
                    "",
                    {{"korvan.mfnr.enabled", kVendorId, "u8", "idle", "-", "-"},
                     {"korvan.anchor.timestamp", "0x910000EE", "i64", "deflicker", "-", "-"},
                     {"android.statistics.lensShadingMap", "0x11000B", "f32", "rawhdr-anchor", "-",
                      "ANDROID_STATISTICS_LENS_SHADING_MAP"}},
                    {}},
        TagListCase{"ByPlugin",
                    "gainmap",
                    {{"com.korvan.ultraHDR.enabled", kVendorId, "u8", "gainmap", "-", "-"},
                     {"korvan.snapshot.imageName", kVendorId, "u8", "gainmap, deflicker", "-", "-"},
                     {"com.korvan.ultraHDR.metadata", kVendorId, "u8", "-", "gainmap", "-"}},
                    {"korvan.mfnr.enabled", "android.sensor.exposureTime"}},
        TagListCase{"ByIdPrefix",
                    "0xE00",
                    {{"android.sensor.exposureTime", "0xE0000", "i64", "deflicker, rawhdr-anchor", "-",
                      "ANDROID_SENSOR_EXPOSURE_TIME"},
                     {"android.sensor.timestamp", "0xE0010", "i64", "deflicker", "-", "ANDROID_SENSOR_TIMESTAMP"}},
                    {"android.jpeg.orientation", "korvan.mfnr.enabled"}},
        TagListCase{"CaseIgnored",
                    "MFNR",
                    {{"korvan.mfnr.enabled", kVendorId, "u8", "idle", "-", "-"},
                     {"mtk.mfnr.bssGoldenIndex", "0x80040006", "i32", "-", "rawhdr-anchor",
                      "MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX"}},
                    {"com.korvan.pelta2.preAnchorProc"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard output must stay empty, without even the table's heading, so a script can rely on the
// exit code and on getting no rows.
TEST(PeltaHostTags, NoMatchIsOneLineExitOne) {
    TempDir dir;
    const HostRun run = runHost({"tags", "no.such.thing"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pelta-host: no known tag matches \"no.such.thing\"\n");
}

// Only the words are looked for, so the help text can be reworded freely as long as it still names
// the commands, --dir and FILTER.
TEST(PeltaHostHelp, NamesTheDiscoveryCommands) {
    TempDir dir;
    const HostRun top = runHost({"--help"}, dir.path());
    EXPECT_NE(top.out.find("plugins"), std::string::npos) << top.out;
    EXPECT_NE(top.out.find("tags"), std::string::npos) << top.out;
    EXPECT_NE(runHost({"plugins", "--help"}, dir.path()).out.find("--dir"), std::string::npos);
    EXPECT_NE(runHost({"tags", "--help"}, dir.path()).out.find("FILTER"), std::string::npos);
}


}  // namespace
}  // namespace pelta::test
