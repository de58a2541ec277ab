/*
 * Turns the metadata of a captured frame into the plain numbers and structs the Arcsoft RAW HDR
 * library takes: gains, exposure, black levels, shading and colour tables, face rectangles and an
 * image descriptor. A typical reader looks up one tag, converts the first value and writes it
 * through the caller's reference. What happens when a tag is absent differs by reader: some store
 * a default, others leave the argument alone, so callers should initialise what they pass in. The
 * Bayer arrangement is the shared thread: getBayerFormat reads it, getArcsoftRawType turns it into
 * a library code, and that code decides how getWhiteBalanceGain orders its gains. The one member
 * kept between calls here is the pattern name set by getBayerSuffix, which only feeds a log line.
 */
#include "rawhdrbase.h"

#include <algorithm>
#include <cstring>

#include <system/camera_metadata.h>

#include "PluginLog.h"
#include "SaturatingInt.h"

#define VU_LOG_TAG "ARC_RAW_HDR_BASE"

// Every reader starts like this: without metadata there is nothing to read and nothing is written.
#define RETURN_IF_NO_METADATA(metadata, ...)          \
    do {                                              \
        if (!(metadata)) {                            \
            VU_LOGW("Error: pMetaData is nullptr");   \
            return __VA_ARGS__;                       \
        }                                             \
    } while (0)

namespace RawAlgoInputBase {

namespace {

// Dereferences the metadata without a test, so it may only be called after RETURN_IF_NO_METADATA
// has passed.
camera_metadata_entry_t findId(const MetadataRef& metadata, uint32_t tag) { return metadata->find(tag); }

// The shading grid has 17 x 17 = 289 points; with four channels per point a full map is 1156
// floats.
constexpr int kLscGridPoints = 17 * 17;
// What a black level or a face edge becomes when its value is not a number.
constexpr int kDefaultBlackLevel = 256;
constexpr int kDefaultFaceEdge = 0;
constexpr int kLscChannels = 4;

}  // namespace

// ---- One-value capture readers ------------------------------------------------------------------

void ArcsoftRawBase::getExpourseValue(MetadataRef metadata, int& evValue) {
    // An absent tag yields 0, meaning no compensation. The value counts compensation steps of the
    // camera, not whole EV.
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION);
    if (e.count > 0) {
        evValue = e.data.i32[0];
    } else {
        evValue = 0;
        VU_LOGW("Failed to ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION");
    }
    VU_LOGD("get ev-value:[%d]", evValue);
}

// Gives the exposure time in nanoseconds. When the tag is absent the argument keeps its old value,
// which getShutter relies on to notice the absence.
void ArcsoftRawBase::getExpIndex(MetadataRef metadata, int& expIndex) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, ANDROID_SENSOR_EXPOSURE_TIME);
    if (e.count == 0) {
        VU_LOGW("failed get ANDROID_SENSOR_EXPOSURE_TIME");
        return;
    }
    // The library takes the low 32 bits; exposures beyond about 2.1 s wrap negative.
    expIndex = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(e.data.i64[0]) & 0xFFFFFFFFu));
    VU_LOGD("expIndex = %d", expIndex);
}

// Converts the exposure time to seconds. The local starts at 0 and getExpIndex leaves it so when
// the tag is absent, so 0 stands for "not found" and the caller's shutter is kept. An exposure of
// exactly 0 is treated the same way.
void ArcsoftRawBase::getShutter(MetadataRef metadata, float& shutter) {
    RETURN_IF_NO_METADATA(metadata);
    int expIndex = 0;
    getExpIndex(metadata, expIndex);
    if (expIndex != 0) {
        // The division runs in double and is narrowed only at the end, because a float cannot hold
        // every nanosecond count exactly. For example, 10000000 ns becomes 0.01 s.
        shutter = static_cast<float>(static_cast<double>(expIndex) / 1000000000.0);
        VU_LOGD("fshutter = %f", shutter);
    } else {
        VU_LOGW("failed get ANDROID_SENSOR_EXPOSURE_TIME.");
    }
}

// Leaves the gain unchanged when the tag is absent, so the caller's initial value acts as the
// default.
void ArcsoftRawBase::getSensorGain(MetadataRef metadata, float& sensorGain) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE);
    if (e.count == 0) {
        VU_LOGW("failed get MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE");
        return;
    }
    // The tag is fixed point with 1024 as unity, and the factor is 1/1024: a raw 2048 becomes a
    // gain of 2.0.
    sensorGain = static_cast<float>(e.data.i32[0]) * 0.0009765625f;
    VU_LOGD("sensor gain: %f", sensorGain);
}

void ArcsoftRawBase::getIspGain(MetadataRef metadata, float& ispGain) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, MTK_3A_FEATURE_AE_ISP_GAIN_VALUE);
    if (e.count == 0) {
        VU_LOGW("failed get MTK_3A_FEATURE_AE_ISP_GAIN_VALUE.");
        return;
    }
    // The ISP gain has a finer scale than the sensor gain: the factor is 1/4096, so a raw 4096 is
    // 1.0 and 6144 is 1.5. Using the sensor gain's factor here would give a result four times too
    // large.
    ispGain = static_cast<float>(e.data.i32[0]) * 0.000244140625f;
    VU_LOGD("ISP gain: %f", ispGain);
}

void ArcsoftRawBase::getLuxIndex(MetadataRef metadata, int& luxIndex) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, MTK_3A_FEATURE_AE_LUX_INDEX_VALUE);
    if (e.count == 0) {
        VU_LOGW("failed get MTK_3A_FEATURE_AE_LUX_INDEX_VALUE.");
        return;
    }
    luxIndex = e.data.i32[0];
    VU_LOGD("luxindex: %d", luxIndex);
}

// An absent tag leaves cct as it was, yet the value is logged either way, so after the warning the
// log shows the caller's own number.
void ArcsoftRawBase::getCCT(MetadataRef metadata, float& cct) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, MTK_3A_FEATURE_AWB_COLOR_TEMPERATURE);
    if (e.count > 0) {
        cct = static_cast<float>(e.data.i32[0]);
    } else {
        VU_LOGW("failed get MTK_3A_FEATURE_AWB_COLOR_TEMPERATURE.");
    }
    VU_LOGD("cct: %f", cct);
}

// Falls back to index 0. That is also a valid frame index, so a caller cannot tell a missing tag
// from a chosen first frame except by the warning.
void ArcsoftRawBase::getRefIndex(MetadataRef metadata, int& refIndex) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX);
    if (e.count > 0) {
        refIndex = e.data.i32[0];
    } else {
        refIndex = 0;
        VU_LOGW("failed get MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX.");
    }
    VU_LOGD("get refIndex = %d", refIndex);
}

// The fallback is 0.0 and not the neutral 1.0. updateCropRegion depends on this: an unknown zoom
// must fail its test for exactly 1.0, so that no crop is published.
void ArcsoftRawBase::getZoomRatio(MetadataRef metadata, float& zoomRatio) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, ANDROID_CONTROL_ZOOM_RATIO);
    if (e.count > 0) {
        zoomRatio = e.data.f[0];
    } else {
        zoomRatio = 0.0f;
        VU_LOGW("failed get ANDROID_CONTROL_ZOOM_RATIO");
    }
    VU_LOGD("zoomRatio = %f", zoomRatio);
}

// Counts as enabled only when the tag exists with a positive value; missing metadata, a missing
// tag, 0 and negative values all give false.
bool ArcsoftRawBase::isSafeExpEnable(MetadataRef metadata) {
    RETURN_IF_NO_METADATA(metadata, false);
    camera_metadata_entry_t e = metadata->find("korvan.safe.exposure.enabled");
    const bool enabled = e.count > 0 && e.data.i32[0] > 0;
    VU_LOGD("isSafeExpEnable: %d", enabled);
    return enabled;
}

// An absent tag gives the neutral gain 1.0, unlike getDarkBoostGain, which leaves its argument
// alone in that case.
void ArcsoftRawBase::getMidToneGain(MetadataRef metadata, float& midToneGain) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.ae.mid.tonegain");
    if (e.count == 0) {
        midToneGain = 1.0f;
        VU_LOGW("failed get korvan.ae.mid.tonegain.");
        return;
    }
    // Fixed point with 1024 as unity: a raw 1536 becomes 1.5.
    midToneGain = static_cast<float>(static_cast<double>(e.data.i32[0]) / 1024.0);
    VU_LOGD("midToneGain: %.2f", midToneGain);
}

// Has no metadata check of its own and always writes a result. With null metadata isSafeExpEnable
// returns false and getMidToneGain leaves the local at 1.0, so the outcome is the neutral gain.
void ArcsoftRawBase::getAdrcGain(MetadataRef metadata, float& adrcGain) {
    // Safe exposure already protects the highlights; no extra compression gain then.
    if (isSafeExpEnable(metadata)) {
        adrcGain = 1.0f;
    } else {
        float midToneGain = 1.0f;
        getMidToneGain(metadata, midToneGain);
        adrcGain = midToneGain;
    }
    VU_LOGD("adrcGain: %.4f", adrcGain);
}

// Scales by 1/1024, so a raw 1280 becomes 1.25. An absent tag writes nothing, and the caller must
// have set a usable default beforehand.
void ArcsoftRawBase::getDarkBoostGain(MetadataRef metadata, float& darkBoostGain) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.ae.dark.tonegain");
    if (e.count == 0) {
        VU_LOGW("failed get korvan.ae.dark.tonegain.");
        return;
    }
    darkBoostGain = static_cast<float>(e.data.i32[0]) * 0.0009765625f;
    VU_LOGD("darkBoostGain: %f", darkBoostGain);
}

// The plain int32 vendor-tag readers differ only in tag and messages.
#define INT_VENDOR_READER(method, tagName, missingText, valueText)  \
    void ArcsoftRawBase::method(MetadataRef metadata, int& value) { \
        RETURN_IF_NO_METADATA(metadata);                            \
        camera_metadata_entry_t e = metadata->find(tagName);        \
        if (e.count == 0) {                                         \
            VU_LOGW(missingText);                                   \
            return;                                                 \
        }                                                           \
        value = e.data.i32[0];                                      \
        VU_LOGD(valueText, value);                                  \
    }

// Each entry expands to a complete method definition. In this family an absent tag leaves the
// argument untouched, whereas the byte readers further down reset it to 0; moving a tag from one
// family to the other changes what callers see.
INT_VENDOR_READER(getBrightValue, "korvan.ae.brightness.value", "failed get korvan.ae.brightness.value.",
                  "brightValue: %d")
INT_VENDOR_READER(getFrameLuma, "korvan.ae.average.frame.luma", "failed get korvan.ae.average.frame.luma.",
                  "frameLuma: %d")
INT_VENDOR_READER(getFaceLuma, "korvan.ae.average.face.luma", "failed get korvan.ae.average.face.luma",
                  "faceLuma: %d")
INT_VENDOR_READER(getCusB2M, "korvan.hdr.ae.dynamic.b2m", "failed get korvan.hdr.ae.dynamic.b2m.", "b2m: %d")
INT_VENDOR_READER(getCusFaceRatio, "korvan.hdr.custom.faceratio", "failed get korvan.hdr.custom.faceratio.",
                  "faceRatio: %d")
INT_VENDOR_READER(getCusBackLight, "korvan.hdr.custom.backlight", "failed get korvan.hdr.custom.backlight.",
                  "backlight: %d")
INT_VENDOR_READER(getCusDarkRatio, "korvan.hdr.custom.darkratio", "failed get korvan.hdr.custom.darkratio.",
                  "darkratio: %d")
INT_VENDOR_READER(getCusAdjustRatio, "korvan.hdr.custom.adjustratio", "failed get korvan.hdr.custom.adjustratio.",
                  "adjustratio: %d")
INT_VENDOR_READER(getCusSafeEvindex, "korvan.hdr.custom.safe.evindex", "failed get korvan.hdr.custom.safe.evindex.",
                  "safe_evindex: %d")

#undef INT_VENDOR_READER

void ArcsoftRawBase::getAsdHaze(MetadataRef metadata, float& haze) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.ai.asd.Haze");
    if (e.count == 0) {
        VU_LOGW("failed get korvan.ai.asd.Haze.");
        return;
    }
    haze = e.data.f[0];
    VU_LOGD("asdHaze: %f", haze);
}

// Reads the scene detection's float brightness, a different source from getFaceLuma, which takes
// an integer from the auto exposure statistics. The argument is kept when the tag is absent.
void ArcsoftRawBase::getPreviewFaceLuma(MetadataRef metadata, float& faceLuma) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.ai.asd.FaceAverageBrightness");
    if (e.count == 0) {
        VU_LOGW("failed get korvan.ai.asd.FaceAverageBrightness.");
        return;
    }
    faceLuma = e.data.f[0];
    VU_LOGD("previewFaceLuma: %f", faceLuma);
}

void ArcsoftRawBase::getOffsetEv(MetadataRef metadata, int& offsetEv) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.user.offset.ev");
    if (e.count > 0) {
        offsetEv = e.data.i32[0];
    } else {
        offsetEv = 0;
        VU_LOGW("failed get korvan.user.offset.ev.");
    }
    VU_LOGD("offset_ev = %d", offsetEv);
}

// Reads the same tag as getMultiNumber but keeps the caller's number when the tag is absent, so a
// preset frame count survives.
void ArcsoftRawBase::getInputNumber(MetadataRef metadata, int& inputNumber) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.multiframe.inputNum");
    if (e.count > 0) {
        inputNumber = e.data.i32[0];
    } else {
        VU_LOGW("failed get korvan.multiframe.inputNum.");
    }
    VU_LOGD("inputNum = %d", inputNumber);
}

// Same tag as getInputNumber, but an absent tag is reported as 0 and overwrites whatever the
// caller had.
void ArcsoftRawBase::getMultiNumber(MetadataRef metadata, int& multiNumber) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.multiframe.inputNum");
    if (e.count > 0) {
        multiNumber = e.data.i32[0];
    } else {
        multiNumber = 0;
        VU_LOGW("failed get korvan.multiframe.inputNum.");
    }
    VU_LOGD("get inputNum = %d", multiNumber);
}

void ArcsoftRawBase::getBokehRoleId(MetadataRef metadata, int& roleId) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.bokeh.bokehRole");
    if (e.count > 0) {
        roleId = e.data.i32[0];
    } else {
        roleId = 0;
        VU_LOGW("failed get korvan.bokeh.bokehRole.");
    }
    VU_LOGD("get roleid = %d", roleId);
}

// Byte flags with a default of 0, logged whether found or not.
#define BYTE_VENDOR_READER(method, tagName, missingText, valueText)  \
    void ArcsoftRawBase::method(MetadataRef metadata, int& value) {  \
        RETURN_IF_NO_METADATA(metadata);                             \
        camera_metadata_entry_t e = metadata->find(tagName);         \
        if (e.count > 0) {                                           \
            value = e.data.u8[0];                                    \
        } else {                                                     \
            value = 0;                                               \
            VU_LOGW(missingText);                                    \
        }                                                            \
        VU_LOGD(valueText, value);                                   \
    }

// These tags are read through the u8 member and widened to int, giving 0 to 255. Reading them as
// i32 would combine four bytes, of which a single flag supplies only one.
BYTE_VENDOR_READER(getFallbackStatus, "korvan.bokeh.fallback", "failed get korvan.bokeh.fallback.",
                   "get isFallback = %d")
BYTE_VENDOR_READER(getNormalBokehMode, "com.korvan.sessionparams.BokehMode",
                   "failed get com.korvan.sessionparams.BokehMode.", "get normalBokehMode = %d")
BYTE_VENDOR_READER(getMDBokehMode, "com.korvan.sessionparams.bokehMDmode",
                   "failed get com.korvan.sessionparams.bokehMDmode.", "get mdBokehMode = %d")
BYTE_VENDOR_READER(getRecalcualteLsc, "korvan.re.calculate.lsc", "failed get korvan.re.calculate.lsc.",
                   "is recalculate lsc : %d")

#undef BYTE_VENDOR_READER

void ArcsoftRawBase::getStylizationType(MetadataRef metadata, int& effectMode) {
    RETURN_IF_NO_METADATA(metadata);
    // The default is stored before the lookup, so a value from an earlier call cannot linger when
    // this session has no such tag.
    effectMode = 0;
    camera_metadata_entry_t e = metadata->find("com.korvan.sessionparams.stylizationType");
    if (e.count > 0) {
        effectMode = e.data.u8[0];
    } else {
        // Most sessions carry no stylization; not worth a warning.
        VU_LOGD("failed get com.korvan.sessionparams.stylizationType.");
    }
    VU_LOGD("effect_mode = %d", effectMode);
}

// Writes both dimensions or neither. getFaceInfo uses the width as the denominator of its scaling
// ratio.
void ArcsoftRawBase::getSensorSize(MetadataRef metadata, vualgo2::VuDimension* size) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.sensorSize.size");
    // A size needs both values; a shorter entry is as good as none.
    if (e.count < 2 || size == nullptr) {
        VU_LOGW("failed get korvan.sensorSize.size.");
        return;
    }
    size->width = static_cast<uint32_t>(e.data.i32[0]);
    size->height = static_cast<uint32_t>(e.data.i32[1]);
    VU_LOGI("getSensorSize(w,h) = (%d, %d)", size->width, size->height);
}

void ArcsoftRawBase::getImageName(MetadataRef metadata, std::string& name) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.snapshot.imageName");
    if (e.count > 0) {
        // Exactly the entry's bytes: the producer need not end the text with a zero.
        name.assign(reinterpret_cast<const char*>(e.data.u8), e.count);
    } else {
        VU_LOGW("failed get korvan.snapshot.imageName.");
    }
    VU_LOGD("image name: %s", name.c_str());
}

// ---- Sensor RAW format and colour data ----------------------------------------------------------

void ArcsoftRawBase::getBayerFormat(MetadataRef metadata, unsigned char& arrangement) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.sensorinfo.colorFilterArrangement");
    if (e.count > 0) {
        arrangement = e.data.u8[0];
    } else {
        // 3 is BGGR in the numbering used throughout: 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR. Callers here
        // also preset 3, so missing metadata and a missing tag lead to the same pattern. A present
        // value is passed on without a range check; the users of the result deal with values above
        // 3.
        arrangement = 3;
        VU_LOGW("failed to get korvan.sensorinfo.colorFilterArrangement.");
    }
}

// Picks a table by sample depth, then an entry by arrangement. For example, rawFormat 0x26 with
// arrangement 2 selects the 12-bit table and gives 0xD13. Any rawFormat other than 0x20 and 0x26
// falls to the 10-bit table. An arrangement of 4 or more leaves rawType unchanged, so it must hold
// a sensible value on entry.
void ArcsoftRawBase::getArcsoftRawType(unsigned char arrangement, unsigned int rawFormat, int& rawType) {
    // Code and name share one index, and that index is the arrangement number; reordering one
    // array without the other would make the log contradict the code in use.
    struct Codes {
        int code[4];
        const char* name[4];
    };
    static const Codes kRaw10 = {{0xD09, 0xD0A, 0xD0B, 0xD0C},
                                 {"ASVL_PAF_RAW10_RGGB_16B", "ASVL_PAF_RAW10_GRBG_16B", "ASVL_PAF_RAW10_GBRG_16B",
                                  "ASVL_PAF_RAW10_BGGR_16B"}};
    static const Codes kRaw12 = {{0xD11, 0xD12, 0xD13, 0xD14},
                                 {"ASVL_PAF_RAW12_RGGB_16B", "ASVL_PAF_RAW12_GRBG_16B", "ASVL_PAF_RAW12_GBRG_16B",
                                  "ASVL_PAF_RAW12_BGGR_16B"}};
    static const Codes kRaw14 = {{0xD41, 0xD42, 0xD43, 0xD44},
                                 {"ASVL_PAF_RAW14_RGGB_16B", "ASVL_PAF_RAW14_GRBG_16B", "ASVL_PAF_RAW14_GBRG_16B",
                                  "ASVL_PAF_RAW14_BGGR_16B"}};
    // A RAW16 container from this sensor holds 14-bit samples.
    const Codes& codes = rawFormat == 0x20 ? kRaw14 : rawFormat == 0x26 ? kRaw12 : kRaw10;
    const char* name = "";
    // Keeps the index inside the four-entry tables, since getBayerFormat hands over whatever byte
    // the metadata holds.
    if (arrangement < 4) {
        rawType = codes.code[arrangement];
        name = codes.name[arrangement];
    }
    VU_LOGD("get arcsoft rawtype: [0x%x %s]", rawType, name);
}

// Chains getBayerFormat and getArcsoftRawType. The resulting code is the kind of value
// getWhiteBalanceGain expects as its rawType.
void ArcsoftRawBase::getBayerPattern(MetadataRef metadata, unsigned int rawFormat, int& rawType) {
    RETURN_IF_NO_METADATA(metadata);
    unsigned char arrangement = 3;
    getBayerFormat(metadata, arrangement);
    getArcsoftRawType(arrangement, rawFormat, rawType);
    VU_LOGD("bayerPattern :%d rawFormat:%d rawtype :0x%x", arrangement, rawFormat, rawType);
}

// Without metadata the preset 3 remains and the name becomes BGGR, while an unknown arrangement
// becomes RGGB.
void ArcsoftRawBase::getBayerSuffix(MetadataRef metadata, std::string& name) {
    unsigned char arrangement = 3;
    getBayerFormat(metadata, arrangement);
    switch (arrangement) {
        case 1: name = "GRBG"; break;
        case 2: name = "GBRG"; break;
        case 3: name = "BGGR"; break;
        default: name = "RGGB"; break;
    }
    // Kept for the log line of getWhiteBalanceGain. That line shows the pattern of the latest call
    // to this method, so it matches the frame only if this ran for the same frame first; the gains
    // themselves do not depend on it.
    m_bayerPatternName = name;
    VU_LOGD("bayerPattern: %s ", m_bayerPatternName.c_str());
}

// Rearranges the gains from the metadata order (red, green on even rows, green on odd rows, blue)
// into the order of the 2 x 2 mosaic read row by row. The array must have room for four floats;
// the count argument is not consulted. Missing or short entries leave it unchanged.
void ArcsoftRawBase::getWhiteBalanceGain(MetadataRef metadata, int rawType, float* gains, int /*count*/) {
    RETURN_IF_NO_METADATA(metadata);
    if (gains == nullptr) return;
    camera_metadata_entry_t e = findId(metadata, ANDROID_COLOR_CORRECTION_GAINS);
    if (e.count == 0) {
        VU_LOGW("failed get ANDROID_COLOR_CORRECTION_GAINS.");
        return;
    }
    if (e.count < 4) {
        // Gains cannot be put in mosaic order without all four; keep the ones we have.
        VU_LOGW("ANDROID_COLOR_CORRECTION_GAINS has %zu of 4 values, gains left unchanged", e.count);
        return;
    }
    const float r = e.data.f[0], gEven = e.data.f[1], gOdd = e.data.f[2], b = e.data.f[3];
    // Each case covers one mosaic order across the sample depths. With gains 2.0, 1.0, 1.1, 1.5
    // for red, even green, odd green and blue, a BGGR code such as 0xD44 gives 1.5, 1.0, 1.1, 2.0,
    // and a GRBG code such as 0xD42 gives 1.0, 2.0, 1.5, 1.1.
    switch (rawType) {
        case 0xD09: case 0xD11: case 0xD21: case 0xD41:
            gains[0] = r; gains[1] = gEven; gains[2] = gOdd; gains[3] = b;
            break;
        case 0xD0A: case 0xD12: case 0xD22: case 0xD42:
            gains[0] = gEven; gains[1] = r; gains[2] = b; gains[3] = gOdd;
            break;
        case 0xD0B: case 0xD13: case 0xD23: case 0xD43:
            gains[0] = gEven; gains[1] = b; gains[2] = r; gains[3] = gOdd;
            break;
        case 0xD0C: case 0xD14: case 0xD24: case 0xD44:
            gains[0] = b; gains[1] = gEven; gains[2] = gOdd; gains[3] = r;
            break;
        // An unknown code still produces gains, in RGGB order, with a warning as the only sign
        // that the order was assumed.
        default:
            gains[0] = r; gains[1] = gEven; gains[2] = gOdd; gains[3] = b;
            VU_LOGW(" =======================awbGainMapping dont have the matched format=====================");
            break;
    }
    VU_LOGD("bayerpattern:%s awbgain :[%f %f %f %f]", m_bayerPatternName.c_str(), gains[0], gains[1], gains[2],
            gains[3]);
}

// Once metadata and array are present, all four channels are written, so the array must hold at
// least four ints whatever count says. An entry of 64.7 and 64.2 alone gives 64, 64, 256, 256.
void ArcsoftRawBase::getBlackLevel(MetadataRef metadata, int* blackLevel, int /*count*/) {
    RETURN_IF_NO_METADATA(metadata);
    if (blackLevel == nullptr) return;
    camera_metadata_entry_t e = findId(metadata, ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL);
    if (e.count == 0) {
        for (int i = 0; i < 4; ++i) blackLevel[i] = kDefaultBlackLevel;
        VU_LOGW("failed get MTK_SENSOR_DYNAMIC_BLACK_LEVEL, force set 256");
    } else {
        // Values past the fourth are ignored; without this limit a longer entry would write beyond
        // the four channels.
        const size_t present = std::min<size_t>(e.count, 4);
        for (size_t i = 0; i < present; ++i) {
            // Truncated toward zero; a float no int can hold (NaN, inf, 8e9) must not reach a cast.
            const vualgo2::SaturatedInt level = vualgo2::saturatingIntFrom(e.data.f[i], kDefaultBlackLevel);
            blackLevel[i] = level.value;
            if (level.replaced)
                VU_LOGW("ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL[%zu] = %f does not fit an int, set to %d", i,
                        static_cast<double>(e.data.f[i]), level.value);
        }
        if (present < 4) {
            // Channels the entry does not cover get the same default as a missing entry.
            for (size_t i = present; i < 4; ++i) blackLevel[i] = kDefaultBlackLevel;
            VU_LOGW("ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL has %zu of 4 values, the rest set to 256", present);
        }
    }
    VU_LOGD("black_level :[%d %d %d %d]", blackLevel[0], blackLevel[1], blackLevel[2], blackLevel[3]);
}

// Spreads one value over the first count elements, 4096 when the tag is absent. The array needs at
// least four elements even for a smaller count, because the log line reads the first four.
void ArcsoftRawBase::getBrightLevel(MetadataRef metadata, int* brightLevel, int count) {
    RETURN_IF_NO_METADATA(metadata);
    if (brightLevel == nullptr) return;
    camera_metadata_entry_t e = metadata->find("korvan.supernight.brightlevel");
    int value = 4096;
    if (e.count > 0) {
        value = e.data.i32[0];
    } else {
        VU_LOGW("failed get korvan.supernight.brightlevel, force set 4096");
    }
    for (int i = 0; i < count; ++i) brightLevel[i] = value;
    VU_LOGD("bright_level :[%d %d %d %d]", brightLevel[0], brightLevel[1], brightLevel[2], brightLevel[3]);
}

// Converts the lens shading map from interleaved storage, four channel gains per grid point, to
// one table of 289 values per channel.
void ArcsoftRawBase::getLscInfo(MetadataRef metadata, ARC_LSC_INFO& lsc) {
    RETURN_IF_NO_METADATA(metadata);
    // Set before the lookup, so the flag does not tell whether a map was found.
    lsc.lscFlag = 1;
    // Zeroed so that grid points the entry does not cover read as 0 and not as leftover stack
    // contents.
    float local[kLscGridPoints * kLscChannels] = {};
    camera_metadata_entry_t e = findId(metadata, ANDROID_STATISTICS_LENS_SHADING_MAP);
    if (e.count > 0) {
        // The copy is bounded by the local array: a longer entry is cut after 1156 floats, a
        // shorter one fills only the start.
        std::memcpy(local, e.data.f, std::min<size_t>(e.count, kLscGridPoints * kLscChannels) * sizeof(float));
    } else {
        VU_LOGW("failed get ANDROID_STATISTICS_LENS_SHADING_MAP");
    }
    // The source index runs over channels fastest. For grid point 1 and channel 2 it is 4 * 1 + 2
    // = 6, stored in table[2][1].
    for (int i = 0; i < kLscGridPoints; ++i)
        for (int c = 0; c < kLscChannels; ++c) lsc.table[c][i] = local[kLscChannels * i + c];
    for (int c = 0; c < kLscChannels; ++c) lsc.tableLength[c] = kLscGridPoints;
}

// Needs room for nine floats and writes either the full 3 x 3 matrix or nothing, so a preset
// matrix such as the identity stays whole when the tag is missing or short.
void ArcsoftRawBase::getCCM(MetadataRef metadata, float* ccm) {
    RETURN_IF_NO_METADATA(metadata);
    if (ccm == nullptr) return;
    camera_metadata_entry_t e = findId(metadata, ANDROID_COLOR_CORRECTION_TRANSFORM);
    if (e.count == 0) {
        VU_LOGW("get ANDROID_COLOR_CORRECTION_TRANSFORM fail");
        return;
    }
    if (e.count < 9) {
        // A partial matrix is no matrix; keep the caller's.
        VU_LOGW("ANDROID_COLOR_CORRECTION_TRANSFORM has %zu of 9 values, matrix left unchanged", e.count);
        return;
    }
    // Each coefficient is a rational number. 192/128 becomes 1.5 and 5/0 becomes 5.0 with no
    // division by zero. The unsigned comparison catches just 0 and 1: -1 turns into 4294967295
    // there and so remains the divisor.
    for (int k = 0; k < 9; ++k) {
        const camera_metadata_rational_t& r = e.data.r[k];
        // 0 and 1 both mean "no scaling"; negative denominators are taken as they are.
        const int32_t denominator = static_cast<uint32_t>(r.denominator) <= 1u ? 1 : r.denominator;
        ccm[k] = static_cast<float>(r.numerator) / static_cast<float>(denominator);
    }
    VU_LOGI("get CCM: [%f %f %f | %f %f %f | %f %f %f]", ccm[0], ccm[1], ccm[2], ccm[3], ccm[4], ccm[5], ccm[6],
            ccm[7], ccm[8]);
}

// ---- Faces, orientation and crop ----------------------------------------------------------------

void ArcsoftRawBase::getFaceInfoFromHolder(MetadataRef metadata, ARC_RAW_FACE_INFO& face, unsigned int /*hostValue*/,
                                           unsigned int width, unsigned int height) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = metadata->find("korvan.statistics.faceRectangles");
    // A missing tag leaves the whole struct alone, including the face count, whereas getFaceInfo
    // sets the count to 0 in the same situation.
    if (e.count == 0) {
        VU_LOGW("failed get korvan.statistics.faceRectangles.");
        return;
    }
    // Only whole rectangles count; a trailing partial one is ignored.
    const int faces = static_cast<int>(e.count / 4);
    VU_LOGD(" getFaces from container faceCount = %d", faces);
    // The rectangle array belongs to the caller. Without one the count must be 0, or a later
    // reader would follow a null pointer.
    if (face.faceRects == nullptr) {
        VU_LOGW("no room for face rectangles, faces dropped");
        face.i32FaceNum = 0;
        return;
    }
    // Caps the faces at the library's maximum, so the caller's array needs room for up to
    // ARC_RAW_HDR_MAX_FACES rectangles.
    face.i32FaceNum = std::min(faces, ARC_RAW_HDR_MAX_FACES);
    const int32_t w = static_cast<int32_t>(width);
    const int32_t h = static_cast<int32_t>(height);
    for (int i = 0; i < face.i32FaceNum; ++i) {
        __tag_rect& r = face.faceRects[i];
        // Left and top are limited from below, right and bottom from above. In a 4000 x 3000 image
        // the rectangle (-20, 10, 4100, 300) becomes (0, 10, 4000, 300).
        r.left = std::max(e.data.i32[4 * i + 0], 0);
        r.top = std::max(e.data.i32[4 * i + 1], 0);
        r.right = std::min(e.data.i32[4 * i + 2], w);
        r.bottom = std::min(e.data.i32[4 * i + 3], h);
        // A rectangle that is inverted, or becomes so through the limits, collapses to zero size
        // but stays in the list, so the indices still match the entry. Left 4200 and right 4300 in
        // a 4000 wide image end as 4200 and 4200, which is empty though outside the image.
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
        VU_LOGI("index:%d (l,t,r,b)=(%d,%d,%d,%d)", i, r.left, r.top, r.right, r.bottom);
    }
}

// Scales the Android face rectangles to the image width and adds the orientation. Unlike
// getFaceInfoFromHolder it does not limit the edges to the image. With no face entry it returns
// early with a count of 0 and leaves the orientation as it was.
void ArcsoftRawBase::getFaceInfo(MetadataRef metadata, ARC_RAW_FACE_INFO& face, unsigned int width) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, ANDROID_STATISTICS_FACE_RECTANGLES);
    if (e.count == 0) {
        face.i32FaceNum = 0;
        return;
    }
    face.i32FaceNum = std::min(static_cast<int>(e.count / 4), ARC_RAW_HDR_MAX_FACES);
    // The count drops to 0 without a rectangle array, which keeps the loop below from touching it;
    // the orientation is still filled in.
    if (face.faceRects == nullptr) face.i32FaceNum = 0;
    VU_LOGI("getFaceInfo i32FaceNum:%d", face.i32FaceNum);
    vualgo2::VuDimension active;
    getSensorSize(metadata, &active);
    VU_LOGI("get faceNum:%d activesize(%d,%d)", face.i32FaceNum, active.width, active.height);
    // Face rectangles come in active-array pixels; one ratio from the widths scales both axes.
    const float ratio = active.width == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(active.width);
    // With an image 4000 wide and an active width of 8000 the ratio is 0.5, so an edge at 1000
    // moves to 500. An active width of 0 gives a ratio of 1, and the edges keep their values.
    for (int i = 0; i < face.i32FaceNum; ++i) {
        __tag_rect& r = face.faceRects[i];
        // The edges are listed in the order the entry stores them, left, top, right, bottom, so
        // index k addresses the same edge on both sides.
        int32_t* const edges[4] = {&r.left, &r.top, &r.right, &r.bottom};
        for (int k = 0; k < 4; ++k) {
            // A large ratio (a tiny active width) or INT32_MAX itself, which rounds up to 2^31 in
            // single precision, scales beyond the int range: such an edge is held at its end.
            const float scaled = ratio * static_cast<float>(e.data.i32[4 * i + k]);
            const vualgo2::SaturatedInt edge = vualgo2::saturatingIntFrom(scaled, kDefaultFaceEdge);
            *edges[k] = edge.value;
            if (edge.replaced)
                VU_LOGW("getFaceInfo face %d edge %d: %f does not fit an int, set to %d", i, k,
                        static_cast<double>(scaled), edge.value);
        }
        VU_LOGI("getFaceInfo ratio:(%f) faceinfo: (l,t,r,b)=(%d,%d,%d,%d)", ratio, r.left, r.top, r.right, r.bottom);
    }
    int orientation = 0;
    getOrientation(metadata, orientation);
    face.orientation = orientation;
    VU_LOGI("[ARCSOFT]:  getFaceInfo orientation: %d <-- %d", face.orientation, orientation);
}

void ArcsoftRawBase::getOrientation(MetadataRef metadata, int& orientation) {
    RETURN_IF_NO_METADATA(metadata);
    camera_metadata_entry_t e = findId(metadata, ANDROID_JPEG_ORIENTATION);
    if (e.count > 0) {
        // Brings full turns back into range: 360 becomes 0 and 450 becomes 90. The remainder keeps
        // its sign in C++, so -90 stays -90.
        orientation = e.data.i32[0] % 360;
    } else {
        orientation = 0;
        VU_LOGW("failed get ANDROID_JPEG_ORIENTATION.");
    }
    VU_LOGD("get orientation: %d", orientation);
}

// Limits the rectangle to the buffer and writes it to the metadata of each port in the map. The
// caller's rectangle is only read, and a missing or different zoom ends the method before anything
// is published.
void ArcsoftRawBase::updateCropRegion(MetadataRef metadata, std::map<int, MetadataRef> metadataByPort,
                                      __tag_rect* rect, vualgo2::VuImageBuffer* buffer) {
    if (rect == nullptr || buffer == nullptr) {
        VU_LOGW("updateCropRegion without %s", rect == nullptr ? "a rectangle" : "a buffer");
        return;
    }
    VU_LOGI("CropRect: [%d, %d, %d, %d]--->[%d, %d, %d, %d]", 0, 0, buffer->width, buffer->height, rect->left,
            rect->top, rect->right, rect->bottom);
    // Starts at 0 because getZoomRatio writes nothing without metadata; that case then also fails
    // the test for 1.0.
    float zoom = 0.0f;
    getZoomRatio(metadata, zoom);
    // The crop is only meaningful for an unzoomed capture.
    if (zoom != 1.0f) return;
    int32_t crop[4];
    crop[0] = std::max(rect->left, 0);
    crop[1] = std::max(rect->top, 0);
    // The comparison is unsigned to match the buffer's dimensions. A right edge of 5000 in a 4000
    // wide buffer becomes 4000; a negative one turns into a huge number and also ends at the
    // buffer width.
    crop[2] = static_cast<int32_t>(std::min(static_cast<uint32_t>(rect->right), buffer->width));
    crop[3] = static_cast<int32_t>(std::min(static_cast<uint32_t>(rect->bottom), buffer->height));
    VU_LOGI("[ArcSoft] MTK_CONTROL_CAPTURE_REPROCESS_CROP:[%d, %d, %d, %d]", crop[0], crop[1], crop[2], crop[3]);
    // Ports may be present in the map without metadata; those are skipped and the others still
    // receive the crop as left, top, right, bottom.
    for (auto& [port, portMetadata] : metadataByPort) {
        if (portMetadata) portMetadata->update(static_cast<uint32_t>(MTK_CONTROL_CAPTURE_REPROCESS_CROP), crop, 4);
    }
}

// ---- Image description --------------------------------------------------------------------------

void ArcsoftRawBase::imageFormatConvert(MetadataRef metadata, vualgo2::VuImageBuffer* buffer,
                                        __tag_ASVL_OFFSCREEN& image) {
    // Describes the buffer for the library without copying pixels: the descriptor borrows the
    // plane pointers and is usable only while the buffer lives.
    RETURN_IF_NO_METADATA(metadata);
    if (buffer == nullptr) return;
    // Any other format leaves the descriptor exactly as passed in, and the warning is the only
    // sign, since nothing is returned.
    if (buffer->format != vualgo2::kFormatRaw16) {
        VU_LOGW("format(%d) is not supported!", buffer->format);
        return;
    }
    image.width = static_cast<int32_t>(buffer->width);
    image.height = static_cast<int32_t>(buffer->height);
    // Fills at most three planes, each with the buffer's single stride; entries for planes the
    // buffer does not have keep their earlier values.
    const uint32_t planes = std::min<uint32_t>(buffer->numberOfPlanes, 3);
    for (uint32_t i = 0; i < planes; ++i) {
        image.plane[i] = buffer->plane[i];
        image.pitch[i] = static_cast<int32_t>(buffer->stride);
    }
    unsigned char arrangement = 3;
    getBayerFormat(metadata, arrangement);
    // This start value survives only when the arrangement is 4 or more and no table entry applies.
    // With the tag merely absent the arrangement is 3 and the result is 0xD44.
    int code = 0xD41;
    // The format is fixed at 0x20 because only RAW16 gets past the check above, and that selects
    // the 14-bit table.
    getArcsoftRawType(arrangement, 0x20, code);
    image.format = static_cast<uint32_t>(code);
}

}  // namespace RawAlgoInputBase
