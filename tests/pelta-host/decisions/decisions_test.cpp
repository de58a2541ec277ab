// The decision figures against data that carries its truth: a banded burst synthesised with its
// banding-free frames (what a perfect correction gives back), a gain map of known codes under a
// known record, a selection block with known scores, a pass-through with a changed byte.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <system/camera_metadata.h>

#include "VuaPluginTypes.h"
#include "arc_raw_hdr_grf.h"
#include "capture/BufferFiles.h"
#include "decisions/PluginDecisions.h"
#include "decisions/RowProfile.h"
#include "decisions/RunDecision.h"
#include "deflicker_testing.h"

namespace pelta::host {
namespace {

using Json = nlohmann::ordered_json;
namespace dt = pelta::deflicker;

// 256 rows let each row keep a point of its own in the stored profile, which the burst test
// checks.
constexpr int kWidth = 320, kHeight = 256, kBlack = 64, kWhite = 1023;

// A raw frame as a capture holds it, with the black level in its metadata. `samples` must hold
// kWidth * kHeight values in packed rows.
CaptureImage rawFrame(const std::vector<uint16_t>& samples) {
    CaptureImage image = makeImage(vualgo2::kFormatRaw16, kWidth, kHeight);
    // Copied row by row, because the image's stride may be larger than its packed row.
    dt::copyRows(samples, kWidth, kHeight, image.memory.data(), image.geometry.stride);
    image.metadata = std::make_shared<VuMetadata>();
    // One level for each of the four colour channels of the mosaic, all equal here, so a row's
    // mean above black has a single black to subtract.
    const float black[4] = {kBlack, kBlack, kBlack, kBlack};
    image.metadata->update(uint32_t{ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL}, black, 4);
    return image;
}

// The frames, each with its exposure time in the physical metadata, as the camera stack gives them.
void addExposedFrames(Capture& capture, const std::vector<std::vector<uint16_t>>& frames,
                      const std::vector<double>& exposureMs) {
    // Frame i goes with exposureMs[i], so the second list must be at least as long as the first.
    for (size_t i = 0; i < frames.size(); ++i) {
        CaptureImage frame = rawFrame(frames[i]);
        // Android gives exposure times in nanoseconds: 2.5 ms becomes 2500000.
        const int64_t ns = static_cast<int64_t>(exposureMs[i] * 1e6);
        frame.physicalMetadata = std::make_shared<VuMetadata>();
        frame.physicalMetadata->update(uint32_t{ANDROID_SENSOR_EXPOSURE_TIME}, &ns, 1);
        capture.inputs[0].push_back(std::move(frame));
    }
}

// What a deflicker run leaves when it reports success, whatever it really did to the frames.
RunRecord deflickerSuccess() {
    RunRecord record;
    record.name = "com.korvan.plugin.vudeflicker";
    record.status = 0;
    return record;
}

// The yardstick: banding measured by the deflicker test helpers against the banding-free twin of
// the frame, not by the code under test. The samples are packed, so a row is kWidth * 2 = 640
// bytes.
double truthBanding(const std::vector<uint16_t>& frame, const std::vector<uint16_t>& truth) {
    return dt::compareWithTruth(reinterpret_cast<const unsigned char*>(frame.data()),
                                reinterpret_cast<const unsigned char*>(truth.data()), kWidth, kHeight, kWidth * 2,
                                kBlack, kWhite)
        .banding;
}

struct BurstCase {
    const char* name;
    // One value per frame, so its length is the length of the burst; 0 is a frame without banding.
    std::vector<double> amplitude;
    bool exposureTimes;  // without them the burst is measured against its median profile
    dt::BurstScene scene;
};

class DeflickerDecision : public ::testing::TestWithParam<BurstCase> {};

// The plugin's part is played by the truth: the banded frames come back as they would be without
// banding. The figures before must be the banding the frames carry (measured against their truth),
// after it nearly none, and exactly the banded frames changed.
TEST_P(DeflickerDecision, BandingBeforeAndAfterMatchTheTruth) {
    const BurstCase& c = GetParam();
    dt::BandedBurstSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.amplitude = c.amplitude;
    spec.exposureMs.assign(c.amplitude.size(), 2.5);
    // Clean frames get the long exposure and banded ones the short, so the longest exposures in
    // the burst are also the clean ones, and a reference picked by exposure has no banding.
    for (size_t i = 0; i < c.amplitude.size(); ++i)
        if (c.amplitude[i] == 0) spec.exposureMs[i] = 10.0;
    spec.scene = c.scene;
    const dt::BandedBurst burst = dt::synthesiseBandedBurstWithTruth(spec);

    Capture capture;
    capture.library = "com.korvan.plugin.vudeflicker";
    // The buffers as they were before the run, by file stem, for the frames that changed. A frame
    // without an entry counts as unchanged.
    PriorBuffers prior;
    for (size_t i = 0; i < burst.frames.size(); ++i) {
        const bool banded = c.amplitude[i] > 0;
        // The capture holds the state after the run: for a banded frame its truth, for a clean one
        // the frame as it was.
        CaptureImage after = rawFrame(banded ? burst.truth[i] : burst.frames[i]);
        if (c.exposureTimes) {
            const int64_t ns = static_cast<int64_t>(spec.exposureMs[i] * 1e6);
            after.physicalMetadata = std::make_shared<VuMetadata>();
            after.physicalMetadata->update(uint32_t{ANDROID_SENSOR_EXPOSURE_TIME}, &ns, 1);
        }
        // The banded original goes under the stem of input 0, frame i, which is how the decision
        // pairs it with the corrected frame.
        if (banded) prior.byStem[bufferStem(false, 0, i)] = rawFrame(burst.frames[i]).memory;
        capture.inputs[0].push_back(std::move(after));
    }
    RunRecord record;
    record.name = "com.korvan.plugin.vudeflicker";
    record.status = 0;
    const RunDecision d = decideRun(capture, record, prior);
    // The figures read below belong to this kind of decision, so another kind ends the test here.
    ASSERT_EQ(d.kind, "deflicker");
    const Json& f = d.figures;
    ASSERT_EQ(f["frames"], burst.frames.size());
    size_t changed = 0;
    for (size_t i = 0; i < burst.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const double truth = truthBanding(burst.frames[i], burst.truth[i]);
        // A frame that could not be measured is null, and reading null as a double would throw
        // without saying which frame it was.
        ASSERT_TRUE(f["banding_before"][i].is_number()) << f.dump();
        // A tenth of the truth plus a fixed 0.006 for noise: a banding of 0.2 may be off by 0.026,
        // and a clean frame may show up to 0.006.
        EXPECT_NEAR(f["banding_before"][i].get<double>(), truth, 0.1 * truth + 0.006) << f.dump();
        EXPECT_LT(f["banding_after"][i].get<double>(), 0.006) << f.dump();
        EXPECT_EQ(f["changed"][i].get<bool>(), c.amplitude[i] > 0);
        changed += c.amplitude[i] > 0 ? 1 : 0;
    }
    // Each case starts with a clean frame, which has the long exposure, so among equal longest
    // exposures the first is frame 0.
    if (c.exposureTimes) EXPECT_EQ(f["reference"], 0) << "the first of the longest exposures";
    else EXPECT_TRUE(f["reference"].is_null());
    // One "before>after" pair per changed frame on the line.
    size_t pairs = 0;
    for (char ch : d.line) pairs += ch == '>' ? 1 : 0;
    EXPECT_EQ(pairs, changed) << d.line;
    EXPECT_EQ(d.analysis["row_profiles"]["before"].size(), burst.frames.size());
    EXPECT_EQ(d.analysis["row_profiles"]["before"][0].size(), size_t{kHeight}) << "256 rows fit in 256 points";
}

// The last case has no exposure times but three clean frames out of five, so the median of each
// row still comes from frames without banding.
INSTANTIATE_TEST_SUITE_P(
    Bursts, DeflickerDecision,
    ::testing::Values(BurstCase{"alternating", {0.0, 0.25, 0.0, 0.1}, true, dt::BurstScene::Textured},
                      BurstCase{"strong_and_weak", {0.0, 0.3, 0.05, 0.0, 0.15}, true, dt::BurstScene::BrightWindow},
                      BurstCase{"clipped_lamps", {0.0, 0.2, 0.0}, true, dt::BurstScene::ClippedHighlights},
                      BurstCase{"no_exposure_times", {0.0, 0.2, 0.0, 0.0, 0.15}, false, dt::BurstScene::Textured}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that reports success but hands every banded frame back as it was is named as such;
// a clean burst left alone is not.
TEST(DeflickerDecisionUnchanged, SuccessThatLeftVisibleBandingIsSaid) {
    // The burst without banding is the counter-check: no frame changes there either, and that must
    // not be reported as a failure.
    for (const double amplitude : {0.0, 0.2}) {
        dt::BandedBurstSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.amplitude = {0.0, amplitude, 0.0};
        spec.exposureMs = {10.0, 2.5, 10.0};
        const dt::BandedBurst burst = dt::synthesiseBandedBurstWithTruth(spec);
        Capture capture;
        capture.library = "com.korvan.plugin.vudeflicker";
        addExposedFrames(capture, burst.frames, spec.exposureMs);
        // The empty set of prior buffers says that the run changed nothing.
        const RunDecision d = decideRun(capture, deflickerSuccess(), {});
        SCOPED_TRACE(d.line);
        EXPECT_EQ(d.figures["banded_but_unchanged"], amplitude > 0);
        // The figure and the sentence on the line have to appear together or not at all.
        EXPECT_EQ(d.line.find("succeeded but changed no frame") != std::string::npos, amplitude > 0);
    }
}

// A frame of another size at the front of the burst is not measurable, and the others are still
// measured against the longest exposure of the size most frames have.
TEST(DeflickerDecisionSizes, AnOddFrameOutDoesNotStopTheOthers) {
    dt::BandedBurstSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.amplitude = {0.0, 0.2, 0.0, 0.15};
    spec.exposureMs = {10.0, 2.5, 10.0, 2.5};
    const dt::BandedBurst burst = dt::synthesiseBandedBurstWithTruth(spec);
    Capture capture;
    capture.library = "com.korvan.plugin.vudeflicker";
    // Half the size each way, 160x128, so its row profile cannot be compared with the others.
    CaptureImage odd = makeImage(vualgo2::kFormatRaw16, kWidth / 2, kHeight / 2);
    odd.metadata = std::make_shared<VuMetadata>();
    // 20 ms, longer than the 10 ms of the burst's own frames: a reference chosen by exposure alone
    // would be this frame.
    const int64_t longest = 20000000;
    odd.physicalMetadata = std::make_shared<VuMetadata>();
    odd.physicalMetadata->update(uint32_t{ANDROID_SENSOR_EXPOSURE_TIME}, &longest, 1);
    // Added before the burst, so it is index 0 and each burst frame moves up by one.
    capture.inputs[0].push_back(std::move(odd));
    addExposedFrames(capture, burst.frames, spec.exposureMs);
    const RunDecision d = decideRun(capture, deflickerSuccess(), {});
    // Index 1 is the burst's first frame, the first 10 ms exposure of the common size.
    EXPECT_EQ(d.figures["reference"], 1) << d.figures.dump();
    // Null and not 0, which would read as a frame measured and found without banding.
    EXPECT_TRUE(d.figures["banding_before"][0].is_null());
    for (size_t i = 0; i < burst.frames.size(); ++i)
        EXPECT_NEAR(d.figures["banding_before"][i + 1].get<double>(), truthBanding(burst.frames[i], burst.truth[i]),
                    0.1 * truthBanding(burst.frames[i], burst.truth[i]) + 0.006)
            << i;
    // The row count follows the frames that were measured, not the first frame with its 128 rows.
    EXPECT_EQ(d.analysis["row_profiles"]["rows"], kHeight);
}

TEST(GainMapDecision, AFailedRequestGivesEveryFieldAsNull) {
    Capture capture;
    capture.library = "com.korvan.plugin.gainmap";
    // An output buffer is there although the run failed, so its size must not be reported as that
    // of a gain map.
    capture.outputs[0].push_back(makeImage(vualgo2::kFormatY8, 8, 4));
    RunRecord run;
    run.name = "com.korvan.plugin.gainmap";
    run.status = -1;
    RunDecision d = decideRun(capture, run, {});
    for (const char* field : {"map_size", "min_boost", "max_boost", "gamma", "ultrahdr_bytes", "boost_histogram", "fidelity"}) {
        // Checked before the null test, because operator[] on a JSON object that is not const adds
        // a missing key as null, and the test below would then pass for a field that was never
        // written.
        ASSERT_TRUE(d.figures.contains(field)) << field;
        EXPECT_TRUE(d.figures[field].is_null()) << field;
    }
    EXPECT_EQ(d.line, "status -1: no gain map");
}

TEST(RowProfile, MeanAboveBlackPerRowAndBanding) {
    // A known row gain 1 + 0.1 sin(...) over a flat field of 400 above black.
    std::vector<uint16_t> flat(size_t{kWidth} * kHeight), banded(flat.size());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            flat[static_cast<size_t>(y) * kWidth + x] = kBlack + 400;
            // Rounding to whole samples moves a row by at most 0.5 / 400 = 0.00125, which stays
            // within the 0.002 allowed below. The 256 rows hold four full periods, so the gain
            // averages to 1.
            banded[static_cast<size_t>(y) * kWidth + x] =
                static_cast<uint16_t>(std::lround(kBlack + 400 * (1 + 0.1 * std::sin(2 * M_PI * y / 64.0))));
        }
    const CaptureImage a = rawFrame(flat), b = rawFrame(banded);
    // The samples are passed apart from the image, so that a buffer kept from before the run can
    // be measured with the same geometry and black level.
    const std::vector<double> pa = rowProfile(a, a.memory), pb = rowProfile(b, b.memory);
    ASSERT_EQ(pa.size(), size_t{kHeight});
    // 464 - 64: the profile is the mean above black, not the raw mean.
    EXPECT_DOUBLE_EQ(pa[17], 400.0);
    // The result is the amplitude of the sine, 0.1, not its peak-to-peak 0.2 or its RMS of about
    // 0.07.
    EXPECT_NEAR(*bandingAgainst(pb, pa), 0.1, 0.002);
    EXPECT_DOUBLE_EQ(*bandingAgainst(pa, pa), 0.0);
    EXPECT_FALSE(bandingAgainst(pa, std::vector<double>(5, 1.0))) << "profiles of other lengths";
    // Two rows to a point. The last point has one row left and is averaged over that one, so it
    // stays 5 and does not drop to 2.5.
    EXPECT_EQ(binnedProfile({1, 2, 3, 4, 5}, 2), (std::vector<double>{1.5, 3.5, 5}));
    // 3000 / 512 is 5.86, rounded up to 6 for 500 points; with 5 rows there would be 600, more
    // than allowed.
    EXPECT_EQ(rowsPerPoint(3000, 512), 6u);
}

// A record as the plugin publishes it: version text, then seven floats.
std::vector<uint8_t> gainMapRecord(float maxBoost, float minBoost, float gamma) {
    const float values[7] = {maxBoost, minBoost, gamma, 0, 0, 1, maxBoost};
    // The version text with its terminator takes four bytes, so the floats start at offset 4 and
    // the record has 4 + 28 = 32 bytes.
    std::vector<uint8_t> bytes = {'1', '.', '0', 0};
    bytes.resize(4 + sizeof values);
    std::memcpy(bytes.data() + 4, values, sizeof values);
    return bytes;
}

TEST(GainMapDecision, MapSizeBoostsAndHistogramOfKnownCodes) {
    Capture capture;
    capture.library = "com.korvan.plugin.gainmap";
    capture.inputs[0].push_back(makeImage(vualgo2::kFormatYuv420, 16, 8));
    capture.inputs[1].push_back(makeImage(vualgo2::kFormatP010, 16, 8));
    CaptureImage map = makeImage(vualgo2::kFormatY8, 8, 4);
    // Three quarters of the pixels at code 0 (min boost), a quarter at 255 (max boost).
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) map.memory[size_t{y} * map.geometry.stride + x] = y == 3 ? 255 : 0;
    map.metadata = std::make_shared<VuMetadata>();
    uint32_t tag = 0;
    // The vendor tag's number is looked up by name; without it the record could not be attached
    // and the rest would test nothing.
    ASSERT_EQ(VuMetadata::getTagFromName("com.korvan.ultraHDR.metadata", &tag), 0);
    const std::vector<uint8_t> record = gainMapRecord(4.0f, 1.0f, 1.0f);
    map.metadata->update(tag, record.data(), record.size());
    // The map is moved into the capture, so its pixels and its record must be complete before this
    // line.
    capture.outputs[0].push_back(std::move(map));
    RunRecord run;
    run.name = "com.korvan.plugin.gainmap";
    run.status = 0;

    RunDecision d = decideRun(capture, run, {});
    ASSERT_EQ(d.kind, "gainmap");
    EXPECT_EQ(d.figures["path"], "ratio");
    EXPECT_EQ(d.figures["map_size"], Json::array({8, 4}));
    EXPECT_EQ(d.figures["min_boost"], 1.0);
    EXPECT_EQ(d.figures["max_boost"], 4.0);
    const Json& h = d.figures["boost_histogram"];
    // 32 bins need 33 edges. From log2 1 = 0 to log2 4 = 2, each bin is 0.0625 wide.
    ASSERT_EQ(h["counts"].size(), 32u);
    ASSERT_EQ(h["log2_edges"].size(), 33u);
    // Three rows of eight pixels at code 0, which is boost 1 and log2 0.
    EXPECT_EQ(h["counts"][0], 24);
    // Code 255 is boost 4, whose log2 lies exactly on the last edge. These eight pixels must count
    // in the last bin and not fall out behind it.
    EXPECT_EQ(h["counts"][31], 8);
    EXPECT_EQ(h["log2_edges"][0], 0.0);
    EXPECT_EQ(h["log2_edges"][32], 2.0);
    EXPECT_EQ(d.line, "ratio, map 8x4, boost 1.00x-4.00x");
    // Comes after decideRun, because it extends the finished decision: it fills in the size and
    // adds to the line. 62669 / 1024 gives the 61.2 KB.
    noteUltraHdr(d, 62669);
    EXPECT_EQ(d.figures["ultrahdr_bytes"], 62669);
    EXPECT_EQ(d.line, "ratio, map 8x4, boost 1.00x-4.00x, ultrahdr.jpg 61.2 KB");
}

// The library's selection block with known scores: frames 0, 2 and 4 at the reference EV.
std::vector<uint8_t> selectionBlock(const std::vector<float>& scores, const std::vector<float>& evs, int base) {
    // The block has its full fixed size whatever the number of scores, and entries without a frame
    // stay zero. `evs` needs a value for each score.
    std::vector<uint8_t> block(ARC_RAW_HDR_SELECTION_INFO_SIZE);
    ARC_RAW_HDR_SELECTION_HEADER header{};
    header.magic = ARC_RAW_HDR_SELECTION_MAGIC;
    header.version = ARC_RAW_HDR_SELECTION_VERSION;
    header.blockSize = ARC_RAW_HDR_SELECTION_INFO_SIZE;
    header.frameCount = static_cast<int32_t>(scores.size());
    header.baseIndex = base;
    std::memcpy(block.data(), &header, sizeof header);
    for (size_t i = 0; i < scores.size(); ++i) {
        ARC_RAW_HDR_SELECTION_FRAME f{};
        f.frameIndex = static_cast<int32_t>(i);
        f.evValue = evs[i];
        f.score = scores[i];
        // A frame at EV 0 is a reference frame, and the one at `base` is marked as chosen.
        // Comparing a float with 0 is exact here, since the EVs are written as whole numbers.
        f.flags = ARC_RAW_HDR_FRAME_PRESENT | (evs[i] == 0 ? ARC_RAW_HDR_FRAME_REFERENCE : 0u) |
                  (static_cast<int>(i) == base ? ARC_RAW_HDR_FRAME_CHOSEN : 0u);
        std::memcpy(block.data() + ARC_RAW_HDR_SELECTION_FRAME_OFFSET + i * sizeof f, &f, sizeof f);
    }
    return block;
}

TEST(AnchorDecision, AnchorRunnerUpAndScoresFromTheBlock) {
    // Frame 1 has by far the highest score but is at EV -2, so it must not appear as runner-up.
    // Frames 2 and 4 differ by 0.0005, which is why the line needs its five decimals.
    const std::vector<float> scores = {0.02f, 0.9f, 0.148f, 0.07f, 0.1475f};
    const std::vector<float> evs = {0, -2, 0, 2, 0};
    const std::vector<uint8_t> block = selectionBlock(scores, evs, 2);
    struct Case {
        int carried;      // the index every frame carries
        int disagreeing;  // a frame that carries another, or -1
        const char* line;
    };
    for (const Case& c : {Case{2, -1, "anchor 2 (0.14800), runner-up 4 (0.14750)"},
                          Case{4, -1, "anchor 4 (0.14750), runner-up 2 (0.14800), library chose 2"},
                          Case{2, 3, "no anchor index agreed by every frame"}}) {
        SCOPED_TRACE(c.line);
        Capture capture;
        capture.library = "com.korvan.plugin.rawhdranchor";
        for (size_t i = 0; i < scores.size(); ++i) {
            CaptureImage frame = makeImage(vualgo2::kFormatRaw16, 8, 8);
            frame.metadata = std::make_shared<VuMetadata>();
            frame.physicalMetadata = std::make_shared<VuMetadata>();
            // The disagreeing frame carries the next index, 3 in place of 2, which is enough for
            // the burst to have no anchor.
            const int32_t index = static_cast<int>(i) == c.disagreeing ? c.carried + 1 : c.carried;
            frame.physicalMetadata->update(uint32_t{MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX}, &index, 1);
            // The block is on the first frame alone, while the index is on each frame.
            if (i == 0) frame.physicalMetadata->update(0x910100ECu, block.data(), block.size());
            capture.inputs[0].push_back(std::move(frame));
        }
        RunRecord run;
        run.name = "com.korvan.plugin.rawhdranchor";
        run.status = 0;
        const RunDecision d = decideRun(capture, run, {});
        EXPECT_EQ(d.kind, "rawhdr-anchor");
        EXPECT_EQ(d.line, c.line);
        ASSERT_EQ(d.figures["scores"].size(), scores.size());
        for (size_t i = 0; i < scores.size(); ++i)
            EXPECT_NEAR(d.figures["scores"][i].get<double>(), scores[i], 1e-6);
        EXPECT_EQ(d.figures["evs"][1], -2.0);
        // Taken from the block, so it stays 2 even when the frames carry 4 or disagree.
        EXPECT_EQ(d.figures["library_choice"], 2);
        // Without agreement the anchor is null, yet the scores and the library's choice are still
        // reported.
        if (c.disagreeing < 0) EXPECT_EQ(d.figures["anchor"], c.carried);
        else EXPECT_TRUE(d.figures["anchor"].is_null());
    }
}

TEST(IdleDecision, PassedThroughOnlyWhenNoBufferChanged) {
    for (const bool changed : {false, true}) {
        Capture capture;
        capture.library = "com.korvan.plugin.idle";
        capture.inputs[0].push_back(makeImage(vualgo2::kFormatYuv420, 16, 8));
        capture.outputs[0].push_back(makeImage(vualgo2::kFormatYuv420, 16, 8));
        PriorBuffers prior;
        // The bytes stored here equal the present ones: being listed among the prior buffers makes
        // a buffer count as changed, not a comparison of its contents.
        if (changed) prior.byStem["out_0_0"] = capture.outputs[0][0].memory;
        RunRecord run;
        run.name = "com.korvan.plugin.idle";
        run.status = 0;
        run.enabled = true;
        run.dumps.push_back({"IdlePlugin_input", "/x/IdlePlugin_input.yuv", 12, true});
        const RunDecision d = decideRun(capture, run, prior);
        // Dumps written by the run do not count as changes: there is one in both rounds, and the
        // first still passed through.
        EXPECT_EQ(d.figures["passed_through"], !changed);
        EXPECT_EQ(d.figures["dumps"], 1);
        EXPECT_EQ(d.line, changed ? "enabled, changed 1 buffer, 1 dump written" : "enabled, passed through, 1 dump written");
    }
}

TEST(DecisionKind, FromProviderNameOrLibraryPath) {
    struct Case {
        const char* provider;
        // Used when the provider gives no name. It may be a path, with "lib" before the plugin's
        // name and ".so" after it.
        const char* library;
        const char* kind;
    };
    // The first case has a library that says nothing, so the provider's name must be enough, and
    // the last shows that an unknown plugin is "other" and no error.
    for (const Case& c : {Case{"com.korvan.plugin.gainmap", "x", "gainmap"},
                          Case{"", "../build/libcom.korvan.plugin.vudeflicker.so", "deflicker"},
                          Case{"", "com.korvan.plugin.rawhdranchor", "rawhdr-anchor"},
                          Case{"com.korvan.plugin.idle", "", "idle"},
                          Case{"CrashingPlugin", "./libcrashing.so", "other"}})
        EXPECT_EQ(decisionKind(c.provider, c.library), c.kind) << c.provider << " " << c.library;
}

}  // namespace
}  // namespace pelta::host
