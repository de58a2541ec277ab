// Enumerations and the gain-map metadata record of the gain-map maths library.
#pragma once

#include <string>

namespace ultrahdr {

typedef enum {
    ULTRAHDR_COLORGAMUT_UNSPECIFIED = -1,
    ULTRAHDR_COLORGAMUT_BT709 = 0,
    ULTRAHDR_COLORGAMUT_P3 = 1,
    ULTRAHDR_COLORGAMUT_BT2100 = 2,
    ULTRAHDR_COLORGAMUT_MAX = ULTRAHDR_COLORGAMUT_BT2100,
} ultrahdr_color_gamut;

typedef enum {
    ULTRAHDR_TF_UNSPECIFIED = -1,
    ULTRAHDR_TF_LINEAR = 0,
    ULTRAHDR_TF_HLG = 1,
    ULTRAHDR_TF_PQ = 2,
    ULTRAHDR_TF_SRGB = 3,
    ULTRAHDR_TF_MAX = ULTRAHDR_TF_SRGB,
} ultrahdr_transfer_function;

typedef enum {
    ULTRAHDR_COLORRANGE_UNSPECIFIED = -1,
    ULTRAHDR_COLORRANGE_LIMITED = 0,
    ULTRAHDR_COLORRANGE_FULL = 1,
} ultrahdr_color_range;

// Describes how a gain map scales the SDR rendition towards the HDR one.
struct ultrahdr_metadata_struct {
    std::string version;
    float maxContentBoost;
    float minContentBoost;
    float gamma;
    float offsetSdr;
    float offsetHdr;
    float hdrCapacityMin;
    float hdrCapacityMax;
};

}  // namespace ultrahdr
