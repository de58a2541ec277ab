// How the samples of a P010 buffer are to be read as light: the transfer function and the code
// range, as the gain-map plugin takes them for its HDR input.
#pragma once

#include <optional>

#include "ultrahdr/ultrahdr.h"

namespace pelta::host {

// Made by default: HLG in video range, the usual camera P010.
struct P010Signal {
    ultrahdr::ultrahdr_transfer_function transfer = ultrahdr::ULTRAHDR_TF_HLG;
    bool fullRange = false;  // codes 0..1023; otherwise video range (luma 64..940, chroma 64..960)
};

// The signal named by the plugin's settings "persist.vendor.camera.algoengine.gainmap.hdrtf"
// (0 linear, 1 HLG, 2 PQ, 3 sRGB; -1 or unset is sRGB, as the plugin reads it) and
// "...gainmap.fullrange" (non-zero or unset: full range), read through the property getter the
// plugin uses, so it must be called while the capture's properties are set. Empty for a transfer
// the plugin refuses.
std::optional<P010Signal> p010SignalFromProperties();

// Light of signal value 1.0 in nits, as the plugin weighs its HDR input: 203 linear, 300 sRGB,
// 10000 PQ (absolute), 1000 HLG (the peak of the display its system gamma is taken for).
float signalWhiteNits(ultrahdr::ultrahdr_transfer_function transfer);

const char* transferName(ultrahdr::ultrahdr_transfer_function transfer);

}  // namespace pelta::host
