// The deflicker library stand-in on its own: banding removal, the score, argument checks, calls
// from several threads and what its testing header records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MfnrDeflicker.h"
#include "deflicker_testing.h"

namespace {

using pelta::deflicker::BandedBurstSpec;

// Holds one request's data: both frames, the truth to measure against and the parameter block.
// Tests prepare a Pair, call run() and then read target and params again, since the correction
// works in place. Here params[0] is the sample format, params[1] the row pitch in bytes and
// params[3] the score written by the call.
struct Pair {
    int width;
    int height;
    std::vector<uint16_t> target;
    std::vector<uint16_t> reference;
    std::vector<uint16_t> truth;  // the target without banding
    std::array<double, MFNR_DEFLICKER_PARAM_COUNT> params{};
    int blackLevel = 64;
    // This points into the Pair's own vector, so a copied Pair has a different address. Take the
    // pointer after copying, and don't resize the vector while it is in use.
    unsigned char* t() { return reinterpret_cast<unsigned char*>(target.data()); }
    unsigned char* r() { return reinterpret_cast<unsigned char*>(reference.data()); }
    size_t stride() const { return static_cast<size_t>(width) * 2; }
    // What the target carries, against its banding-free truth.
    double banding() {
        return pelta::deflicker::measureBandingAmplitude(t(), reinterpret_cast<const unsigned char*>(truth.data()),
                                                         width, height, stride(), blackLevel);
    }
    // Each run overwrites target and params[3]. A figure for the state before the correction must
    // be taken before this call, and a second run would start from the already corrected frame.
    int run() { return mfnrDeflicker(t(), r(), height, width, blackLevel, params.data()); }
};

struct PairSpec {
    double amplitude = 0.25;  // of the target
    double periodRows = 64.0;
    uint32_t seed = 7;
    int width = 256;
    int height = 192;
    double referenceAmplitude = 0.0;
    bool fourteenBit = false;
    // Index 0 belongs to the reference and index 1 to the target, the same order as the exposures
    // and amplitudes in makePair.
    std::vector<double> phase{};  // reference, target; empty: the generator's own
};

// A short-exposure target next to a longer reference, each banded as asked.
Pair makePair(const PairSpec& s) {
    BandedBurstSpec spec;
    spec.width = s.width;
    spec.height = s.height;
    // Frame 0 becomes the reference and frame 1 the target. All per-frame lists of the spec must
    // keep this order, or the banding ends up in the wrong frame.
    spec.exposureMs = {10.0, 2.5};
    spec.amplitude = {s.referenceAmplitude, s.amplitude};
    spec.periodRows = s.periodRows;
    spec.seed = s.seed;
    spec.phase = s.phase;
    // Black level, white level and noise change together with the sample depth. The 10-bit case
    // keeps the generator's defaults, and the tests below rely on those being black 64 and white
    // 1023.
    if (s.fourteenBit) {
        spec.blackLevel = 1024;
        spec.whiteLevel = 16383;
        spec.noiseDn = 12.0;
    }
    auto burst = pelta::deflicker::synthesiseBandedBurstWithTruth(spec);
    // This is aggregate initialisation, so the values must follow the order in which Pair declares
    // its fields. The empty braces zero params before the format and pitch are filled in.
    Pair p{s.width, s.height, burst.frames[1], burst.frames[0], burst.truth[1], {}, spec.blackLevel};
    // The format code has to match the white level chosen above: 6 goes with 16383 and 5 with
    // 1023.
    p.params[0] = s.fourteenBit ? 6.0 : 5.0;
    // The pitch is in bytes, not samples: a width of 256 gives 512.
    p.params[1] = static_cast<double>(p.stride());
    return p;
}

// Clean long-exposure reference, banded short-exposure target.
Pair makePair(double amplitude, double periodRows = 64.0, uint32_t seed = 7) {
    PairSpec spec;
    spec.amplitude = amplitude;
    spec.periodRows = periodRows;
    spec.seed = seed;
    return makePair(spec);
}

// Recorded calls and scripted scores live outside the Pair and would carry over from one test to
// the next. Resetting on both sides lets a test count its calls from zero and leaves nothing
// behind for other suites.
class DeflickerLibrary : public ::testing::Test {
protected:
    void SetUp() override { pelta::deflicker::reset(); }
    void TearDown() override { pelta::deflicker::reset(); }
};

struct BandingCase {
    double amplitude;
    double periodRows;
    bool fourteenBit;
};

// The plain fixture brings the reset and WithParamInterface adds GetParam(), so parameterised and
// plain tests share one setup.
class DeflickerLibraryBanding : public DeflickerLibrary, public ::testing::WithParamInterface<BandingCase> {};

TEST_P(DeflickerLibraryBanding, RemovesRowBandingAgainstACleanReference) {
    PairSpec spec;
    spec.amplitude = GetParam().amplitude;
    spec.periodRows = GetParam().periodRows;
    spec.fourteenBit = GetParam().fourteenBit;
    // The frame covers about 2.4 periods, rounded down to an even row count, with 192 rows as the
    // minimum. A period of 96 gives 230.4, so 230 rows; a period of 64 gives 152, so the minimum
    // of 192 applies.
    spec.height = std::max(192, static_cast<int>(2.4 * spec.periodRows) / 2 * 2);
    Pair p = makePair(spec);
    const double before = p.banding();
    // The input must really carry the banding, or the ratio checked below would say nothing. With
    // 0.25 asked for, more than 0.2 has to be measured.
    ASSERT_GT(before, GetParam().amplitude * 0.8);
    const int rows = p.run();
    const double after = p.banding();
    // At least nine tenths of the banding must go: a measured 0.25 has to fall below 0.025.
    EXPECT_LT(after * 10.0, before) << "before " << before << " after " << after;
    // The return value is a row count, and more than half the frame must be included: over 96 of
    // 192 rows.
    EXPECT_GT(rows, p.height / 2);
    EXPECT_GE(p.params[3], 0.0);
    // 4000 is the score of a call that processed nothing, so a corrected frame must stay below it.
    EXPECT_LT(p.params[3], 4000.0);
}

// The periods run from 20 rows, which repeats 9.6 times in the minimum height of 192, to 1000
// rows, which needs a frame of 2400. Both extremes are also run with 14-bit samples.
INSTANTIATE_TEST_SUITE_P(Amplitudes, DeflickerLibraryBanding,
                         ::testing::Values(BandingCase{0.25, 64.0, false}, BandingCase{0.1, 48.0, false},
                                           BandingCase{0.4, 96.0, false}, BandingCase{0.05, 150.0, false},
                                           BandingCase{0.2, 20.0, false}, BandingCase{0.2, 1000.0, false},
                                           BandingCase{0.2, 20.0, true}, BandingCase{0.15, 1000.0, true}));

struct ScoreCase {
    double periodRows;
    bool fourteenBit;
};

class DeflickerLibraryScore : public DeflickerLibrary, public ::testing::WithParamInterface<ScoreCase> {};

// The same banded target corrected against a clean reference and against references banded in
// phase with it, out of phase and at a third phase: it ends clean every time, and its score, which
// grows with the banding removed, is about the same. Its banding-free truth against the same
// references keeps every byte and scores lower than any of them.
TEST_P(DeflickerLibraryScore, RemovesTheTargetsOwnBandingWhateverTheReferenceCarries) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kTargetPhase = 0.7;
    struct ReferenceCase {
        const char* name;
        double amplitude;
        double phase;
    };
    // The phase of the clean entry has no effect because its amplitude is zero. The in-phase entry
    // is recognised further down by comparing its amplitude and phase exactly, so changing either
    // value here also changes which limit applies.
    const ReferenceCase references[] = {{"clean", 0.0, 0.0},
                                        {"in phase", 0.25, kTargetPhase},
                                        {"out of phase", 0.25, kTargetPhase + kPi},
                                        {"third phase", 0.15, kTargetPhase + 2.0}};
    std::vector<double> bandedScores;
    std::vector<double> cleanScores;
    for (const ReferenceCase& r : references) {
        SCOPED_TRACE(r.name);
        PairSpec spec;
        spec.periodRows = GetParam().periodRows;
        spec.fourteenBit = GetParam().fourteenBit;
        spec.height = std::max(192, static_cast<int>(2.4 * spec.periodRows) / 2 * 2);
        spec.referenceAmplitude = r.amplitude;
        // The target's phase is fixed, and its amplitude and seed keep their defaults, so only the
        // reference differs between the cases. That is what makes the scores comparable after the
        // loop.
        spec.phase = {r.phase, kTargetPhase};
        Pair banded = makePair(spec);
        const double before = banded.banding();
        ASSERT_GT(before, 0.2);
        banded.run();
        // A reference banded exactly as the target leaves only the frames' own rows to tell banding
        // from scene; with 2.4 periods in the frame that reaches a tenth only just, so a ninth is asked.
        const double factor = r.amplitude == 0.25 && r.phase == kTargetPhase ? 9.0 : 10.0;
        // From a measured 0.25, the usual limit is 0.025 and the in-phase limit about 0.028.
        EXPECT_LE(banded.banding(), before / factor) << "before " << before << " after " << banded.banding();
        EXPECT_LT(banded.params[3], 4000.0);
        bandedScores.push_back(banded.params[3]);

        // A second Pair is built from the same spec because the first has been corrected in place
        // and its score filled in. The reference is again the banded one.
        Pair clean = makePair(spec);
        // Only the target is replaced by its truth, so banding in the reference is all the library
        // could mistake for the target's own.
        clean.target = clean.truth;
        clean.run();
        EXPECT_EQ(clean.target, clean.truth) << "a clean target keeps every byte";
        EXPECT_LT(clean.params[3], banded.params[3]);
        cleanScores.push_back(clean.params[3]);
    }
    // Both results are iterators into bandedScores, so the vector must not change while they are
    // in use.
    const auto [low, high] = std::minmax_element(bandedScores.begin(), bandedScores.end());
    // The spread is measured against the lowest score: if that were 1000, the highest would have
    // to stay below 1050.
    EXPECT_LT(*high - *low, 0.05 * *low) << "the same banding removed scores alike";
    // This is stricter than the comparison inside the loop: the highest clean score of any
    // reference must lie below the lowest banded score of any reference.
    EXPECT_LT(*std::max_element(cleanScores.begin(), cleanScores.end()), *low);
}

// The heights that follow from these periods are 192 rows for 20 and 64, 720 for 300 and 2400 for
// 1000.
INSTANTIATE_TEST_SUITE_P(Periods, DeflickerLibraryScore,
                         ::testing::Values(ScoreCase{20.0, false}, ScoreCase{64.0, false}, ScoreCase{300.0, false},
                                           ScoreCase{1000.0, false}, ScoreCase{20.0, true}, ScoreCase{1000.0, true}));

// A step in the scene across the whole width (a bright sky over dark ground, a lit window in a
// dark room) changes every row's level at once, as banding does, but it does not repeat: a clean
// pair keeps every byte, and a banded target comes out clean with no row near the step moved.
TEST_F(DeflickerLibrary, StepsAcrossTheWholeWidthAreNotTakenForBanding) {
    for (auto scene : {pelta::deflicker::BurstScene::BrightHorizon, pelta::deflicker::BurstScene::BrightWindow}) {
        // The zero is used exactly as written here, so the comparison with 0.0 further down
        // reliably picks the clean case.
        for (double amplitude : {0.0, 0.2}) {
            SCOPED_TRACE(std::string(scene == pelta::deflicker::BurstScene::BrightHorizon ? "horizon" : "window") +
                         (amplitude > 0.0 ? ", banded target" : ", clean target"));
            BandedBurstSpec spec;
            spec.width = 320;
            spec.height = 400;
            // 400 rows hold about 4.4 periods of 90, so the banding repeats several times while
            // the step occurs once.
            spec.periodRows = 90.0;
            spec.exposureMs = {10.0, 2.5};
            spec.amplitude = {0.0, amplitude};
            spec.scene = scene;
            auto burst = pelta::deflicker::synthesiseBandedBurstWithTruth(spec);
            // The library works on a copy, which leaves burst.frames[1] as the unchanged input for
            // both the byte comparison and the figure before correction.
            std::vector<uint16_t> target = burst.frames[1];
            std::array<double, MFNR_DEFLICKER_PARAM_COUNT> params{};
            params[0] = 5.0;
            params[1] = spec.width * 2.0;
            mfnrDeflicker(reinterpret_cast<unsigned char*>(target.data()),
                          reinterpret_cast<unsigned char*>(burst.frames[0].data()), spec.height, spec.width,
                          spec.blackLevel, params.data());
            // A clean pair counts as processed too. Its score of 0 means that nothing was removed,
            // unlike 4000, which means that nothing was processed.
            EXPECT_LT(params[3], 4000.0);
            auto bytes = [](const std::vector<uint16_t>& v) { return reinterpret_cast<const unsigned char*>(v.data()); };
            const auto before = pelta::deflicker::compareWithTruth(bytes(burst.frames[1]), bytes(burst.truth[1]),
                                                                   spec.width, spec.height, spec.width * 2u,
                                                                   spec.blackLevel, spec.whiteLevel);
            const auto after = pelta::deflicker::compareWithTruth(bytes(target), bytes(burst.truth[1]), spec.width,
                                                                  spec.height, spec.width * 2u, spec.blackLevel,
                                                                  spec.whiteLevel);
            if (amplitude == 0.0) {
                EXPECT_EQ(target, burst.frames[1]) << "a clean target keeps every byte";
                EXPECT_EQ(params[3], 0.0) << "no banding found, none removed";
            } else {
                EXPECT_LE(after.banding, before.banding / 10.0) << before.banding << " -> " << after.banding;
                // The worst row has its own limit because a few rows shifted beside the step could
                // barely show in a figure for the whole frame.
                EXPECT_LE(after.worstRow, 0.02);
            }
        }
    }
}

// The two halves cover one frame each: first a reference below black, then a target exactly at
// black, the boundary where a sample carries no signal.
TEST_F(DeflickerLibrary, FramesWithoutSignalAboveBlackAreNotProcessed) {
    Pair p = makePair(0.25);
    for (uint16_t& v : p.reference) v = 60;  // below black everywhere
    const std::vector<uint16_t> original = p.target;
    // Zero means valid arguments but no rows corrected. Refused arguments give a negative result
    // instead, as the argument tests check.
    EXPECT_EQ(p.run(), 0);
    EXPECT_EQ(p.params[3], 4000.0);
    EXPECT_EQ(p.target, original);

    Pair dark = makePair(0.25);
    for (uint16_t& v : dark.target) v = 64;  // exactly black
    const std::vector<uint16_t> black = dark.target;
    EXPECT_EQ(dark.run(), 0);
    EXPECT_EQ(dark.params[3], 4000.0);
    EXPECT_EQ(dark.target, black);
}

// Columns 5 and 9 are overwritten in every row, so these samples meet whatever correction each row
// receives. They must come out unchanged even where their neighbours are scaled.
TEST_F(DeflickerLibrary, SaturatedAndBlackSamplesStayAsTheyAre) {
    Pair p = makePair(0.25);
    for (int y = 0; y < p.height; ++y) {
        p.target[static_cast<size_t>(y) * p.width + 5] = 1023;  // saturated in 10-bit data
        p.target[static_cast<size_t>(y) * p.width + 9] = 60;    // below black
    }
    p.run();
    for (int y = 0; y < p.height; ++y) {
        EXPECT_EQ(p.target[static_cast<size_t>(y) * p.width + 5], 1023);
        EXPECT_EQ(p.target[static_cast<size_t>(y) * p.width + 9], 60);
    }
    // The storage could hold codes up to 65535, so this checks that no corrected sample goes
    // beyond the 10-bit top code.
    for (uint16_t v : p.target) EXPECT_LE(v, 1023);
}

// Each case takes a valid call and spoils it through references to the arguments. As spoil is a
// plain function pointer, the lambdas can't capture anything. The name becomes part of the test's
// name, so it must be unique and contain only letters, digits or underscores.
struct BadArgumentCase {
    const char* name;
    void (*spoil)(unsigned char*& target, unsigned char*& reference, int& height, int& width, int& pixelLevel,
                  double*& params);
};

class DeflickerLibraryArguments : public DeflickerLibrary, public ::testing::WithParamInterface<BadArgumentCase> {};

TEST_P(DeflickerLibraryArguments, RefusesBadArgumentsWithoutTouchingTheFrame) {
    Pair p = makePair(0.25);
    const std::vector<uint16_t> original = p.target;
    // Local copies let spoil replace a pointer or size while the Pair stays intact for the checks
    // afterwards. Only params still leads into the Pair, so OddPitch changes p.params itself.
    unsigned char* target = p.t();
    unsigned char* reference = p.r();
    int height = p.height;
    int width = p.width;
    int pixelLevel = 64;
    double* params = p.params.data();
    GetParam().spoil(target, reference, height, width, pixelLevel, params);
    EXPECT_LT(mfnrDeflicker(target, reference, height, width, pixelLevel, params), 0);
    // With null params there is nowhere to write a score, so only the negative result can be
    // checked.
    if (params != nullptr) {
        EXPECT_EQ(params[3], 4000.0);
    }
    // The check uses the Pair's own buffer because the local target may be null or shifted by now.
    EXPECT_EQ(p.target, original);
    // A refused call is recorded as well, and its recorded score is 0 when there was no parameter
    // block.
    ASSERT_EQ(pelta::deflicker::calls().size(), 1u);
    EXPECT_EQ(pelta::deflicker::calls()[0].score, params != nullptr ? 4000.0 : 0.0);
}

// PitchBelowWidth asks for 258 samples, or 516 bytes, from a pitch of 512. OddPitch makes it 513,
// which would split a sample. MisalignedTarget also drops a row, so that a frame starting one byte
// later still ends inside the buffer. BlackAtWhite uses 1023, the top 10-bit code, which leaves no
// range between black and white.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeflickerLibraryArguments,
    ::testing::Values(
        BadArgumentCase{"NullTarget", [](unsigned char*& t, unsigned char*&, int&, int&, int&, double*&) { t = nullptr; }},
        BadArgumentCase{"NullReference", [](unsigned char*&, unsigned char*& r, int&, int&, int&, double*&) { r = nullptr; }},
        BadArgumentCase{"NullParams", [](unsigned char*&, unsigned char*&, int&, int&, int&, double*& p) { p = nullptr; }},
        BadArgumentCase{"ZeroHeight", [](unsigned char*&, unsigned char*&, int& h, int&, int&, double*&) { h = 0; }},
        BadArgumentCase{"NegativeWidth", [](unsigned char*&, unsigned char*&, int&, int& w, int&, double*&) { w = -4; }},
        BadArgumentCase{"PitchBelowWidth", [](unsigned char*&, unsigned char*&, int&, int& w, int&, double*&) { w += 2; }},
        BadArgumentCase{"OddPitch", [](unsigned char*&, unsigned char*&, int&, int&, int&, double*& p) { p[1] += 1.0; }},
        BadArgumentCase{"MisalignedTarget", [](unsigned char*& t, unsigned char*&, int& h, int&, int&, double*&) { t += 1; h -= 1; }},
        BadArgumentCase{"BlackAtWhite", [](unsigned char*&, unsigned char*&, int&, int&, int& l, double*&) { l = 1023; }},
        BadArgumentCase{"NegativeBlack", [](unsigned char*&, unsigned char*&, int&, int&, int& l, double*&) { l = -1; }}),
    [](const ::testing::TestParamInfo<BadArgumentCase>& info) { return std::string(info.param.name); });

TEST_F(DeflickerLibrary, CallsOnSeveralThreadsGiveTheSameBytesAsOneAfterTheOther) {
    std::vector<Pair> sequential;
    // Amplitude and period differ per pair, from 0.25 and 50 rows for seed 1 to 0.4 and 80 rows
    // for seed 4, so a mix-up between concurrent calls would show in the results.
    for (uint32_t seed = 1; seed <= 4; ++seed) sequential.push_back(makePair(0.2 + 0.05 * seed, 40.0 + 10 * seed, seed));
    // The copy must be made before the sequential runs, as they overwrite their targets. It also
    // gives each parallel pair its own buffers, so no two threads write to the same frame.
    std::vector<Pair> parallel = sequential;
    for (Pair& p : sequential) p.run();
    std::vector<std::thread> threads;
    // The reference captured here is to the vector's element, not to a loop copy. It stays valid
    // because parallel isn't resized before the threads are joined.
    for (Pair& p : parallel) threads.emplace_back([&p] { p.run(); });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < sequential.size(); ++i) {
        EXPECT_EQ(parallel[i].target, sequential[i].target) << "pair " << i;
        // The scores are compared exactly, without a tolerance: the same input must give the same
        // double whatever else is running.
        EXPECT_EQ(parallel[i].params[3], sequential[i].params[3]) << "pair " << i;
    }
}

TEST_F(DeflickerLibrary, RecordsEveryCallWithACopyOfWhatWasPassed) {
    Pair p = makePair(0.25);
    // Entries 0 and 1 keep the format and pitch that the call needs. The others get distinct
    // values, such as 2.0 for entry 4, so a swapped or dropped entry would show in the record.
    for (int i = 0; i < MFNR_DEFLICKER_PARAM_COUNT; ++i)
        if (i != 1 && i != 0) p.params[i] = 0.5 * i;
    p.params[3] = 0.0;
    // Hashing is switched on before the run so that the record carries hashes of both frames.
    pelta::deflicker::setHashContent(true);
    // The hash is taken before the run because the correction rewrites the target. A match below
    // shows that the library hashed the frame as it was passed in.
    const uint64_t targetHash = pelta::deflicker::contentHash(p.t(), p.stride() * p.height);
    const uint64_t referenceHash = pelta::deflicker::contentHash(p.r(), p.stride() * p.height);
    // The run writes its score to params[3], so the values passed are saved first. The record must
    // hold that entry as 0 in params and give the new value separately in score.
    const auto passed = p.params;
    const int result = p.run();

    auto calls = pelta::deflicker::calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_TRUE(call.hadParams);
    EXPECT_EQ(call.params, passed);
    EXPECT_EQ(call.score, p.params[3]);
    EXPECT_EQ(call.result, result);
    EXPECT_EQ(call.target, p.t());
    EXPECT_EQ(call.reference, p.r());
    EXPECT_EQ(call.height, p.height);
    EXPECT_EQ(call.width, p.width);
    EXPECT_EQ(call.pixelLevel, 64);
    EXPECT_EQ(call.targetHash, targetHash);
    EXPECT_EQ(call.referenceHash, referenceHash);
    // Equal times are allowed, as a short call may begin and end on the same clock reading.
    EXPECT_LE(call.startNs, call.endNs);
}

TEST_F(DeflickerLibrary, ScriptedScoresReplaceTheComputedOneAfterCorrection) {
    Pair a = makePair(0.25, 64.0, 1);
    Pair b = makePair(0.25, 64.0, 2);
    pelta::deflicker::scriptScore(812.5);
    // This score is tied to the address of b's target and takes precedence over the general one
    // for b. The address must be the one that run() passes, so b can't be copied or its vector
    // resized in between.
    pelta::deflicker::scriptScoreFor(b.t(), 17.0);
    const double before = a.banding();
    a.run();
    b.run();
    EXPECT_EQ(a.params[3], 812.5);
    EXPECT_EQ(b.params[3], 17.0);
    EXPECT_LT(a.banding() * 10.0, before);  // the frame is still corrected

    pelta::deflicker::clearScriptedScores();
    Pair c = makePair(0.25, 64.0, 3);
    c.run();
    // Once the scripts are cleared the library's own score is back, so all that can be asked is
    // that it isn't the scripted value.
    EXPECT_NE(c.params[3], 812.5);
}

TEST_F(DeflickerLibrary, RendezvousShowsWhetherCallsOverlapped) {
    // Two calls are expected but only one is made. It must still return, and its record must say
    // that no other call joined it.
    pelta::deflicker::setRendezvous(2, 200);
    Pair alone = makePair(0.25);
    alone.run();
    ASSERT_EQ(pelta::deflicker::calls().size(), 1u);
    EXPECT_FALSE(pelta::deflicker::calls()[0].rendezvousMet);

    // The lone call is removed from the record so that the count below covers only the two
    // threads.
    pelta::deflicker::clearCalls();
    pelta::deflicker::setRendezvous(2, 10000);
    Pair a = makePair(0.25, 64.0, 1);
    Pair b = makePair(0.25, 64.0, 2);
    // The calls need separate threads: made one after the other, the first would have returned
    // before the second began, and they could not meet.
    std::thread ta([&a] { a.run(); });
    std::thread tb([&b] { b.run(); });
    ta.join();
    tb.join();
    auto calls = pelta::deflicker::calls();
    ASSERT_EQ(calls.size(), 2u);
    // Which thread is recorded first isn't fixed, so the flag is checked on both records without
    // tying either to a or b.
    EXPECT_TRUE(calls[0].rendezvousMet);
    EXPECT_TRUE(calls[1].rendezvousMet);
}

TEST(DeflickerSynthesis, TruthDiffersFromEachFrameByItsBandingAlone) {
    BandedBurstSpec spec;
    spec.amplitude = {0.0, 0.3, 0.0, 0.1};
    const auto burst = pelta::deflicker::synthesiseBandedBurstWithTruth(spec);
    ASSERT_EQ(burst.truth.size(), 4u);
    // Both generator functions must give identical frames for the same spec, so tests can use
    // either one.
    EXPECT_EQ(burst.frames, pelta::deflicker::synthesiseBandedBurst(spec));
    EXPECT_EQ(burst.truth[0], burst.frames[0]);  // an unbanded frame is its own truth
    EXPECT_EQ(burst.truth[2], burst.frames[2]);
    const size_t stride = static_cast<size_t>(spec.width) * 2;
    auto bytes = [](const std::vector<uint16_t>& v) { return reinterpret_cast<const unsigned char*>(v.data()); };
    EXPECT_NEAR(pelta::deflicker::measureBandingAmplitude(bytes(burst.frames[1]), bytes(burst.truth[1]), spec.width,
                                                          spec.height, stride, spec.blackLevel),
                0.3, 0.03);
    // The truth of a short frame is the scene of a long one at its own exposure: no banding.
    EXPECT_LT(pelta::deflicker::measureBandingAmplitude(bytes(burst.truth[3]), bytes(burst.frames[0]), spec.width,
                                                        spec.height, stride, spec.blackLevel),
              0.01);
}

// Here frame 0, which has no banding, serves as the reference instead of each frame's own truth.
// The measurement therefore also has to work between two different frames of the burst.
TEST(DeflickerSynthesis, BandedFramesCarryTheAmplitudeAskedFor) {
    BandedBurstSpec spec;
    spec.amplitude = {0.0, 0.3, 0.0, 0.1};
    auto frames = pelta::deflicker::synthesiseBandedBurst(spec);
    ASSERT_EQ(frames.size(), 4u);
    auto* clean = reinterpret_cast<const unsigned char*>(frames[0].data());
    const size_t stride = static_cast<size_t>(spec.width) * 2;
    EXPECT_NEAR(pelta::deflicker::measureBandingAmplitude(reinterpret_cast<const unsigned char*>(frames[1].data()),
                                                          clean, spec.width, spec.height, stride, spec.blackLevel),
                0.3, 0.03);
    // The tolerance is smaller for the weaker banding: 0.085 to 0.115 is accepted here, against
    // 0.27 to 0.33 above.
    EXPECT_NEAR(pelta::deflicker::measureBandingAmplitude(reinterpret_cast<const unsigned char*>(frames[3].data()),
                                                          clean, spec.width, spec.height, stride, spec.blackLevel),
                0.1, 0.015);
    // An unbanded frame shows what the measurement reports when there is nothing to find. Staying
    // under 0.01 keeps that well apart from the 0.1 case.
    EXPECT_LT(pelta::deflicker::measureBandingAmplitude(reinterpret_cast<const unsigned char*>(frames[2].data()), clean,
                                                        spec.width, spec.height, stride, spec.blackLevel),
              0.01);
    // The braces set the spec's first two fields and leave the rest at their defaults. A zero size
    // must throw rather than produce empty frames.
    EXPECT_THROW(pelta::deflicker::synthesiseBandedBurst(BandedBurstSpec{0, 10}), std::invalid_argument);
}

}  // namespace
