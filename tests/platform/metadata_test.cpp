/*
 * Pins down how a metadata container stores typed entries and how tag names map to numeric ids.
 * Entries go in through update with an id, and come back through find by id or by name. Names are
 * resolved by a registry outside the container, so a tag can be looked up or registered with no
 * container at hand.
 */
#include <gtest/gtest.h>

#include "VuMetadata.h"
#include "metadata_testing.h"
#include "test_support.h"

TEST(VuMetadata, MissingEntriesHaveCountZero) {
    VuMetadata m;
    EXPECT_EQ(m.find(ANDROID_SENSOR_TIMESTAMP).count, 0u);
    EXPECT_EQ(m.find("korvan.mfnr.enabled").count, 0u);
    EXPECT_EQ(m.find("no.such.vendor.tag").count, 0u);
}

TEST(VuMetadata, UpdateReplacesAndFindReadsByNameOrId) {
    VuMetadata m;
    uint32_t tag = 0;
    ASSERT_EQ(VuMetadata::getTagFromName("com.korvan.ultraHDR.residualGain", &tag), 0);
    // These values are exact in binary floating point, so they can be compared without a
    // tolerance.
    const float gains[] = {1.5f, 2.5f, 3.5f};
    ASSERT_EQ(m.update(tag, gains, 3), 0);
    camera_metadata_entry_t e = m.find("com.korvan.ultraHDR.residualGain");
    ASSERT_EQ(e.count, 3u);
    EXPECT_EQ(e.type, TYPE_FLOAT);
    EXPECT_EQ(e.data.f[2], 3.5f);
    const float one[] = {9.0f};
    ASSERT_EQ(m.update(tag, one, 1), 0);
    // The count falls from 3 to 1: an update replaces the whole entry and leaves none of the old
    // values behind.
    EXPECT_EQ(m.find(tag).count, 1u);
    EXPECT_EQ(m.find(tag).data.f[0], 9.0f);

    // Needs more than 32 bits, so a value cut to int32 on the way would not compare equal.
    const int64_t ts[] = {123456789012345LL};
    ASSERT_EQ(m.update(ANDROID_SENSOR_TIMESTAMP, ts, 1), 0);
    EXPECT_EQ(m.find(ANDROID_SENSOR_TIMESTAMP).data.i64[0], 123456789012345LL);
    EXPECT_EQ(m.tags().size(), 2u);
}

TEST(VuMetadata, RefusesItemsOfTheWrongTypeForKnownTags) {
    VuMetadata m;
    const int32_t asInt[] = {1};
    EXPECT_NE(m.update(ANDROID_SENSOR_EXPOSURE_TIME, asInt, 1), 0);  // int64 tag
    EXPECT_NE(m.update(pelta::test::tagOf("korvan.mfnr.enabled"), asInt, 1), 0);  // byte tag
    // A refused update stores nothing that find could return.
    EXPECT_EQ(m.find(ANDROID_SENSOR_EXPOSURE_TIME).count, 0u);
    // An id nobody knows takes the type of its first entry.
    EXPECT_EQ(m.update(0x12345678u, asInt, 1), 0);
    const float asFloat[] = {1.0f};
    // The entry above fixed this id as int32, so a float is now refused.
    EXPECT_NE(m.update(0x12345678u, asFloat, 1), 0);
    // Null data with a non-zero count is refused, though the type matches.
    EXPECT_NE(m.update(0x12345678u, static_cast<const int32_t*>(nullptr), 2), 0);
}

TEST(VuMetadata, CopiesAreIndependent) {
    VuMetadata a;
    const int32_t v[] = {1};
    a.update(0x7000u, v, 1);
    VuMetadata b(a);
    const int32_t w[] = {2};
    b.update(0x7000u, w, 1);
    EXPECT_EQ(a.find(0x7000u).data.i32[0], 1);
    EXPECT_EQ(b.find(0x7000u).data.i32[0], 2);
}

TEST(VendorTagRegistry, KnowsThePluginsTagsAndAcceptsNewOnes) {
    uint32_t tag = 0;
    for (const char* name : {"korvan.snapshot.imageName", "korvan.ais.flicker.info", "korvan.hdr.anchor.enabled",
                             "com.korvan.ultraHDR.metadata", "korvan.statistics.faceRectangles"})
        EXPECT_EQ(VuMetadata::getTagFromName(name, &tag), 0) << name;
    // The name must be unknown here, or the later lookup would not show that registration is what
    // added it.
    EXPECT_NE(VuMetadata::getTagFromName("vendor.test.brandNew", &tag), 0);
    uint32_t added = 0;
    ASSERT_TRUE(pelta::metadata::registerVendorTag("vendor.test.brandNew", TYPE_INT32, &added));
    EXPECT_EQ(VuMetadata::getTagFromName("vendor.test.brandNew", &tag), 0);
    EXPECT_EQ(tag, added);
    EXPECT_EQ(pelta::metadata::vendorTagName(added), "vendor.test.brandNew");
    // A name that is already registered cannot be registered again with another type.
    EXPECT_FALSE(pelta::metadata::registerVendorTag("vendor.test.brandNew", TYPE_FLOAT, nullptr));
}

TEST(VendorTagRegistry, ResolvesEveryNameFormOfACaptureFile) {
    uint32_t tag = 0;
    std::string error;
    ASSERT_TRUE(pelta::metadata::resolveTag("android.sensor.exposureTime", &tag, &error));
    EXPECT_EQ(tag, static_cast<uint32_t>(ANDROID_SENSOR_EXPOSURE_TIME));
    ASSERT_TRUE(pelta::metadata::resolveTag("MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX", &tag, &error));
    EXPECT_EQ(tag, 0x80040006u);
    ASSERT_TRUE(pelta::metadata::resolveTag("0x910000F0", &tag, &error));
    EXPECT_EQ(tag, 0x910000F0u);
    EXPECT_EQ(pelta::metadata::knownTagType(tag), TYPE_INT32);
    EXPECT_FALSE(pelta::metadata::resolveTag("korvan.unknown", &tag, &error));
    EXPECT_NE(error.find("korvan.unknown"), std::string::npos);
    // The 0x prefix alone does not make a valid id: digits that are not hexadecimal are an error,
    // not zero.
    EXPECT_FALSE(pelta::metadata::resolveTag("0xZZ", &tag, &error));
    EXPECT_EQ(pelta::metadata::displayName(pelta::test::tagOf("korvan.mfnr.enabled")), "korvan.mfnr.enabled");
    EXPECT_EQ(pelta::metadata::displayName(0x910000F0u), "korvan.anchor.info");
}
