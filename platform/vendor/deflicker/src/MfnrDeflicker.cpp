/*
 * Checks the arguments of a deflicker call, passes the frames to correctRowBanding and logs the
 * call, whether accepted or refused. The record is filled along the way: inputs first, then the
 * rendezvous, start time and optional hashes, and the outcome last. The recorder's mutex is not
 * held during the correction, so calls on different targets can overlap.
 */
#include "MfnrDeflicker.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include "CallRecorder.h"
#include "RowBandingCorrector.h"

namespace {

constexpr double kNotProcessedScore = 4000.0;
// 65536 samples of at most 65535 sum to 4294901760, just below 2^32.
constexpr int kMaxWidth = 65536;  // keeps a row sum inside 32 bits

int whiteLevelFor(double rawFormat) {
    if (rawFormat == 5.0) return 1023;
    if (rawFormat == 6.0) return 16383;
    return 65535;
}

int64_t nowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Everything the call needs, checked before a byte of either frame is addressed.
bool validGeometry(const unsigned char* target, const unsigned char* reference, int height, int width,
                   int pixelLevel, const double* params, deflicker::FrameGeometry* geometry) {
    if (target == nullptr || reference == nullptr || params == nullptr) return false;
    if (height <= 0 || width <= 0 || width > kMaxWidth) return false;
    const double stride = params[1];
    // The pitch arrives as a double and must be a whole number in range before the cast, which is
    // undefined for values that do not fit. A width of 4000 needs at least 8000 bytes.
    if (!std::isfinite(stride) || stride < 2.0 * width || stride > 1e9 || stride != std::floor(stride))
        return false;
    const auto strideBytes = static_cast<size_t>(stride);
    // Samples are 16-bit words; a frame or pitch that is not word-aligned is not a RAW16 frame.
    if (strideBytes % 2 != 0 || reinterpret_cast<uintptr_t>(target) % 2 != 0 ||
        reinterpret_cast<uintptr_t>(reference) % 2 != 0)
        return false;
    const int white = whiteLevelFor(params[0]);
    // Black must lie below white to leave a range to scale; 10-bit samples allow 0 to 1022.
    if (pixelLevel < 0 || pixelLevel >= white) return false;
    geometry->width = width;
    geometry->height = height;
    geometry->strideBytes = strideBytes;
    geometry->blackLevel = pixelLevel;
    geometry->whiteLevel = white;
    return true;
}

}  // namespace

extern "C" int mfnrDeflicker(unsigned char* target, unsigned char* reference, int height, int width, int pixelLevel,
                             double* params) {
    pelta::deflicker::DeflickerCall call;
    call.target = target;
    call.reference = reference;
    call.height = height;
    call.width = width;
    call.pixelLevel = pixelLevel;
    if (params != nullptr) {
        call.hadParams = true;
        // Copied before params[3] is overwritten, so the record keeps the caller's input. The
        // whole block is read, so a non-null pointer must lead to all 23 doubles.
        for (int i = 0; i < MFNR_DEFLICKER_PARAM_COUNT; ++i) call.params[i] = params[i];
    }
    // Refused calls arrive here too and count as a party. The clock starts after the wait, which
    // keeps the waiting time out of the measured duration.
    call.rendezvousMet = deflicker::arriveAtRendezvous();
    call.startNs = nowNs();

    deflicker::FrameGeometry geometry;
    int result = -1;
    if (validGeometry(target, reference, height, width, pixelLevel, params, &geometry)) {
        // Hashing must come before the correction, which changes the target in place. It covers
        // whole pitches, so padding after the last sample of a row affects the hash.
        if (deflicker::hashContentEnabled()) {
            const size_t bytes = geometry.strideBytes * static_cast<size_t>(height);
            call.targetHash = pelta::deflicker::contentHash(target, bytes);
            call.referenceHash = pelta::deflicker::contentHash(reference, bytes);
        }
        deflicker::CorrectionResult corrected = deflicker::correctRowBanding(
            reinterpret_cast<uint16_t*>(target), reinterpret_cast<const uint16_t*>(reference), geometry);
        params[3] = deflicker::effectScore(corrected);
        // A scripted score replaces only the reported number; the pixels are still corrected and
        // the row count is the real one.
        if (auto scripted = deflicker::scriptedScoreFor(target)) params[3] = *scripted;
        result = corrected.correctedRows;
    } else if (params != nullptr) {
        params[3] = kNotProcessedScore;
    }

    call.endNs = nowNs();
    // Read back from params so that the record holds the score the caller sees, scripted or not.
    call.score = params != nullptr ? params[3] : 0.0;
    call.result = result;
    deflicker::recordCall(call);
    return result;
}
