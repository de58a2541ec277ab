/*
 * Checks image dumps, performance locks, the manager that keeps plugin providers, and the trimming
 * of file names for logs. The dump tests point a shared dump root at a fresh temporary folder,
 * copy a test image's layout into a VuImageBuffer, dump it and look at what reached the disk. Dump
 * records and perf events outlive a test, so a test that counts them clears them first. Provider
 * lifetime is watched through a counter that the provider's destructor raises.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "PluginUtils.h"
#include "PluginWraper.h"
#include "VuDebug.h"
#include "VuaPerf.h"
#include "debug_testing.h"
#include "pluginutils_testing.h"
#include "test_support.h"

using namespace vualgo2;

namespace {

// mkdtemp replaces the six X characters in place, so the template has to sit in a writable string,
// which then holds the finished path. Failure gives an empty string.
std::string makeTempDir() {
    std::string dir = testing::TempDir() + "/dumpsXXXXXX";
    return mkdtemp(&dir[0]) ? dir : std::string();
}

// A file that cannot be opened yields an empty vector, so comparing with non-empty contents also
// shows that the file exists.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Dumps, PlanesAreWrittenBelowTheDumpRoot) {
    std::string root = makeTempDir();
    pelta::pluginutils::setDumpRoot(root);
    pelta::pluginutils::clearDumps();
    pelta::test::TestImage image(kFormatP010, 4, 3);  // luma 8x3 bytes, chroma 8x2 bytes
    // Each byte gets its own index as value, so in this 40-byte image a shifted or swapped row
    // shows up in the comparison.
    for (size_t i = 0; i < image.memory().size(); ++i) image.memory()[i] = static_cast<uint8_t>(i);
    VuImageBuffer buf{};
    copyImageParams(image.params, buf);

    EXPECT_EQ(PluginUtils::dumpToFile("plain_name", &buf), 0);
    EXPECT_EQ(PluginUtils::vuDumpBuffer(&buf, "/data/vendor/camera/DeFlk/0_a.RGGB"), 0);
    EXPECT_EQ(readFile(root + "/plain_name"), image.memory());
    EXPECT_EQ(readFile(root + "/data/vendor/camera/DeFlk/0_a.RGGB"), image.memory());
    EXPECT_EQ(PluginUtils::getDumpPath(), root + "/");

    auto records = pelta::pluginutils::dumps();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].written);
    EXPECT_EQ(records[0].bytes, 8u * 3 + 8u * 2);
}

TEST(Dumps, NamesThatWouldLeaveTheRootAreRefused) {
    std::string root = makeTempDir();
    // The root is one level below the temporary folder, so a name that climbs out by one step
    // would land where the test can look: inner/data/../../escape is escape in the temporary
    // folder.
    pelta::pluginutils::setDumpRoot(root + "/inner");
    pelta::test::TestImage image(kFormatY8, 4, 4);
    VuImageBuffer buf{};
    copyImageParams(image.params, buf);
    for (const char* name : {"../escape", "/data/../../escape", "a/../../b", ""})
        EXPECT_NE(PluginUtils::dumpToFile(name, &buf), 0) << name;
    EXPECT_NE(PluginUtils::dumpToFile("ok", nullptr), 0);
    struct stat st;
    EXPECT_NE(stat((root + "/escape").c_str(), &st), 0);
}

// In a shared dump root someone else can write to, a link planted where a dump or one of its
// folders goes must not redirect the write: each case plants one and the file it points at (or
// the folder) stays as it was, the dump is refused and recorded as not written.
TEST(Dumps, PlantedLinksBelowTheRootAreNotFollowed) {
    const std::string root = makeTempDir();
    const std::string victims = makeTempDir();
    std::ofstream(victims + "/precious") << "precious";
    ASSERT_EQ(::link((victims + "/precious").c_str(), (victims + "/hard").c_str()), 0);
    ASSERT_EQ(::mkdir((root + "/data").c_str(), 0777), 0);
    ASSERT_EQ(::symlink((victims + "/precious").c_str(), (root + "/linked_file").c_str()), 0);
    // Here a folder in the middle of a path is the link: followed, /data/vendor/new_file would be
    // created among the victims.
    ASSERT_EQ(::symlink(victims.c_str(), (root + "/data/vendor").c_str()), 0);
    ASSERT_EQ(::symlink((victims + "/precious").c_str(), (root + "/data/dangling_to_new").c_str()), 0);
    // A hard link looks like any regular file, so a check for symbolic links alone would not catch
    // it; a link count above one tells it apart.
    ASSERT_EQ(::link((victims + "/precious").c_str(), (root + "/hard_linked").c_str()), 0);
    pelta::pluginutils::setDumpRoot(root);
    pelta::pluginutils::clearDumps();
    pelta::test::TestImage image(kFormatY8, 4, 4);
    VuImageBuffer buf{};
    copyImageParams(image.params, buf);
    for (const char* name : {"linked_file", "/data/vendor/precious", "/data/vendor/new_file", "data/dangling_to_new",
                             "hard_linked"})
        EXPECT_NE(PluginUtils::dumpToFile(name, &buf), 0) << name;
    EXPECT_EQ(readFile(victims + "/precious"), std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    struct stat st;
    EXPECT_NE(stat((victims + "/new_file").c_str(), &st), 0);
    for (const auto& record : pelta::pluginutils::dumps()) EXPECT_FALSE(record.written) << record.name;
    // A plain dump in the same root is still written.
    EXPECT_EQ(PluginUtils::dumpToFile("/data/plain", &buf), 0);
    EXPECT_EQ(readFile(root + "/data/plain").size(), 16u);
}

TEST(Dumps, NeverWritesMoreThanTheBufferHolds) {
    std::string root = makeTempDir();
    pelta::pluginutils::setDumpRoot(root);
    pelta::test::TestImage image(kFormatYuv420, 8, 8);
    VuImageBuffer buf{};
    copyImageParams(image.params, buf);
    // 8x8 luma is 64 bytes and the two 4x4 chroma planes add 32, which makes the 96; the dump
    // still succeeds but stops at 70.
    buf.bufferSize = 70;  // less than the 96 bytes the layout describes
    EXPECT_EQ(PluginUtils::dumpToFile("short", &buf), 0);
    EXPECT_EQ(readFile(root + "/short").size(), 70u);
}

TEST(PerfLock, AcquireReleaseAndFailureAreObservable) {
    pelta::test::resetObservations();
    VuaPerfLock* lock = VuaPerfManager::getInstance()->CreatePerfLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(pelta::pluginutils::liveLocks(), 1);
    lock->AcquirePerfLock(3000);
    lock->VuAcquirePerfLock(500, PERF_LOCK_ALGO_HDR);
    lock->ReleasePerfLock();
    lock->destroyLock();
    EXPECT_EQ(pelta::pluginutils::liveLocks(), 0);
    auto events = pelta::pluginutils::perfEvents();
    // Creation gives the event at index 0, then come two acquires, the release and the
    // destruction, in call order.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1].kind, pelta::pluginutils::PerfEvent::Acquire);
    EXPECT_EQ(events[1].durationMs, 3000u);
    EXPECT_EQ(events[2].algo, PERF_LOCK_ALGO_HDR);
    EXPECT_EQ(events[4].kind, pelta::pluginutils::PerfEvent::Destroy);

    pelta::pluginutils::setCreatePerfLockFails(true);
    EXPECT_EQ(VuaPerfManager::getInstance()->CreatePerfLock(), nullptr);
    pelta::pluginutils::setCreatePerfLockFails(false);
}

namespace {
// Reports its own deletion by raising a counter it does not own, so the counter has to outlive the
// provider. The type can be overridden to make a provider that the manager refuses.
struct CountingProvider : PluginWraperProvider {
    explicit CountingProvider(int* deaths, std::string type = PLUMA_PROVIDER_TYPE) : deaths(deaths), type(type) {}
    ~CountingProvider() override { ++*deaths; }
    std::string plumaGetType() const override { return type; }
    PluginWraper* create() const override { return nullptr; }
    std::string getName() const override { return "com.korvan.plugin.counting"; }
    int* deaths;
    std::string type;
};
}  // namespace

TEST(ProviderManager, OwnsWhatItKeepsAndRefusesOtherTypes) {
    // Declared outside the block because the manager's destructor still deletes the kept provider
    // and raises the counter.
    int deaths = 0;
    {
        ProviderManager registry;
        EXPECT_TRUE(registry.add(new CountingProvider(&deaths)));
        EXPECT_FALSE(registry.add(new CountingProvider(&deaths, "SomethingElse")));
        EXPECT_EQ(deaths, 1);  // the refused one is deleted at once
        EXPECT_NE(registry.findByName("com.korvan.plugin.counting"), nullptr);
        EXPECT_EQ(registry.findByName("com.korvan.plugin.other"), nullptr);
    }
    EXPECT_EQ(deaths, 2);
}

TEST(DebugLog, FileNamesLoseOnlyTheirExtension) {
    EXPECT_STREQ(vudebug::Log::getFileName("odm/plugins/mtk/arcsoftrawhdr/anchor/../common/rawhdrbase.cpp"),
                 "odm/plugins/mtk/arcsoftrawhdr/anchor/../common/rawhdrbase");
    EXPECT_STREQ(vudebug::Log::getFileName("common/pluginutils/include/VuaPerfManager.h"),
                 "common/pluginutils/include/VuaPerfManager");
    // The dot belongs to a folder, so it does not start an extension.
    EXPECT_STREQ(vudebug::Log::getFileName("a.b/noext"), "a.b/noext");
}
