/*
 * RAW HDR base-frame selection library: the C interface and the records it exchanges.
 *
 * The records are handed over by address between separately built binaries, so every size and
 * offset below is fixed and checked at compile time. All integers are little-endian; addresses
 * are 64-bit.
 *
 * Calling sequence for one burst:
 *   ARC_HDR_RAW_GRF_Init(&handle, width, height, 1);
 *   ARC_HDR_RAW_GRF_AddOneInputInfo(handle, &rawInfo, &inputInfo);   once per frame
 *   ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(handle, &faces, 0, 4, &base, 20701, cameraMode, block);
 *   ARC_HDR_RAW_GRF_Uninit(&handle);
 *
 * AddOneInputInfo reads both records during the call and keeps what it needs; the caller may
 * overwrite them for the next frame. The plane addresses of the image stay valid until the caller's
 * request returns, but the library does not need them after AddOneInputInfo returns.
 */
#ifndef ARC_RAW_HDR_GRF_H
#define ARC_RAW_HDR_GRF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define ARC_RAW_HDR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ARC_RAW_HDR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(__GNUC__)
#define ARC_RAW_HDR_API __attribute__((visibility("default")))
#else
#define ARC_RAW_HDR_API
#endif

/* Result codes (the library's long type). */
#define ARC_RAW_HDR_OK 0L
#define ARC_RAW_HDR_ERR_UNKNOWN 1L
#define ARC_RAW_HDR_ERR_INVALID_PARAM 2L
#define ARC_RAW_HDR_ERR_UNSUPPORTED 3L
#define ARC_RAW_HDR_ERR_NO_MEMORY 4L
#define ARC_RAW_HDR_ERR_BAD_STATE 5L

/* RAW pixel-array codes: one 16-bit container per sample. */
#define ASVL_PAF_RAW10_RGGB_16B 0xD09
#define ASVL_PAF_RAW10_GRBG_16B 0xD0A
#define ASVL_PAF_RAW10_GBRG_16B 0xD0B
#define ASVL_PAF_RAW10_BGGR_16B 0xD0C
#define ASVL_PAF_RAW12_RGGB_16B 0xD11
#define ASVL_PAF_RAW12_GRBG_16B 0xD12
#define ASVL_PAF_RAW12_GBRG_16B 0xD13
#define ASVL_PAF_RAW12_BGGR_16B 0xD14
#define ASVL_PAF_RAW14_RGGB_16B 0xD41
#define ASVL_PAF_RAW14_GRBG_16B 0xD42
#define ASVL_PAF_RAW14_GBRG_16B 0xD43
#define ASVL_PAF_RAW14_BGGR_16B 0xD44

#define ARC_RAW_HDR_MAX_FACES 8
#define ARC_RAW_HDR_EV_SLOTS 20
#define ARC_RAW_HDR_LSC_TABLE_SIZE 1024
#define ARC_RAW_HDR_SELECTION_INFO_SIZE 20480

/* The off-screen image record (64 bytes). */
struct __tag_ASVL_OFFSCREEN {
    uint32_t format; /* RAW pixel-array code */
    int32_t width;
    int32_t height;
    uint32_t padding;
    uint8_t* plane[4];
    int32_t pitch[4]; /* bytes per row of each plane */
};

/* A rectangle in pixels of the image it refers to (16 bytes). */
struct __tag_rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

/* Lens-shading gains (16,408 bytes). */
typedef struct ARC_LSC_INFO {
    int64_t lscFlag;
    int32_t tableLength[4];
    float table[4][ARC_RAW_HDR_LSC_TABLE_SIZE]; /* R, G even, G odd, B */
} ARC_LSC_INFO;

/* Capture parameters of one frame (16,568 bytes). */
typedef struct ARC_RAW_INFO {
    int32_t rawType;
    int32_t evValue[ARC_RAW_HDR_EV_SLOTS]; /* slot i: exposure compensation of frame i */
    int32_t brightLevel[4];
    int32_t blackLevel[4];
    float wbGain[4];
    float shutter;    /* seconds */
    float sensorGain; /* 1.0 = unity */
    float ispGain;    /* 1.0 = unity */
    float totalGain;
    int32_t luxIndex;
    int32_t expIndex; /* exposure time in ns, low 32 bits */
    float adrcGain;
    ARC_LSC_INFO lscInfo;
} ARC_RAW_INFO;

/* Image description of one frame (1,456 bytes). */
typedef struct ARC_INPUT_INFO {
    int32_t reserved0;
    int32_t frameIndex;
    int32_t inputNumber;
    int32_t reserved1;
    struct __tag_ASVL_OFFSCREEN image;
    uint8_t reserved2[1216];
    float evValue;
    uint8_t reserved3[76];
    int32_t fd;
    uint8_t reserved4[76];
} ARC_INPUT_INFO;

/* Faces of the burst (24 bytes); faceRects is storage of the caller. */
typedef struct ARC_RAW_FACE_INFO {
    int32_t i32FaceNum;
    int32_t padding0;
    struct __tag_rect* faceRects;
    int32_t orientation;
    int32_t padding1;
} ARC_RAW_FACE_INFO;

/* Version record; the texts live as long as the library is loaded. */
typedef struct ARC_RAW_HDR_VERSION {
    int32_t major;
    int32_t minor;
    int32_t build;
    const char* version;
    const char* buildDate;
} ARC_RAW_HDR_VERSION;

/*
 * The selection block that ARC_Raw_HDR_GRF_GetBaseFrameIndexV3 fills (20,480 bytes, all bytes not
 * described here are zero):
 *   offset 0    ARC_RAW_HDR_SELECTION_HEADER
 *   offset 64   ARC_RAW_HDR_SELECTION_FRAME[20], entry i for the frame whose frameIndex is i
 * The score of a frame is its face-weighted sharpness. Luminance is the sum of the four samples of
 * the 2 x 2 window at a pixel position (one of each colour position, whatever the phase); its steps
 * to the right and downwards are measured at every position of a contiguous window in each of up
 * to 32 x 32 tiles (the windows cover the whole frame up to about half a million positions, a share
 * of each tile beyond). Sharpness is the root-mean-square step over the mean luminance above black,
 * after removing from the squared steps the energy the frame's own noise puts into them. That noise
 * is read from the frame: from the peak of fine-scale differences that smooth scene content does
 * not reach (a mixed second difference of the luminance, and diagonal green pairs), per brightness
 * band, with a variance that grows linearly with the level fitted to the bands that agree. Positions
 * with a sample within 1/64 of the top code of the sample depth carry no detail and are left out.
 * Faces count four times as much as the rest (tile weights on the squared steps).
 * The base frame is the best-scoring frame among those at the reference exposure (EV 0, or the
 * exposure closest to 0 when no frame has EV 0, the lowest-index such frame deciding between -x and
 * +x); ties go to the lower index. Frames are measured when they are added; faces only weight the
 * stored measurements, so the pixels are not read again at selection time.
 */
#define ARC_RAW_HDR_SELECTION_MAGIC 0x42534852u /* "RHSB" */
#define ARC_RAW_HDR_SELECTION_VERSION 2u
#define ARC_RAW_HDR_SELECTION_FRAME_OFFSET 64

#define ARC_RAW_HDR_FRAME_PRESENT 0x1u   /* the frame was added */
#define ARC_RAW_HDR_FRAME_REFERENCE 0x2u /* the frame is at the reference exposure */
#define ARC_RAW_HDR_FRAME_CHOSEN 0x4u    /* the library chose this frame */

typedef struct ARC_RAW_HDR_SELECTION_HEADER {
    uint32_t magic;
    uint32_t version;
    uint32_t blockSize;
    int32_t frameCount;     /* frames added */
    int32_t baseIndex;      /* frameIndex chosen, -1 when none could be scored */
    float referenceEv;
    int32_t faceCount;      /* faces used for weighting */
    int32_t candidateCount; /* frames at the reference exposure */
    uint8_t reserved[32];
} ARC_RAW_HDR_SELECTION_HEADER;

typedef struct ARC_RAW_HDR_SELECTION_FRAME {
    int32_t frameIndex;
    float evValue;
    uint32_t rawType;
    uint32_t flags;
    float score;         /* face-weighted sharpness */
    float sharpness;     /* whole frame, unweighted */
    float faceSharpness; /* inside the faces only; 0 without faces */
    float meanLevel;     /* mean level above black, in sensor codes */
    uint32_t samples;    /* pixel positions measured */
    int32_t width;
    int32_t height;
    float noise;         /* estimated noise of one sample at the mean level, in sensor codes */
    uint8_t reserved[16];
} ARC_RAW_HDR_SELECTION_FRAME;

ARC_RAW_HDR_API const ARC_RAW_HDR_VERSION* ARC_HDR_RAW_GRF_GetVersion(void);
ARC_RAW_HDR_API long ARC_HDR_RAW_GRF_Init(void** handle, int32_t width, int32_t height, int32_t mode);
ARC_RAW_HDR_API long ARC_HDR_RAW_GRF_AddOneInputInfo(void* handle, ARC_RAW_INFO* rawInfo, ARC_INPUT_INFO* inputInfo);
ARC_RAW_HDR_API long ARC_Raw_HDR_GRF_GetBaseFrameIndexV3(void* handle, ARC_RAW_FACE_INFO* faceInfo, int32_t reserved,
                                                         int32_t maxFaces, int32_t* baseIndex, int32_t tuningId,
                                                         int32_t cameraMode, void* selectionInfo);
ARC_RAW_HDR_API long ARC_HDR_RAW_GRF_Uninit(void** handle);

/* Layout checks: these records cross a binary boundary. */
ARC_RAW_HDR_STATIC_ASSERT(sizeof(struct __tag_rect) == 16, "rect size");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_rect, left) == 0, "rect left");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_rect, top) == 4, "rect top");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_rect, right) == 8, "rect right");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_rect, bottom) == 12, "rect bottom");

ARC_RAW_HDR_STATIC_ASSERT(sizeof(struct __tag_ASVL_OFFSCREEN) == 64, "offscreen size");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_ASVL_OFFSCREEN, format) == 0, "offscreen format");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_ASVL_OFFSCREEN, width) == 4, "offscreen width");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_ASVL_OFFSCREEN, height) == 8, "offscreen height");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_ASVL_OFFSCREEN, plane) == 16, "offscreen plane");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(struct __tag_ASVL_OFFSCREEN, pitch) == 48, "offscreen pitch");

ARC_RAW_HDR_STATIC_ASSERT(sizeof(ARC_LSC_INFO) == 16408, "lsc size");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_LSC_INFO, lscFlag) == 0, "lsc flag");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_LSC_INFO, tableLength) == 8, "lsc tableLength");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_LSC_INFO, table) == 24, "lsc table");

ARC_RAW_HDR_STATIC_ASSERT(sizeof(ARC_RAW_INFO) == 16568, "raw info size");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, rawType) == 0, "raw info rawType");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, evValue) == 4, "raw info evValue");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, brightLevel) == 84, "raw info brightLevel");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, blackLevel) == 100, "raw info blackLevel");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, wbGain) == 116, "raw info wbGain");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, shutter) == 132, "raw info shutter");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, sensorGain) == 136, "raw info sensorGain");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, ispGain) == 140, "raw info ispGain");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, totalGain) == 144, "raw info totalGain");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, luxIndex) == 148, "raw info luxIndex");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, expIndex) == 152, "raw info expIndex");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, adrcGain) == 156, "raw info adrcGain");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_INFO, lscInfo) == 160, "raw info lscInfo");

ARC_RAW_HDR_STATIC_ASSERT(sizeof(ARC_INPUT_INFO) == 1456, "input info size");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_INPUT_INFO, frameIndex) == 4, "input info frameIndex");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_INPUT_INFO, inputNumber) == 8, "input info inputNumber");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_INPUT_INFO, image) == 16, "input info image");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_INPUT_INFO, reserved2) == 80, "input info reserved2");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_INPUT_INFO, evValue) == 1296, "input info evValue");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_INPUT_INFO, reserved3) == 1300, "input info reserved3");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_INPUT_INFO, fd) == 1376, "input info fd");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_INPUT_INFO, reserved4) == 1380, "input info reserved4");

ARC_RAW_HDR_STATIC_ASSERT(sizeof(ARC_RAW_FACE_INFO) == 24, "face info size");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_FACE_INFO, i32FaceNum) == 0, "face info count");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_FACE_INFO, faceRects) == 8, "face info rects");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_FACE_INFO, orientation) == 16, "face info orientation");

ARC_RAW_HDR_STATIC_ASSERT(sizeof(ARC_RAW_HDR_SELECTION_HEADER) == ARC_RAW_HDR_SELECTION_FRAME_OFFSET,
                          "selection header size");
ARC_RAW_HDR_STATIC_ASSERT(sizeof(ARC_RAW_HDR_SELECTION_FRAME) == 64, "selection frame size");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_HDR_SELECTION_FRAME, score) == 16, "selection frame score");
ARC_RAW_HDR_STATIC_ASSERT(offsetof(ARC_RAW_HDR_SELECTION_FRAME, noise) == 44, "selection frame noise");
ARC_RAW_HDR_STATIC_ASSERT(ARC_RAW_HDR_SELECTION_FRAME_OFFSET + ARC_RAW_HDR_EV_SLOTS * 64 <=
                              ARC_RAW_HDR_SELECTION_INFO_SIZE,
                          "selection frames fit the block");

#ifdef __cplusplus
}
#endif

#endif /* ARC_RAW_HDR_GRF_H */
