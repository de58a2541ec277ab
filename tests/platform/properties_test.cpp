#include <gtest/gtest.h>

#include <cutils/properties.h>
#include <log/log.h>

#include <cstdio>
#include <fstream>

#include "android_testing.h"
#include "test_support.h"

using pelta::test::ScopedProperty;

TEST(Properties, TextFallsBackToTheDefaultWhenUnsetOrEmpty) {
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("test.prop.unset", value, "dflt"), 4);
    EXPECT_STREQ(value, "dflt");
    ScopedProperty empty("test.prop.empty", "");
    property_get("test.prop.empty", value, "x");
    EXPECT_STREQ(value, "x");
    EXPECT_EQ(property_get("test.prop.unset", value, nullptr), 0);
    EXPECT_STREQ(value, "");
}

TEST(Properties, ValuesAreCutToTheValueLimit) {
    ScopedProperty longValue("test.prop.long", std::string(200, 'a'));
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("test.prop.long", value, ""), PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(std::string(value), std::string(PROPERTY_VALUE_MAX - 1, 'a'));
    EXPECT_EQ(property_set("test.prop.long", std::string(100, 'b').c_str()), -1);
}

TEST(Properties, IntegersParseWholeValuesOnly) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {{"42", 42}, {"-7", -7}, {"0x1f", 31}, {"010", 8}, {" 5", 5}, {"5x", -99},
                 {"abc", -99}, {"4294967296", -99}, {"", -99}};
    for (const Case& c : cases) {
        ScopedProperty p("test.prop.int", c.text);
        EXPECT_EQ(property_get_int32("test.prop.int", -99), c.expected) << '"' << c.text << '"';
    }
    ScopedProperty big("test.prop.int", "4294967296");
    EXPECT_EQ(property_get_int64("test.prop.int", 0), 4294967296LL);
}

TEST(Properties, BooleanWords) {
    for (const char* t : {"1", "y", "yes", "on", "true"}) {
        ScopedProperty p("test.prop.bool", t);
        EXPECT_EQ(property_get_bool("test.prop.bool", 0), 1) << t;
    }
    for (const char* f : {"0", "n", "no", "off", "false"}) {
        ScopedProperty p("test.prop.bool", f);
        EXPECT_EQ(property_get_bool("test.prop.bool", 1), 0) << f;
    }
    for (const char* other : {"TRUE", "2", "enable"}) {
        ScopedProperty p("test.prop.bool", other);
        EXPECT_EQ(property_get_bool("test.prop.bool", 1), 1) << other;
        EXPECT_EQ(property_get_bool("test.prop.bool", 0), 0) << other;
    }
}

TEST(Properties, FileOfKeyValueLines) {
    std::string path = testing::TempDir() + "/props.txt";
    {
        std::ofstream out(path);
        out << "# settings\n persist.a = 12 \n\npersist.b=on\n";
    }
    ASSERT_TRUE(pelta::android::loadPropertiesFile(path));
    EXPECT_EQ(property_get_int32("persist.a", 0), 12);
    EXPECT_EQ(property_get_bool("persist.b", 0), 1);
    pelta::android::clearProperty("persist.a");
    pelta::android::clearProperty("persist.b");

    {
        std::ofstream out(path);
        out << "no equals sign here\n";
    }
    std::string error;
    EXPECT_FALSE(pelta::android::loadPropertiesFile(path, &error));
    EXPECT_NE(error.find("props.txt:1"), std::string::npos) << error;
    EXPECT_FALSE(pelta::android::loadPropertiesFile(path + ".missing", &error));
}

TEST(AndroidLog, LinesCarryLevelLetterAndTag) {
    pelta::android::clearLog();
    __android_log_print(ANDROID_LOG_WARN, "TagX", "value %d", 5);
    __android_log_print(ANDROID_LOG_DEBUG, "TagY", "%s", "text");
    EXPECT_EQ(pelta::android::logLines(), (std::vector<std::string>{"W TagX: value 5", "D TagY: text"}));
}
