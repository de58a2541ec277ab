/*
 * Builds the map one port at a time, drawing a geometry and then that port's frames. Each frame
 * ends up in two places: the image that owns the pixels goes into `images`, a copy of its
 * descriptor into `map`. The plane pointers in the map lead into those images, so the returned
 * object must outlive any use of the map.
 */
#include "FuzzBufferMap.h"

namespace pelta::fuzz {

std::unique_ptr<FuzzBufferMap> fuzzBufferMap(FuzzedDataProvider& in, const BufferMapShape& shape) {
    auto out = std::make_unique<FuzzBufferMap>();
    // An exhausted input gives one port, 0, with the usual number of frames.
    const uint32_t ports = (in.ConsumeIntegralInRange<uint32_t>(0, shape.maxPorts) + 1) % (shape.maxPorts + 1);
    uint32_t nextPort = 0;
    for (uint32_t p = 0; p < ports; ++p) {
        uint32_t port = nextPort;
        switch (in.ConsumeIntegralInRange<uint8_t>(0, 15)) {
            case 14: port = nextPort + 1; break;  // a gap
            case 15: port = in.ConsumeIntegral<uint32_t>(); break;
            default: break;
        }
        nextPort = port + 1;
        // A freely drawn id may repeat an earlier port, and 0xFFFFFFFF wraps nextPort to 0. The
        // frames then join the existing list, which can grow past maxFramesPerPort.
        std::vector<vualgo2::ImageParams>& frames = out->map[port];
        const uint32_t count =
            (in.ConsumeIntegralInRange<uint32_t>(0, shape.maxFramesPerPort) + shape.usualFrames) %
            (shape.maxFramesPerPort + 1);
        const Geometry first = fuzzGeometry(in, shape.limits);
        for (uint32_t f = 0; f < count; ++f) {
            const Geometry g = f == 0 ? first : fuzzSibling(in, first, shape.limits);
            auto image = std::make_unique<FuzzImage>(g);
            if (shape.fillPixels) image->fill(in);
            image->params.metadata = fuzzMetadata(in, shape.metadataTags);
            image->params.physicalMetadata =
                shape.physicalTags.empty() && in.ConsumeBool() ? nullptr : fuzzMetadata(in, shape.physicalTags);
            image->params.roleId = in.ConsumeIntegralInRange<uint32_t>(0, 3);
            image->params.hostFaceHolder = in.ConsumeIntegral<uint32_t>();
            // This copies the descriptor, so fields set on image->params after this line would not
            // reach the map.
            frames.push_back(image->params);
            out->images.push_back(std::move(image));
        }
    }
    return out;
}

}  // namespace pelta::fuzz
