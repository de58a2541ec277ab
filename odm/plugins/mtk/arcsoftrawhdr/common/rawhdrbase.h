// Readers of per-frame capture data for the RAW HDR library: each takes a frame's metadata and
// writes one value, or one small array, in the units the library expects. A missing tag or an empty
// metadata reference never fails the caller: it is logged and the output is left alone or set to a
// fixed default, reader by reader.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "VuMetadata.h"
#include "VuaPluginTypes.h"
#include "arc_raw_hdr_grf.h"

namespace RawAlgoInputBase {

using MetadataRef = std::shared_ptr<VuMetadata>;

class ArcsoftRawBase {
public:
    ArcsoftRawBase() = default;
    virtual ~ArcsoftRawBase() = default;

    // One-value capture readers.
    void getExpourseValue(MetadataRef metadata, int& evValue);
    void getExpIndex(MetadataRef metadata, int& expIndex);
    void getShutter(MetadataRef metadata, float& shutter);
    void getSensorGain(MetadataRef metadata, float& sensorGain);
    void getIspGain(MetadataRef metadata, float& ispGain);
    void getLuxIndex(MetadataRef metadata, int& luxIndex);
    void getCCT(MetadataRef metadata, float& cct);
    void getRefIndex(MetadataRef metadata, int& refIndex);
    void getZoomRatio(MetadataRef metadata, float& zoomRatio);
    bool isSafeExpEnable(MetadataRef metadata);
    void getMidToneGain(MetadataRef metadata, float& midToneGain);
    void getAdrcGain(MetadataRef metadata, float& adrcGain);
    void getDarkBoostGain(MetadataRef metadata, float& darkBoostGain);
    void getBrightValue(MetadataRef metadata, int& brightValue);
    void getFrameLuma(MetadataRef metadata, int& frameLuma);
    void getFaceLuma(MetadataRef metadata, int& faceLuma);
    void getCusB2M(MetadataRef metadata, int& b2m);
    void getCusFaceRatio(MetadataRef metadata, int& faceRatio);
    void getCusBackLight(MetadataRef metadata, int& backlight);
    void getCusDarkRatio(MetadataRef metadata, int& darkRatio);
    void getCusAdjustRatio(MetadataRef metadata, int& adjustRatio);
    void getCusSafeEvindex(MetadataRef metadata, int& safeEvindex);
    void getAsdHaze(MetadataRef metadata, float& haze);
    void getPreviewFaceLuma(MetadataRef metadata, float& faceLuma);
    void getOffsetEv(MetadataRef metadata, int& offsetEv);
    void getInputNumber(MetadataRef metadata, int& inputNumber);
    void getMultiNumber(MetadataRef metadata, int& multiNumber);
    void getBokehRoleId(MetadataRef metadata, int& roleId);
    void getFallbackStatus(MetadataRef metadata, int& isFallback);
    void getNormalBokehMode(MetadataRef metadata, int& mode);
    void getMDBokehMode(MetadataRef metadata, int& mode);
    void getStylizationType(MetadataRef metadata, int& effectMode);
    void getRecalcualteLsc(MetadataRef metadata, int& recalculate);
    void getSensorSize(MetadataRef metadata, vualgo2::VuDimension* size);
    void getImageName(MetadataRef metadata, std::string& name);

    // Sensor RAW format and colour data.
    void getBayerFormat(MetadataRef metadata, unsigned char& arrangement);
    void getBayerPattern(MetadataRef metadata, unsigned int rawFormat, int& rawType);
    void getArcsoftRawType(unsigned char arrangement, unsigned int rawFormat, int& rawType);
    void getBayerSuffix(MetadataRef metadata, std::string& name);
    void getWhiteBalanceGain(MetadataRef metadata, int rawType, float* gains, int count);
    void getBlackLevel(MetadataRef metadata, int* blackLevel, int count);
    void getBrightLevel(MetadataRef metadata, int* brightLevel, int count);
    void getLscInfo(MetadataRef metadata, ARC_LSC_INFO& lsc);
    void getCCM(MetadataRef metadata, float* ccm);

    // Faces, orientation and crop.
    void getFaceInfoFromHolder(MetadataRef metadata, ARC_RAW_FACE_INFO& face, unsigned int hostValue,
                               unsigned int width, unsigned int height);
    void getFaceInfo(MetadataRef metadata, ARC_RAW_FACE_INFO& face, unsigned int width);
    void getOrientation(MetadataRef metadata, int& orientation);
    void updateCropRegion(MetadataRef metadata, std::map<int, MetadataRef> metadataByPort, __tag_rect* rect,
                          vualgo2::VuImageBuffer* buffer);

    // Describes a RAW16 buffer as the library's off-screen image.
    void imageFormatConvert(MetadataRef metadata, vualgo2::VuImageBuffer* buffer, __tag_ASVL_OFFSCREEN& image);

    const std::string& bayerPatternName() const { return m_bayerPatternName; }

private:
    std::string m_bayerPatternName;
};

}  // namespace RawAlgoInputBase
