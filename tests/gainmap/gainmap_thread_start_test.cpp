// Gain-map workers that cannot be started. Whatever the start of a worker throws (an error code,
// no memory for the thread's state, anything else), the generator goes on with the workers it has:
// the caller's thread takes every job left, the map is the one the literal per-pixel form gives,
// the workers that did start are joined, and the log says which worker did not start and why.
// This executable replaces pthread_create, so it has a suite of its own.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GainMapLiteral.h"
#include "GainMapPluginHarness.h"
#include "GainMapTestImages.h"
#include "thread_start_fault.h"
#include "ultraHdrGainmap.h"

namespace {

using namespace vualgo2::gainmap;
using gainmap_test::ImagePair;
using gainmap_test::makeScene;
using pelta::test::StartFault;
using ultrahdr::jpegr_uncompressed_struct;
using ultrahdr::ultrahdr_metadata_struct;

std::vector<uint8_t> bytesOf(const jpegr_uncompressed_struct& map) {
    const auto* data = static_cast<const uint8_t*>(map.data);
    return std::vector<uint8_t>(data, data + map.width * map.height);
}

std::string notStartedLine(int worker, StartFault fault) {
    return "gain map worker " + std::to_string(worker) + " not started: " + pelta::test::expectedText(fault);
}

struct StartCase {
    StartFault fault;
    int failingStart;  // 0: the first worker's start
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << pelta::test::nameOf(c.fault) << "@" << c.failingStart; }

class GainMapThreadStart : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override {
        if (!pelta::test::threadStartFaultReachesStdThread()) GTEST_SKIP() << pelta::test::kNoThreadStartFault;
        pelta::test::resetObservations();
    }
    void TearDown() override { pelta::test::clearThreadStartFault(); }
};

// Four processors: three workers to start besides the caller.
TEST_P(GainMapThreadStart, GeneratorGoesOnWithTheWorkersItHas) {
    const StartCase c = GetParam();
    ImagePair pair = makeScene(640, 480, 11);
    const GeneratorSettings settings;

    jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage(), literal{};
    ultrahdr_metadata_struct literalMetadata{};
    ASSERT_EQ(0, gainmap_test::literalGainMap(settings, &sdr, &hdr, ultrahdr::ULTRAHDR_TF_HLG, &literalMetadata,
                                              &literal, false));
    std::unique_ptr<uint8_t[]> literalData(static_cast<uint8_t*>(literal.data));

    jpegr_uncompressed_struct map{};
    ultrahdr_metadata_struct metadata{};
    pelta::test::failThreadStart(c.failingStart, c.fault);
    ASSERT_EQ(0, generateGainMap(settings, 4, &sdr, &hdr, ultrahdr::ULTRAHDR_TF_HLG, &metadata, &map, false));
    std::unique_ptr<uint8_t[]> mapData(static_cast<uint8_t*>(map.data));

    EXPECT_EQ(pelta::test::threadsStarted(), static_cast<size_t>(c.failingStart));
    EXPECT_EQ(pelta::test::threadsNotJoined(), 0u);
    EXPECT_EQ(pelta::test::logLinesWith("W VuAlgoEngine:", notStartedLine(c.failingStart + 1, c.fault)).size(), 1u);
    ASSERT_EQ(map.width, literal.width);
    ASSERT_EQ(map.height, literal.height);
    EXPECT_EQ(bytesOf(map), bytesOf(literal));
    EXPECT_EQ(metadata.maxContentBoost, literalMetadata.maxContentBoost);
    EXPECT_EQ(metadata.hdrCapacityMax, literalMetadata.hdrCapacityMax);
}

INSTANTIATE_TEST_SUITE_P(Faults, GainMapThreadStart,
                         ::testing::Values(StartCase{StartFault::ErrorCode, 1}, StartCase{StartFault::BadAlloc, 0},
                                           StartCase{StartFault::BadAlloc, 2}, StartCase{StartFault::RuntimeError, 1},
                                           StartCase{StartFault::NotAnException, 0}),
                         [](const auto& info) {
                             return std::string(pelta::test::nameOf(info.param.fault)) + "_Start" +
                                    std::to_string(info.param.failingStart);
                         });

// Through the plugin library as the engine loads it: the request succeeds with the literal map in
// its output buffer although the machine's first worker could not be started.
class GainMapThreadStartRequest : public ::testing::TestWithParam<StartFault> {
protected:
    void SetUp() override {
        if (!pelta::test::threadStartFaultReachesStdThread()) GTEST_SKIP() << pelta::test::kNoThreadStartFault;
        pelta::test::resetObservations();
    }
    void TearDown() override { pelta::test::clearThreadStartFault(); }
};

TEST_P(GainMapThreadStartRequest, RequestSucceedsWithTheFullMap) {
    if (GetCPUCoreCount() < 2) GTEST_SKIP() << "one processor online: the generator starts no worker thread";
    const StartFault fault = GetParam();
    gainmap_test::PluginUnderTest t;
    ASSERT_TRUE(t.library.ok()) << t.library.error();
    ImagePair pair = makeScene(96, 64, 9);
    pelta::test::TestImage sdrImage(vualgo2::kFormatYuv420, 96, 64), hdrImage(vualgo2::kFormatP010, 96, 64);
    gainmap_test::fillSdr(sdrImage, pair);
    gainmap_test::fillP010(hdrImage, pair);
    pelta::test::TestImage out(vualgo2::kFormatY8, 48, 32, 64);
    auto request = gainmap_test::makeRequest(&sdrImage, &hdrImage, nullptr, nullptr, &out);

    pelta::test::failThreadStart(0, fault);
    ASSERT_EQ(0, t.plugin->processRequest(&request));

    EXPECT_EQ(pelta::test::threadsNotJoined(), 0u);
    EXPECT_EQ(pelta::test::logLinesWith("W VuAlgoEngine:", notStartedLine(1, fault)).size(), 1u);
    // The plugin's ratio path uses the sRGB transfer by default.
    jpegr_uncompressed_struct sdr = pair.sdrImage(), hdr = pair.hdrImage(), literal{};
    ultrahdr_metadata_struct literalMetadata{};
    ASSERT_EQ(0, gainmap_test::literalGainMap(loadGeneratorSettings(), &sdr, &hdr, ultrahdr::ULTRAHDR_TF_SRGB,
                                              &literalMetadata, &literal, false));
    std::unique_ptr<uint8_t[]> literalData(static_cast<uint8_t*>(literal.data));
    ASSERT_EQ(literal.width * literal.height, 64u * 32u);
    EXPECT_EQ(0, std::memcmp(literalData.get(), out.plane(0), 64u * 32u));
}

INSTANTIATE_TEST_SUITE_P(Faults, GainMapThreadStartRequest,
                         ::testing::Values(StartFault::ErrorCode, StartFault::BadAlloc, StartFault::RuntimeError,
                                           StartFault::NotAnException),
                         [](const auto& info) { return std::string(pelta::test::nameOf(info.param)); });

}  // namespace
