/*
 * Fixes the behaviour expected of the Android property and log calls. Text, integer and boolean
 * reads are checked against set, unset and malformed values, mostly with a ScopedProperty that
 * supplies the value for one block. Property files are checked for parsing and for refusal with an
 * error text. Values loaded from a file are read back through the same getters, and the test
 * clears them itself.
 */
#include <gtest/gtest.h>

#include <cutils/properties.h>
#include <log/log.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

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
    // One of the PROPERTY_VALUE_MAX characters is the terminating NUL, so at most one fewer is
    // returned; the rest of the 200 is dropped.
    EXPECT_EQ(property_get("test.prop.long", value, ""), PROPERTY_VALUE_MAX - 1);
    EXPECT_EQ(std::string(value), std::string(PROPERTY_VALUE_MAX - 1, 'a'));
    // Setting, unlike reading, does not cut: an overlong value is refused.
    EXPECT_EQ(property_set("test.prop.long", std::string(100, 'b').c_str()), -1);
}

// Read as the platform reads them: strtoll with base 0, accepted once at least one digit was read
// (what follows the digits is ignored); the default only when no digit was read or the number
// does not fit the type.
TEST(Properties, IntegersReadTheLeadingNumber) {
    // One property text and what the two integer getters make of it; the expectations differ where
    // the number fits 64 bits but not 32.
    struct Case {
        const char* text;
        int32_t int32;  // with default -99
        int64_t int64;  // with default -99
    } cases[] = {
        {"42", 42, 42},
        {"-7", -7, -7},
        {"+3", 3, 3},
        {"0x1f", 31, 31},
        {"0x10", 16, 16},
        {"0X10", 16, 16},
        {"010", 8, 8},
        {"08", 0, 0},  // octal: the 8 is not a digit of it
        {" 5", 5, 5},
        {"\t5", 5, 5},
        {"5x", 5, 5},
        {"1 ", 1, 1},
        {"12abc", 12, 12},
        {"0x", 0, 0},  // the 0 was read
        {"1.5", 1, 1},
        {"-0", 0, 0},
        {"abc", -99, -99},
        {"x5", -99, -99},
        {"-", -99, -99},
        {"+", -99, -99},
        {" ", -99, -99},
        {"", -99, -99},
        {"2147483647", 2147483647, 2147483647LL},
        {"-2147483648", INT32_MIN, -2147483648LL},
        {"2147483648", -99, 2147483648LL},
        {"-2147483649", -99, -2147483649LL},
        {"4294967296", -99, 4294967296LL},
        {"4294967297", -99, 4294967297LL},
        {"0x7fffffff", 2147483647, 2147483647LL},
        {"0x80000000", -99, 2147483648LL},
        {"9223372036854775807", -99, INT64_MAX},
        {"-9223372036854775808", -99, INT64_MIN},
        {"9223372036854775808", -99, -99},
        {"-9223372036854775809", -99, -99},
        {"99999999999999999999x", -99, -99},
    };
    // The default -99 matches no number in the table, so it marks a fallback. For 4294967297 the
    // 32-bit getter must give -99; cutting to 32 bits would give 1. 0x80000000 is 2147483648, one
    // above the int32 maximum, and not a negative number.
    for (const Case& c : cases) {
        ScopedProperty p("test.prop.int", c.text);
        EXPECT_EQ(property_get_int32("test.prop.int", -99), c.int32) << '"' << c.text << '"';
        EXPECT_EQ(property_get_int64("test.prop.int", -99), c.int64) << '"' << c.text << '"';
    }
    EXPECT_EQ(property_get_int32("test.prop.unset", -99), -99);
    EXPECT_EQ(property_get_int64("test.prop.unset", -99), -99);
}

TEST(Properties, BooleanWords) {
    for (const char* t : {"1", "y", "yes", "on", "true"}) {
        ScopedProperty p("test.prop.bool", t);
        // The default is the opposite of the expected answer, so a word that is not recognised
        // fails the check.
        EXPECT_EQ(property_get_bool("test.prop.bool", 0), 1) << t;
    }
    for (const char* f : {"0", "n", "no", "off", "false"}) {
        ScopedProperty p("test.prop.bool", f);
        EXPECT_EQ(property_get_bool("test.prop.bool", 1), 0) << f;
    }
    // Other words fall back to the default, and the match is case-sensitive; asking with both
    // defaults shows that the word itself decides nothing.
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
        // The input holds a comment, blanks around key and value, and an empty line. The inner
        // block closes the stream, so the text is written out before it is loaded.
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

// Only a regular file of bounded size is read, and opening never waits: a FIFO without a writer
// would block an ordinary open for ever, and /dev/zero never ends.
TEST(Properties, FileThatIsNoRegularFileIsRefusedWithoutBlocking) {
    const std::string fifo = testing::TempDir() + "/props.fifo";
    // mkfifo fails on an existing path, so one left by an earlier run has to go first.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = testing::TempDir() + "/props.large";
    {
        std::ofstream out(large);
        // One byte above the limit. Filled with '#', the text would pass as a comment line, so the
        // refusal comes from the size.
        out << std::string(pelta::android::kMaxPropertiesFileBytes + 1, '#');
    }
    struct Case {
        std::string path;
        const char* says;
    };
    for (const Case& c : {Case{fifo, "not a regular file"}, Case{"/dev/zero", "not a regular file"},
                          Case{large, "bytes, more than"}}) {
        std::string error;
        std::map<std::string, std::string> values;
        EXPECT_FALSE(pelta::android::readPropertiesFile(c.path, values, &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(values.empty()) << c.path;
    }
    std::remove(fifo.c_str());
    std::remove(large.c_str());
}

TEST(AndroidLog, LinesCarryLevelLetterAndTag) {
    // The comparison below covers the whole log, so lines from earlier tests must go.
    pelta::android::clearLog();
    __android_log_print(ANDROID_LOG_WARN, "TagX", "value %d", 5);
    __android_log_print(ANDROID_LOG_DEBUG, "TagY", "%s", "text");
    EXPECT_EQ(pelta::android::logLines(), (std::vector<std::string>{"W TagX: value 5", "D TagY: text"}));
}
