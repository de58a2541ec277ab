// Camera metadata definitions: the entry record, the item types and the tag ids the plugins use.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    TYPE_BYTE = 0,
    TYPE_INT32 = 1,
    TYPE_FLOAT = 2,
    TYPE_INT64 = 3,
    TYPE_DOUBLE = 4,
    TYPE_RATIONAL = 5,
    NUM_TYPES
};

typedef struct camera_metadata_rational {
    int32_t numerator;
    int32_t denominator;
} camera_metadata_rational_t;

typedef struct camera_metadata_entry {
    size_t index;
    uint32_t tag;
    uint8_t type;
    size_t count;
    union {
        uint8_t* u8;
        int32_t* i32;
        float* f;
        int64_t* i64;
        double* d;
        camera_metadata_rational_t* r;
    } data;
} camera_metadata_entry_t;

// Standard tags.
enum {
    ANDROID_COLOR_CORRECTION_TRANSFORM = 0x1,            // rational[9]
    ANDROID_COLOR_CORRECTION_GAINS = 0x2,                // float[4]
    ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION = 0x10001,  // int32
    ANDROID_CONTROL_ZOOM_RATIO = 0x1002F,                // float
    ANDROID_JPEG_ORIENTATION = 0x70003,                  // int32
    ANDROID_SENSOR_EXPOSURE_TIME = 0xE0000,              // int64, ns
    ANDROID_SENSOR_TIMESTAMP = 0xE0010,                  // int64, ns
    ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL = 0xE001C,        // float[4]
    ANDROID_STATISTICS_FACE_RECTANGLES = 0x110006,       // int32[4n]
    ANDROID_STATISTICS_LENS_SHADING_MAP = 0x11000B,      // float[4 * grid]
};

// Platform vendor tags addressed by id.
enum {
    MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX = 0x80040006,      // int32
    MTK_3A_FEATURE_AWB_COLOR_TEMPERATURE = 0x8006000E,   // int32
    MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE = 0x80060010,    // int32, 1/1024
    MTK_3A_FEATURE_AE_ISP_GAIN_VALUE = 0x80060011,       // int32, 1/4096
    MTK_3A_FEATURE_AE_LUX_INDEX_VALUE = 0x80060012,      // int32
    MTK_CONTROL_CAPTURE_REPROCESS_CROP = 0x800B0022,     // int32[4]
};
