// The uncompressed image record of the gain-map maths library.
#pragma once

#include <cstddef>

#include "ultrahdr/ultrahdr.h"

namespace ultrahdr {

// Strides count samples: bytes for 8-bit images, 16-bit words for P010.
struct jpegr_uncompressed_struct {
    void* data;
    size_t width;
    size_t height;
    ultrahdr_color_gamut colorGamut;
    void* chroma_data = nullptr;
    size_t luma_stride = 0;
    size_t chroma_stride = 0;
    ultrahdr_color_range colorRange = ULTRAHDR_COLORRANGE_UNSPECIFIED;
};

typedef jpegr_uncompressed_struct* jr_uncompressed_ptr;

}  // namespace ultrahdr
