// Observation and set-up of the deflicker library stand-in, and synthetic banded RAW bursts, for
// tests and pelta-host only. Plugins never include this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MfnrDeflicker.h"

namespace pelta::deflicker {

// One call of mfnrDeflicker, as the library saw it.
struct DeflickerCall {
    std::array<double, MFNR_DEFLICKER_PARAM_COUNT> params{};  // the block as passed in (before slot 3 was written)
    bool hadParams = false;
    double score = 0.0;                // slot 3 on return
    int result = 0;                    // the int result
    const unsigned char* target = nullptr;
    const unsigned char* reference = nullptr;
    int height = 0;
    int width = 0;
    int pixelLevel = 0;
    uint64_t targetHash = 0;           // content hashes on entry, when hashing is on (else 0)
    uint64_t referenceHash = 0;
    bool rendezvousMet = false;        // every party of the rendezvous arrived (see setRendezvous)
    int64_t startNs = 0;               // steady clock, around the work of the call
    int64_t endNs = 0;
};

// Calls in the order they finished.
std::vector<DeflickerCall> calls();
void clearCalls();

// The score written to slot 3 of every following call (after the frame has been corrected).
void scriptScore(double score);
// The same for calls whose target is `target`; takes precedence over scriptScore.
void scriptScoreFor(const unsigned char* target, double score);
void clearScriptedScores();

// Record a content hash of target and reference (height x pitch bytes) on entry of every call.
void setHashContent(bool on);
// Every call waits on entry until `parties` calls have arrived or `timeoutMs` has passed, and
// records whether the rendezvous was met. Shows that calls run at the same time. 0 turns it off.
void setRendezvous(int parties, int timeoutMs);

// Back to the initial state: no calls, no scripts, no hashing, no rendezvous.
void reset();

// FNV-1a over `bytes` bytes.
uint64_t contentHash(const unsigned char* data, size_t bytes);

// What the burst shows.
enum class BurstScene {
    Textured,           // a ramp, soft blobs and fine texture
    ClippedHighlights,  // the same with lamps clipped at white over the middle half of the rows
    BrightHorizon,      // a bright sky over a dark textured ground, the step across the full width
    BrightWindow,       // a bright band across the full width over rows 40 % to 55 % of a dark room
};

// A burst as flickering light leaves it: a Bayer scene, each frame exposed for its own time and,
// when its amplitude is not 0, modulated row by row with 1 + amplitude * sin(2 pi y / period + phase).
struct BandedBurstSpec {
    int width = 256;   // even
    int height = 192;  // even
    std::vector<double> exposureMs{10.0, 2.5, 10.0, 2.5};
    std::vector<double> amplitude{0.0, 0.25, 0.0, 0.25};  // relative row-gain amplitude per frame
    double periodRows = 64.0;  // rows per banding period (100 Hz light, 200 Hz intensity)
    int blackLevel = 64;
    int whiteLevel = 1023;
    double noiseDn = 1.5;
    uint32_t seed = 7;
    std::vector<double> phase{};  // per frame, radians; empty: 0.7 * frame index
    double brightness = 0.9;    // level of a white scene point in the longest exposure, share of the range
    BurstScene scene = BurstScene::Textured;
};

// One vector of width x height samples per frame, rows packed (pitch width x 2 bytes).
std::vector<std::vector<uint16_t>> synthesiseBandedBurst(const BandedBurstSpec& spec);

// The burst and, for every frame, the same frame without banding: same scene, exposure and noise.
// What a correction should give back, to measure results against.
struct BandedBurst {
    std::vector<std::vector<uint16_t>> frames;
    std::vector<std::vector<uint16_t>> truth;
};
BandedBurst synthesiseBandedBurstWithTruth(const BandedBurstSpec& spec);

// Copies rows of packed samples into a buffer with the given row pitch.
void copyRows(const std::vector<uint16_t>& samples, int width, int height, unsigned char* dst, size_t strideBytes);

// Banding amplitude of `frame` against a reference of the same scene (its banding-free truth, to
// measure what the frame carries): per-row ratio of the signal above black, normalised by the
// global ratio, then RMS deviation x sqrt(2) (the amplitude of a sinusoidal banding). 0 for a frame
// banded exactly as its reference.
double measureBandingAmplitude(const unsigned char* frame, const unsigned char* reference, int width, int height,
                               size_t strideBytes, int blackLevel);

// How a frame's rows compare with its banding-free truth, over the samples that lie clear of black
// and white in both (a clipped sample tells nothing of its row's gain). Each row's ratio of frame to
// truth signal is normalised by the global ratio: `banding` is the RMS of its deviation from 1
// times sqrt(2) (the amplitude of a sinusoidal banding), `worstRow` the largest deviation of a
// row. Rows with fewer than an eighth of their samples usable are left out.
struct TruthComparison {
    double banding = 0.0;
    double worstRow = 0.0;
    int rows = 0;
};
TruthComparison compareWithTruth(const unsigned char* frame, const unsigned char* truth, int width, int height,
                                 size_t strideBytes, int blackLevel, int whiteLevel);

}  // namespace pelta::deflicker
