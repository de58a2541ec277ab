// Every plugin library of the build, loaded as the engine loads it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "../frame/slot_of.h"
#include "test_support.h"

using namespace vualgo2;
using pelta::test::callSlot;
using pelta::test::LoadedPlugin;

namespace {

// Splits the comma-separated list that the build defines, keeping its order. Empty items, such as
// one between two commas, are dropped because they name no library.
std::vector<std::string> builtPlugins() {
    std::vector<std::string> out;
    std::stringstream list(PELTA_PLUGIN_DELIVERABLES);
    std::string item;
    while (std::getline(list, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// What each library may export besides its entry point.
bool mayExport(const std::string& deliverable, const std::string& symbol) {
    if (symbol == "peltaconnect") return true;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test. A
    // symbol that merely contains the namespace, such as "vtable for vualgo2::gainmap::math::...",
    // is refused.
    if (deliverable == "com.korvan.plugin.gainmap") return symbol.rfind("vualgo2::gainmap::math::", 0) == 0;
    return false;
}

// Nothing nm prints is lost: its error output joins the pipe, and a line that doesn't parse is
// returned with the prefix "unparsed: ", which mayExport refuses, so the message appears in the
// test failure. If the pipe can't be opened the result is empty, which the caller asserts against.
std::vector<std::string> exportedSymbols(const std::string& path) {
    // The toolchain's nm: a cross-built library is read by the cross binutils.
    std::string command = std::string(PELTA_NM) + " -DC --defined-only --format=posix '" + path + "' 2>&1";
    std::vector<std::string> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe)) {
        // posix format: "<name> <type> <value> [<size>]"; demangled names contain blanks.
        static const std::regex kLine(R"(^(.*) ([A-Za-z]) ([0-9a-fA-F]+)( [0-9a-fA-F]+)?\s*$)");
        std::smatch m;
        std::string text(line);
        // The first group is greedy and gives back only what the type and the numbers need, so
        // "f(int, char) T 1a2b 40" yields "f(int, char)".
        if (std::regex_match(text, m, kLine)) out.push_back(m[1]);
        else out.push_back("unparsed: " + text);
    }
    pclose(pipe);
    return out;
}

}  // namespace

class PluginLibrary : public ::testing::TestWithParam<std::string> {};

TEST_P(PluginLibrary, RegistersOneProviderWithItsName) {
    LoadedPlugin lib(GetParam());
    ASSERT_TRUE(lib.ok()) << lib.error();
    EXPECT_EQ(lib.provider()->getName(), GetParam());
    EXPECT_EQ(lib.provider()->plumaGetType(), PluginWraperProvider::PLUMA_PROVIDER_TYPE);
    EXPECT_EQ(lib.provider()->getVersion(), PluginWraperProvider::PLUMA_INTERFACE_VERSION);

    // Each call of the entry point registers a further provider.
    using Connect = bool (*)(ProviderManager&);
    // The cast is unchecked: Connect has to match the signature of the entry point exactly.
    auto connect = reinterpret_cast<Connect>(dlsym(lib.handle(), "peltaconnect"));
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(connect(lib.registry()));
    // Loading registered the first provider and the call above the second; the lookup has to cope
    // with both bearing the same name.
    EXPECT_EQ(lib.registry().providers().size(), 2u);
    EXPECT_NE(lib.registry().findByName(GetParam()), nullptr);
}

TEST_P(PluginLibrary, CreateGivesIndependentObjectsThatAnswerTheBaseSlots) {
    LoadedPlugin lib(GetParam());
    ASSERT_TRUE(lib.ok()) << lib.error();
    auto first = lib.create();
    auto second = lib.create();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    // Called by slot number, as the engine does: 11 and 12 are not handled by any plugin.
    EXPECT_EQ((callSlot<int, ProcessPluginPrivMessage*>(first.get(), 11, nullptr)), -1);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_EQ((callSlot<int, ProcessPluginPrivMessage*>(first.get(), 12, nullptr)), -1);
    EXPECT_FALSE(callSlot<bool>(first.get(), 16));  // isPreProcessed
    const bool supportsPreProcess = GetParam() == "com.korvan.plugin.idle";
    EXPECT_EQ(callSlot<bool>(first.get(), 17), supportsPreProcess);
    // Asked of the second object, which was never initialised: this slot has to answer without it.
    EXPECT_EQ(callSlot<int>(second.get(), 6), 0);  // postProcess
}

TEST_P(PluginLibrary, ExportsOnlyItsEntryPointAndWhatItPublishes) {
    auto symbols = exportedSymbols(pelta::test::pluginLibraryPath(GetParam()));
    ASSERT_FALSE(symbols.empty());
    // Tracked separately, since the check of each symbol would also pass for a library that lacks
    // its entry point.
    bool hasEntry = false;
    for (const std::string& s : symbols) {
        EXPECT_TRUE(mayExport(GetParam(), s)) << GetParam() << " exports " << s;
        hasEntry = hasEntry || s == "peltaconnect";
    }
    EXPECT_TRUE(hasEntry);
}

INSTANTIATE_TEST_SUITE_P(Built, PluginLibrary, ::testing::ValuesIn(builtPlugins()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest doesn't allow dots in test names, so only the last part
                             // is kept: "com.korvan.plugin.idle" becomes "idle". A name without a
                             // dot stays whole, because npos + 1 is 0. The last parts must differ
                             // between plugins.
                             std::string name = info.param.substr(info.param.rfind('.') + 1);
                             return name;
                         });

TEST(PluginLibraries, TheFourPluginsCanLiveInOneProcess) {
    // Holding every library here keeps them all loaded until the test ends.
    std::vector<std::unique_ptr<LoadedPlugin>> libs;
    for (const std::string& name : builtPlugins()) {
        libs.push_back(std::make_unique<LoadedPlugin>(name));
        ASSERT_TRUE(libs.back()->ok()) << libs.back()->error();
    }
    std::set<std::string> names;
    for (auto& lib : libs) names.insert(lib->provider()->getName());
    // A set drops repeats, so equal sizes mean that no two libraries share a provider name.
    EXPECT_EQ(names.size(), libs.size());
}
