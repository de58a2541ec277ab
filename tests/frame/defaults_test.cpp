// Behaviour the base class gives every plugin that does not replace it.
#include <gtest/gtest.h>

#include "PluginWraper.h"
#include "VuMetadata.h"
#include "test_support.h"

using namespace vualgo2;

namespace {

// A plugin that replaces only what every plugin must, and counts isEnabled calls.
class MinimalPlugin : public PluginWraper {
public:
    int initialize(CreateInfo*, VuaNodeInterface) override { return 0; }
    int processRequest(ProcessRequestInfo*) override { return 0; }
    int processRequest(ProcessRequestInfoV2*) override { return 0; }
    int flushRequest(FlushRequestInfo*) override { return 0; }
    void destroy() override {}
    // The parameter is taken by value, so the count read here includes the reference held by
    // params itself.
    bool isEnabled(VuaParams params) override {
        ++enabledCalls;
        lastMetadataUses = params.metadata.use_count();
        return true;
    }
    int enabledCalls = 0;
    long lastMetadataUses = 0;
};

// Opens the support gate for good and leaves the second gate, already preprocessed, to a switch,
// so a test can close it between two queries.
class PreProcessingPlugin : public MinimalPlugin {
public:
    bool supportPreProcess() override { return true; }
    bool isPreProcessed() override { return preprocessed; }
    bool preprocessed = false;
};

}  // namespace

// The two request hooks answer -1 while the other int operations answer 0, so a caller can tell
// these defaults apart.
TEST(PluginDefaults, SlotsThatAPluginKeepsAnswerAsTheBase) {
    MinimalPlugin plugin;
    EXPECT_EQ(plugin.preProcess(PreProcessInfo{}), 0);
    EXPECT_EQ(plugin.postProcess(), 0);
    EXPECT_EQ(plugin.onPrepareRequest(nullptr), -1);
    EXPECT_EQ(plugin.onProcessDestroy(nullptr), -1);
    EXPECT_FALSE(plugin.isPreProcessed());
    EXPECT_FALSE(plugin.supportPreProcess());

    // The output map starts with an entry unlike the input, so a default that copied the input
    // formats across or cleared the map would be noticed.
    std::map<int, VuaFrameInfo> out{{3, VuaFrameInfo{7, 8, 9}}};
    plugin.customizeOutBufferFormats(out, {{0, VuaFrameInfo{1, 2, 3}}}, {}, customizeOutExtend{});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[3].format, 7u);
}

// Without support the answer is settled before isEnabled is reached; the call counter proves it,
// as this plugin's isEnabled would have said true.
TEST(PluginDefaults, NeedPreProcessWithoutSupportNeverAsksIsEnabled) {
    MinimalPlugin plugin;
    VuaParams params;
    params.metadata = std::make_shared<VuMetadata>();
    EXPECT_FALSE(plugin.needPreProcess(params));
    EXPECT_EQ(plugin.enabledCalls, 0);
}

TEST(PluginDefaults, NeedPreProcessAsksIsEnabledWithTheMovedRecord) {
    PreProcessingPlugin plugin;
    auto metadata = std::make_shared<VuMetadata>();
    VuaParams params;
    params.metadata = metadata;
    EXPECT_TRUE(plugin.needPreProcess(params));  // a copy goes in; our references stay ours
    EXPECT_EQ(plugin.enabledCalls, 1);
    // Inside isEnabled: ours, the by-value argument moved into the query's record, and nothing else.
    EXPECT_EQ(plugin.lastMetadataUses, 3);
    EXPECT_EQ(metadata.use_count(), 2);  // the query's records are gone again

    // Once the plugin reports itself preprocessed, the answer turns false and the counter stays at
    // 1, so isEnabled is not asked again.
    plugin.preprocessed = true;
    EXPECT_FALSE(plugin.needPreProcess(params));
    EXPECT_EQ(plugin.enabledCalls, 1);
}

// The image has two planes. Slot 2 gets a made-up descriptor and pointer that must not reach the
// output, since it lies beyond the plane count.
TEST(ConvertImageParams, CopiesTheNamedFieldsOnly) {
    pelta::test::TestImage image(kFormatYuv420, 64, 48);
    image.params.fd[2] = 77;
    image.params.plane[2] = reinterpret_cast<uint8_t*>(0x1234);
    // Zeroed first, so a field the conversion leaves alone reads as zero; hostHandle gets 99 to
    // show that it is not overwritten.
    VuImageBuffer out{};
    out.hostHandle = 99;
    MinimalPlugin plugin;
    plugin.convertImageParams(image.params, out);
    EXPECT_EQ(out.format, kFormatYuv420);
    EXPECT_EQ(out.width, 64u);
    EXPECT_EQ(out.height, 48u);
    EXPECT_EQ(out.stride, 64u);
    EXPECT_EQ(out.scanline, 48u);
    EXPECT_EQ(out.numberOfPlanes, 2u);
    EXPECT_EQ(out.plane[0], image.params.plane[0]);
    EXPECT_EQ(out.plane[1], image.params.plane[1]);
    EXPECT_EQ(out.plane[2], nullptr);  // beyond numberOfPlanes
    EXPECT_EQ(out.fd[1], image.params.fd[1]);
    EXPECT_EQ(out.fd[2], 0);
    EXPECT_EQ(out.bufferSize, image.params.bufferSize);
    EXPECT_EQ(out.hostHandle, 99u);  // not the conversion's business
}

// With a count of zero even slot 0 is left out although the input has it filled, while bufferSize
// is copied regardless of the count.
TEST(ConvertImageParams, NoPlanesStillCopiesBufferSize) {
    ImageParams in;
    in.numberOfPlanes = 0;
    in.plane[0] = reinterpret_cast<uint8_t*>(0x10);
    in.fd[0] = 5;
    in.bufferSize = 4096;
    VuImageBuffer out{};
    copyImageParams(in, out);
    EXPECT_EQ(out.plane[0], nullptr);
    EXPECT_EQ(out.fd[0], 0);
    EXPECT_EQ(out.bufferSize, 4096u);
}

// The copy stops after three entries, but the count of 7 is passed on as it came. Code that loops
// over the output's planes must therefore apply its own limit.
TEST(ConvertImageParams, NeverReadsPastThreePlanes) {
    ImageParams in;
    in.numberOfPlanes = 7;  // a corrupt count must not walk past the arrays
    for (int i = 0; i < 3; ++i) in.fd[i] = i + 1;
    VuImageBuffer out{};
    copyImageParams(in, out);
    EXPECT_EQ(out.fd[2], 3);
    EXPECT_EQ(out.numberOfPlanes, 7u);
}

// Copies must share the metadata and give their references back on destruction. The host reference
// is weak, so it must not raise the token's count.
TEST(ImageParamsCopy, CopyAndDestroyLeaveReferenceCountsAsTheyWere) {
    auto metadata = std::make_shared<VuMetadata>();
    auto physical = std::make_shared<VuMetadata>();
    // An int stands behind the token pointer, and the custom deleter casts it back so that it is
    // deleted as the type it was created with.
    auto token = std::shared_ptr<HostBufferToken>(reinterpret_cast<HostBufferToken*>(new int(1)),
                                                  [](HostBufferToken* t) { delete reinterpret_cast<int*>(t); });
    ImageParams original;
    original.metadata = metadata;
    original.physicalMetadata = physical;
    original.hostWeakRef = token;
    const long metadataUses = metadata.use_count();
    const long physicalUses = physical.use_count();
    {
        ImageParams copy = original;
        EXPECT_EQ(metadata.use_count(), metadataUses + 1);
        EXPECT_EQ(physical.use_count(), physicalUses + 1);
        EXPECT_EQ(copy.metadata.get(), metadata.get());
        EXPECT_FALSE(copy.hostWeakRef.expired());
        std::vector<ImageParams> many(3, original);
        // One reference for the single copy and three for the vector's elements, on top of the
        // baseline.
        EXPECT_EQ(metadata.use_count(), metadataUses + 4);
    }
    EXPECT_EQ(metadata.use_count(), metadataUses);
    EXPECT_EQ(physical.use_count(), physicalUses);
    // Still 1 with the original alive, as weak references do not count as uses.
    EXPECT_EQ(token.use_count(), 1);
}
