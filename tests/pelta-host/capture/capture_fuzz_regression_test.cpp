// Capture files the fuzzers found to break pelta-host's capture reader, kept as plain tests.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "capture/CaptureParser.h"
#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "common/JsonFields.h"

namespace {

using pelta::host::HostError;
using pelta::host::ImageGeometry;

struct WrapCase {
    const char* name;
    ImageGeometry geometry;
};

class CaptureGeometryWrapTest : public ::testing::TestWithParam<WrapCase> {};

// Stride and scanline near 2^32 whose planes together take just over 2^64 bytes: the sum wraps
// to a few hundred MiB. Such a geometry is refused, so the host never allocates the wrapped size
// and hands the plugin a chroma plane far outside it.
TEST_P(CaptureGeometryWrapTest, PlaneSizeThatWrapsIsRefused) {
    const ImageGeometry& g = GetParam().geometry;
    const auto problem = pelta::host::checkGeometry(g);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->field, "stride");

    nlohmann::json capture = {
        {"library", "x"},
        {"request",
         {{"inputs",
           {{"0",
             {{{"format", g.format}, {"width", g.width}, {"height", g.height}, {"stride", g.stride},
               {"scanline", g.scanline}}}}}}}}};
    try {
        pelta::host::parseCapture(capture, "wrap.json", ".");
        FAIL() << "accepted";
    } catch (const HostError& e) {
        EXPECT_EQ(e.field(), "request.inputs.0[0].stride");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureGeometryWrapTest,
    ::testing::Values(
        // (2^32 - 60000) x (2^32 + 60001) rows over both planes = 2^64 + 694907296.
        WrapCase{"yuv420", {35, 1, 1, 4294907296u, 2863351531u}},
        WrapCase{"nv21", {17, 1, 1, 4294907296u, 2863351531u}},
        WrapCase{"p010", {54, 1, 1, 4294907296u, 2863351531u}},
        // One plane cannot wrap, but is refused all the same.
        WrapCase{"y8_huge_stride", {0x20203859, 1, 1, 4294967295u, 4294967295u}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(CaptureGeometryWrap, OrdinaryGeometryKeepsItsSize) {
    const ImageGeometry g{35, 6, 5, 8, 5};
    EXPECT_FALSE(pelta::host::checkGeometry(g).has_value());
    EXPECT_EQ(pelta::host::imageBytes(g), 8u * 5 + 8u * 3);
}

// A number beyond double's range is a malformed capture like any other: a HostError naming the
// file and quoting the number, not the JSON library's own exception.
TEST(CaptureJsonNumbers, NumberOutOfRangeIsAHostError) {
    for (const char* text : {R"({"library": "x", "v": 1e400})", R"({"a": [0, -1e333333333]})",
                             R"([1E+99999])"}) {
        try {
            pelta::host::parseJsonText(text, "big.json");
            ADD_FAILURE() << "accepted " << text;
        } catch (const HostError& e) {
            EXPECT_EQ(e.file(), "big.json") << text;
            EXPECT_NE(e.message().find("malformed JSON"), std::string::npos) << e.message();
            EXPECT_NE(e.message().find("number overflow"), std::string::npos) << e.message();
        }
    }
}

}  // namespace
