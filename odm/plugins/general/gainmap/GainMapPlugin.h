// The gain-map plugin: turns an SDR rendition and an HDR rendition of one shot into an 8-bit gain
// map in its output buffer and publishes the gain-map metadata a later stage needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "PluginWraper.h"
#include "ultrahdr/ultrahdr.h"

namespace vualgo2 {

class GainMapPlugin : public PluginWraper {
public:
    // One gain-map result under construction; lives for one request.
    struct gainmapOutImgWrapper {
        ImageParams image;
        ultrahdr::ultrahdr_metadata_struct gainMapMetadata{};
        std::string dumpName;
        bool ownsBuffer = false;

        // With ownsBuffer the wrapper writes into memory of its own and never touches the output
        // buffer or its metadata; without it, it writes straight into the output buffer.
        gainmapOutImgWrapper(const ImageParams& output, bool ownsBuffer);
        ~gainmapOutImgWrapper();
        gainmapOutImgWrapper(const gainmapOutImgWrapper&) = delete;
        gainmapOutImgWrapper& operator=(const gainmapOutImgWrapper&) = delete;

        // Rows of image.stride bytes the pixel memory can take.
        size_t capacityRows() const;
    };

    int initialize(CreateInfo* info, VuaNodeInterface node) override;
    int processRequest(ProcessRequestInfo* request) override;
    int processRequest(ProcessRequestInfoV2* request) override;
    void customizeOutBufferFormats(std::map<int, VuaFrameInfo>& outFormats,
                                   const std::map<int, VuaFrameInfo>& inFormats,
                                   const std::map<int, VuaFrameInfo>& otherFormats,
                                   const customizeOutExtend& extend) override;
    int flushRequest(FlushRequestInfo* info) override;
    void destroy() override;
    bool isEnabled(VuaParams params) override;
    ~GainMapPlugin() override;

    // The ratio path: hands the HDR and SDR images to the generator and moves the finished map
    // into the wrapper. Returns the generator's status.
    int generateGainMap(ImageParams* hdr, ImageParams* sdr, std::shared_ptr<gainmapOutImgWrapper> out);

    // Returned by a path that gave the request up after the fatal-error report.
    static constexpr int kFatalStop = -1;

    // The linear-YUV path: the HDR luma plane becomes the map (copied, narrowed or box-averaged),
    // or, for 8-bit input with the MaxRGB setting, the luma moved by its chroma's MaxRGB offset.
    int processLinearYuvInput(ImageParams* input, std::shared_ptr<gainmapOutImgWrapper> out);
    template <typename T>
    int DoProcessLinearYuvInput(ImageParams* input, std::shared_ptr<gainmapOutImgWrapper> out);
    int DoProcessLinearYuvWithMaxRGB(ImageParams* input, std::shared_ptr<gainmapOutImgWrapper> out);

    // The RAW path: every 2 x 2 Bayer quad of the crop region becomes one logarithmic map value.
    struct VuRect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    enum ColorFilterArrangement : int { BGGR = 0, GBRG = 1, GRBG = 2, RGGB = 3 };
    int processRawInput(ImageParams* raw, std::shared_ptr<gainmapOutImgWrapper> out);
    // mapWidth x mapRows bounds the writes (the map's usable bytes per row and its rows); quads
    // outside width x height samples are not read.
    int generateGainMapFromRaw16LSB14bit(unsigned char* raw, unsigned int width, unsigned int height,
                                         const VuRect& crop, ColorFilterArrangement arrangement, unsigned char* map,
                                         unsigned int mapStride, int scale, unsigned int mapWidth,
                                         unsigned int mapRows);

    // Debug dumps: raw planes through the engine's dump service, YUV 4:2:0 as baseline JPEG.
    void dumpImg(const ImageParams& image, const char* stem);
    void dumpYuvImgToJpeg(const ImageParams& image, std::string name);

private:
    // The fatal-error report; the caller then abandons the request.
    int fatalStop();
    // Scale factor the output was sized with in the current operation mode.
    int outputScaleFactor() const;
    void runDumps(const ImageParams* const inputs[4], const ImageParams& output,
                  const std::shared_ptr<gainmapOutImgWrapper>& side1,
                  const std::shared_ptr<gainmapOutImgWrapper>& side2);

    uint32_t frameworkCameraId = 0;
    VuaNodeInterface nodeInterface{};
    uint32_t operationMode = 0;
};

class GainMapPluginProvider : public PluginWraperProvider {
public:
    PluginWraper* create() const override;
    std::string getName() const override;
};

}  // namespace vualgo2
