/*
 * Chooses deflicker settings and lays them out for the algorithm. System properties select the
 * device settings, camera id, operation mode and device variant select a TuningSet, and fillParams
 * merges that set with the values of one run into a flat array of doubles. The functions keep no
 * state between calls.
 */
#include "DeflickerTuning.h"

#include <strings.h>

#include <algorithm>

#include <cutils/properties.h>

namespace vualgo2::deflicker {

namespace {

struct Property {
    bool present = false;
    char value[PROPERTY_VALUE_MAX] = {0};
};

// A property counts as present only with a value of at least one character.
Property readProperty(const char* key) {
    Property p;
    p.present = property_get(key, p.value, "") > 0 && p.value[0] != '\0';
    return p;
}

// Ignores case, and an absent property matches nothing.
bool sameText(const Property& p, const char* text) { return p.present && strcasecmp(p.value, text) == 0; }

}  // namespace

DeviceSettings deviceSettingsFromProperties() {
    DeviceSettings settings;
    const Property sku = readProperty("ro.boot.product.hardware.sku");
    if (sameText(sku, "tarvel")) {
        settings = {true, 3500, 0};
    } else if (sameText(sku, "pescal")) {
        const Property hwc = readProperty("ro.boot.hwc");
        if (sameText(hwc, "CN")) {
            const Property sensor = readProperty("vendor.camera.flicker.sensor.name");
            settings = {true, sameText(sensor, "sip1328_flkraw") ? 900 : 3500, 1};
        } else if (hwc.present) {
            // Reached for any non-empty hwc other than CN. Without an hwc value the defaults of
            // DeviceSettings stay, as they do for an unlisted sku.
            settings = {true, 500, 2};
        }
    } else if (sameText(sku, "lumbo")) {
        settings = {true, 500, 3};
    }
    return settings;
}

// Returns false for an unlisted camera and leaves *out untouched, so the caller must check the
// result before using the set.
bool findTuningSet(int32_t fwkCameraId, uint32_t operationMode, int32_t deviceVariant, TuningSet* out) {
    // Factors that the tuning was made with in single precision keep their exact float value.
    const TuningSet wideAndTele{5.0, 64, 4.0, 0.25, static_cast<double>(0.9f), static_cast<double>(1.6f)};
    const TuningSet ultraWide{5.0, 64, 3.0, static_cast<double>(0.17f), static_cast<double>(0.8f),
                              static_cast<double>(0.4f)};
    switch (fwkCameraId) {
        case 1:
            *out = wideAndTele;
            // This mode replaces two fields only; the factors stay those of wideAndTele.
            if (operationMode == 0x8001) {
                out->rawFormat = 6.0;
                out->pixelLevel = 1024;
            }
            return true;
        case 2:
        case 0x301:
            *out = wideAndTele;
            return true;
        case 3:
            *out = ultraWide;
            return true;
        case 0x302:
            *out = ultraWide;
            // Variant 2 replaces the whole set, not just the fields that differ.
            if (deviceVariant == 2)
                *out = TuningSet{5.0, 64, 6.0, 0.5, static_cast<double>(0.95f), static_cast<double>(1.6f)};
            return true;
        default:
            return false;
    }
}

// For arrangements 0 to 3 the code is 3 minus the arrangement. An unknown value is treated as
// RGGB, whereas a missing one gives BGGR.
int bayerCodeFor(bool present, uint8_t arrangement) {
    if (!present) return 0;  // read as BGGR
    switch (arrangement) {
        case 0: return 3;  // RGGB
        case 1: return 2;  // GRBG
        case 2: return 1;  // GBRG
        case 3: return 0;  // BGGR
        default: return 3;
    }
}

// The block must have room for kParamCount doubles. A slot's index is its meaning to the reader of
// the block, so entries must not be moved.
void fillParams(double* block, const TuningSet& tuning, const RunValues& run, int64_t exposureNs) {
    // Clears the whole block first, so slots not assigned below hold 0 instead of values from an
    // earlier run.
    std::fill(block, block + kParamCount, 0.0);
    block[0] = tuning.rawFormat;
    block[1] = run.stride;
    block[2] = run.bayerCode;
    block[3] = 0.0;
    block[4] = tuning.deflkMode;
    block[5] = run.amplitude;
    block[6] = static_cast<double>(static_cast<uint64_t>(exposureNs) / 10000u);  // units of 10 us
    // Integer division drops the remainder before the conversion: 33,333,333 ns becomes 3333. The
    // exposure must not be negative, since the unsigned cast would turn it into a huge number.
    block[7] = 4000.0;
    block[8] = run.strongBandingThre;
    block[9] = tuning.factorA;
    block[10] = 1.1;
    block[11] = 0.0;
    block[12] = 0.8;
    block[13] = 1.5;
    block[14] = 35.0;
    block[15] = 0.8;
    block[16] = 1.8;
    block[17] = 1.7;
    block[18] = 0.15;
    block[19] = tuning.factorB;
    block[20] = tuning.factorC;
    block[21] = 0.0;
    block[22] = 1000.0;
}

}  // namespace vualgo2::deflicker
