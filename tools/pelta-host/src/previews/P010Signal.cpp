/*
 * Turns two system properties into the signal description of a P010 buffer, and gives the nit
 * level and printable name of a transfer function. The properties are read afresh on each call, so
 * the result follows their current values.
 */
#include "previews/P010Signal.h"

#include <cutils/properties.h>

namespace pelta::host {

std::optional<P010Signal> p010SignalFromProperties() {
    const int32_t transfer = property_get_int32("persist.vendor.camera.algoengine.gainmap.hdrtf", -1);
    // The struct's own defaults do not survive here: both fields are set before it is returned.
    P010Signal signal;
    if (transfer == -1) {
        signal.transfer = ultrahdr::ULTRAHDR_TF_SRGB;
    } else if (transfer >= ultrahdr::ULTRAHDR_TF_LINEAR && transfer <= ultrahdr::ULTRAHDR_TF_MAX) {
        signal.transfer = static_cast<ultrahdr::ultrahdr_transfer_function>(transfer);
    } else {
        // A value such as -2 ends here, before the range property is read.
        return std::nullopt;
    }
    signal.fullRange = property_get_int32("persist.vendor.camera.algoengine.gainmap.fullrange", 1) != 0;
    return signal;
}

float signalWhiteNits(ultrahdr::ultrahdr_transfer_function transfer) {
    switch (transfer) {
        case ultrahdr::ULTRAHDR_TF_SRGB: return 300.0f;
        case ultrahdr::ULTRAHDR_TF_PQ: return 10000.0f;
        case ultrahdr::ULTRAHDR_TF_HLG: return 1000.0f;
        // Linear takes this branch, as does a value outside the enum.
        default: return 203.0f;
    }
}

const char* transferName(ultrahdr::ultrahdr_transfer_function transfer) {
    switch (transfer) {
        case ultrahdr::ULTRAHDR_TF_LINEAR: return "linear";
        case ultrahdr::ULTRAHDR_TF_HLG: return "HLG";
        case ultrahdr::ULTRAHDR_TF_PQ: return "PQ";
        case ultrahdr::ULTRAHDR_TF_SRGB: return "sRGB";
        default: return "unknown";
    }
}

}  // namespace pelta::host
