// The engine calls plugins by virtual slot and reads records by field position: both are fixed.
#include <gtest/gtest.h>

#include <type_traits>

#include "PluginWraper.h"
#include "slot_of.h"

using namespace vualgo2;
using pelta::test::vtableSlot;

// Slots count from zero in the order the virtual functions are declared. Inserting or moving one
// shifts those after it, and an already built engine would then call the wrong operation.
TEST(PluginWraperAbi, EveryOperationSitsInItsSlot) {
    struct Case {
        const char* name;
        long slot;
        long expected;
    };
    // Both processRequest entries need a cast because the name alone is ambiguous. Slots 3 and 4
    // also fix which overload comes first, which a swap of the two declarations would break
    // without any compile error.
    const Case cases[] = {
        {"initialize", vtableSlot(&PluginWraper::initialize), 0},
        {"preProcess", vtableSlot(&PluginWraper::preProcess), 1},
        {"needPreProcess", vtableSlot(&PluginWraper::needPreProcess), 2},
        {"processRequest(ProcessRequestInfo*)",
         vtableSlot(static_cast<int (PluginWraper::*)(ProcessRequestInfo*)>(&PluginWraper::processRequest)), 3},
        {"processRequest(ProcessRequestInfoV2*)",
         vtableSlot(static_cast<int (PluginWraper::*)(ProcessRequestInfoV2*)>(&PluginWraper::processRequest)), 4},
        {"customizeOutBufferFormats", vtableSlot(&PluginWraper::customizeOutBufferFormats), 5},
        {"postProcess", vtableSlot(&PluginWraper::postProcess), 6},
        {"flushRequest", vtableSlot(&PluginWraper::flushRequest), 7},
        {"destroy", vtableSlot(&PluginWraper::destroy), 8},
        {"isEnabled", vtableSlot(&PluginWraper::isEnabled), 9},
        {"reset", vtableSlot(&PluginWraper::reset), 10},
        {"onPrepareRequest", vtableSlot(&PluginWraper::onPrepareRequest), 11},
        {"onProcessDestroy", vtableSlot(&PluginWraper::onProcessDestroy), 12},
        // 13 and 14 are the two destructors: they sit between the neighbours checked here.
        {"convertImageParams", vtableSlot(&PluginWraper::convertImageParams), 15},
        {"isPreProcessed", vtableSlot(&PluginWraper::isPreProcessed), 16},
        {"supportPreProcess", vtableSlot(&PluginWraper::supportPreProcess), 17},
    };
    // Expectations rather than assertions, so one run lists each operation that has moved.
    for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
    // C++ does not allow taking the address of a destructor, so its slots cannot be measured like
    // the others; only its being virtual is checked.
    EXPECT_TRUE(std::has_virtual_destructor<PluginWraper>::value);
}

// The checks begin at slot 2, so an added virtual function ahead of getVersion would move all four
// and show up here.
TEST(PluginWraperAbi, ProviderOperationsSitInTheirSlots) {
    EXPECT_EQ(vtableSlot(&PluginWraperProvider::getVersion), 2);
    EXPECT_EQ(vtableSlot(&PluginWraperProvider::plumaGetType), 3);
    EXPECT_EQ(vtableSlot(&PluginWraperProvider::create), 4);
    EXPECT_EQ(vtableSlot(&PluginWraperProvider::getName), 5);
    EXPECT_TRUE(std::has_virtual_destructor<PluginWraperProvider>::value);
}

// Offsets of the named fields must grow in the documented order, with the documented widths.
template <class Record>
std::ptrdiff_t offsetIn(const Record& r, const void* field) {
    // Measures on a live object through byte pointers. This avoids offsetof, which the standard
    // supports only conditionally for types that are not standard layout.
    return static_cast<const char*>(field) - reinterpret_cast<const char*>(&r);
}

// Compares neighbours only, so padding between fields is allowed but a swap is not. A failure at
// index i means that entry i does not lie after entry i - 1 in the list.
TEST(RecordLayout, ImageParamsFieldsInOrderAndWidth) {
    ImageParams p;
    const std::ptrdiff_t offsets[] = {
        offsetIn(p, &p.format),   offsetIn(p, &p.width),        offsetIn(p, &p.height),
        offsetIn(p, &p.bufferSize), offsetIn(p, &p.stride),     offsetIn(p, &p.scanline),
        offsetIn(p, &p.metadata), offsetIn(p, &p.physicalMetadata), offsetIn(p, &p.hostWeakRef),
        offsetIn(p, &p.numberOfPlanes), offsetIn(p, &p.fd),     offsetIn(p, &p.plane),
        offsetIn(p, &p.planeBytes), offsetIn(p, &p.hostFaceHolder), offsetIn(p, &p.roleId),
    };
    for (size_t i = 1; i < sizeof(offsets) / sizeof(offsets[0]); ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
    // Together with the growing order this places format at the very start of the record.
    EXPECT_EQ(offsets[0], 0);
    // Widths are checked while compiling, so a changed field type stops the build instead of
    // failing a test. The 12 bytes of fd are three 4-byte descriptors.
    static_assert(sizeof(p.format) == 4 && sizeof(p.width) == 4 && sizeof(p.height) == 4, "u32");
    static_assert(sizeof(p.bufferSize) == 4 && sizeof(p.stride) == 4 && sizeof(p.scanline) == 4, "u32");
    static_assert(sizeof(p.numberOfPlanes) == 4 && sizeof(p.fd) == 12 && sizeof(p.plane) == 3 * sizeof(void*), "");
    static_assert(sizeof(p.planeBytes) == 8 && sizeof(p.roleId) == 4, "");
}

// Exact offsets this time. Six 4-byte fields fill bytes 0 to 23, so the plane pointers start at 24
// with no padding; with 8-byte pointers fd then follows at 48.
TEST(RecordLayout, VuImageBufferIsTheFlatDescriptor) {
    // Trivially copyable means that the descriptor may be copied byte by byte and owns nothing
    // that needs a destructor.
    static_assert(std::is_trivially_copyable<VuImageBuffer>::value, "plain data");
    EXPECT_EQ(offsetof(VuImageBuffer, format), 0u);
    EXPECT_EQ(offsetof(VuImageBuffer, width), 4u);
    EXPECT_EQ(offsetof(VuImageBuffer, height), 8u);
    EXPECT_EQ(offsetof(VuImageBuffer, stride), 12u);
    EXPECT_EQ(offsetof(VuImageBuffer, scanline), 16u);
    EXPECT_EQ(offsetof(VuImageBuffer, numberOfPlanes), 20u);
    EXPECT_EQ(offsetof(VuImageBuffer, plane), 24u);
    EXPECT_EQ(offsetof(VuImageBuffer, fd), 24u + 3 * sizeof(void*));
    // Only the order is fixed here; the exact position of bufferSize is left open.
    EXPECT_LT(offsetof(VuImageBuffer, fd), offsetof(VuImageBuffer, bufferSize));
}

// The create, result and request records are checked by order alone, while the node interface is
// pinned exactly.
TEST(RecordLayout, RequestAndCreateRecords) {
    CreateInfo c;
    EXPECT_LT(offsetIn(c, &c.instanceName), offsetIn(c, &c.frameworkCameraId));
    EXPECT_LT(offsetIn(c, &c.frameworkCameraId), offsetIn(c, &c.operationMode));
    EXPECT_LT(offsetIn(c, &c.operationMode), offsetIn(c, &c.initSize));
    EXPECT_LT(offsetIn(c, &c.initSize), offsetIn(c, &c.roleId));

    EXPECT_EQ(offsetof(VuaNodeInterface, owner), 0u);
    // Five pointer-sized entries lie ahead of the callback and the whole record spans eleven. With
    // 8-byte pointers that is offset 40 and size 88. A member added or dropped anywhere in it
    // changes the size.
    EXPECT_EQ(offsetof(VuaNodeInterface, resultCallback), 5 * sizeof(void*));
    EXPECT_EQ(sizeof(VuaNodeInterface), 11 * sizeof(void*));

    NodeResult n;
    EXPECT_LT(offsetIn(n, &n.frameNumber), offsetIn(n, &n.timestamp));
    EXPECT_LT(offsetIn(n, &n.timestamp), offsetIn(n, &n.resultMetadata));
    EXPECT_LT(offsetIn(n, &n.resultMetadata), offsetIn(n, &n.exifInfo));

    VuaParams v;
    EXPECT_LT(offsetIn(v, &v.hostName), offsetIn(v, &v.metadata));
    EXPECT_LT(offsetIn(v, &v.metadata), offsetIn(v, &v.sessionMetadata));

    ProcessRequestInfo r;
    EXPECT_LT(offsetIn(r, &r.inputBuffersMap), offsetIn(r, &r.outputBuffersMap));
    ProcessRequestInfoV2 r2;
    EXPECT_LT(offsetIn(r2, &r2.inputBuffersMap), offsetIn(r2, &r2.frameNumber));
    EXPECT_LT(offsetIn(r2, &r2.frameNumber), offsetIn(r2, &r2.timestamp));

    EXPECT_EQ(offsetof(VuaFrameInfo, format), 0u);
    EXPECT_EQ(offsetof(VuaFrameInfo, width), 4u);
    EXPECT_EQ(offsetof(VuaFrameInfo, height), 8u);
}

// The objects are declared without braces, so the zeros must come from the types' own
// initializers. The two host counts start at 1 instead.
TEST(RecordDefaults, FreshRecordsAreZeroButForTheHostOnes) {
    ImageParams p;
    EXPECT_EQ(p.format, 0u);
    EXPECT_EQ(p.hostRefCount, 1u);
    EXPECT_FALSE(p.metadata);
    EXPECT_EQ(p.plane[0], nullptr);
    EXPECT_TRUE(p.hostName.empty());
    VuaFrameInfo f;
    EXPECT_EQ(f.format + f.width + f.height, 0u);
    EXPECT_EQ(f.hostBufferCount, 1u);
}
