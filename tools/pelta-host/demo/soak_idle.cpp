// Soak requests for the idle plugin: every pixel format, one to three buffers per port, both
// request forms, with and without the enablement tags and the enablement query.
#include <string>

#include "SoakImages.h"
#include "SoakInputs.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "demo/DemoImages.h"
#include "soak/SoakRandom.h"

namespace pelta::host {

namespace {

// Produces sessions for the idle plugin in which nearly everything but the size varies from
// request to request. The session factory fixes the dimensions, camera, mode and role; its request
// lambda then draws tags, form, formats and buffer counts. Images are painted by format, and a
// format without a scene painter, here Y8, gets a byte ramp over the whole buffer, padding
// included, that wraps at 256 (byte 9 holds 279 - 256 = 23).
CaptureImage idleImage(SoakRng& rng, uint32_t format, uint32_t width, uint32_t height, const std::string& field) {
    CaptureImage image = soakImage(rng, format, width, height);
    image.field = field;
    switch (format) {
        case vualgo2::kFormatYuv420:
        case vualgo2::kFormatNv21: paintSceneYuv420(image); break;
        case vualgo2::kFormatP010: paintSceneP010(image); break;
        case vualgo2::kFormatRaw16: paintSceneRaw16(image, randomInt(rng, 0, 3), 64, 1023, 1.0); break;
        default:
            for (size_t i = 0; i < image.memory.size(); ++i) image.memory[i] = static_cast<uint8_t>(i * 31);
    }
    return image;
}

uint32_t anyFormat(SoakRng& rng) {
    return pickOne<uint32_t>(rng, {vualgo2::kFormatYuv420, vualgo2::kFormatNv21, vualgo2::kFormatP010,
                                   vualgo2::kFormatY8, vualgo2::kFormatRaw16});
}

// Each tag is left out in about three draws of ten and is otherwise 0 or 1, so absent, off and on
// all occur, independently for the two tags.
void tagRandomly(SoakRng& rng, VuMetadata& m) {
    if (chance(rng, 0.7)) setDemoI32(m, "com.korvan.pelta2.preAnchorProc", {randomInt(rng, 0, 1)});
    if (chance(rng, 0.7)) setDemoU8(m, "korvan.mfnr.enabled", {static_cast<uint8_t>(randomInt(rng, 0, 1))});
}

}  // namespace

SoakPlugin idleSoak() {
    SoakPlugin plugin;
    plugin.name = "idle";
    plugin.library = "com.korvan.plugin.idle";
    plugin.newSession = [](SoakRng& rng) {
        SoakSession session;
        const uint32_t width = randomEven(rng, 16, 640), height = randomEven(rng, 16, 480);
        session.createInfo.frameworkCameraId = static_cast<uint32_t>(randomInt(rng, 0, 3));
        session.createInfo.operationMode = pickOne<uint32_t>(rng, {0, 0x8001, 0x9004});
        session.createInfo.initSize = {width, height};
        session.createInfo.roleId = static_cast<uint32_t>(randomInt(rng, 0, 3));
        session.createInfo.instanceName = "soak-idle";
        session.nextRequest = [width, height](SoakRng& rng, vualgo2::PluginWraper&) {
            Capture capture;
            capture.library = "com.korvan.plugin.idle";
            capture.askEnabled = chance(rng, 0.7);
            // The metadata for the enablement query exists only when the query is made; otherwise
            // the pointer keeps its initial state.
            if (capture.askEnabled) {
                capture.enableMetadata = std::make_shared<VuMetadata>();
                tagRandomly(rng, *capture.enableMetadata);
            }
            capture.form = chance(rng, 0.7) ? RequestForm::Buffers : RequestForm::Frames;
            capture.frameNumber = static_cast<uint32_t>(randomInt(rng, 0, 100000));
            // Widened before multiplying: frame 100000 gives 3.3e12 ns, far beyond 32 bits.
            capture.timestamp = static_cast<uint64_t>(capture.frameNumber) * 33000000u;
            const int inputs = randomInt(rng, 1, 3);
            for (int i = 0; i < inputs; ++i) {
                // The format is drawn per buffer, so one request can mix formats on port 0, while
                // the size stays that of the session.
                CaptureImage image = idleImage(rng, anyFormat(rng), width, height, "soak input");
                image.roleId = static_cast<uint32_t>(randomInt(rng, 0, 3));
                tagRandomly(rng, *image.metadata);
                capture.inputs[0].push_back(std::move(image));
            }
            // Only the Buffers form carries outputs; a Frames request has inputs alone.
            if (capture.form == RequestForm::Buffers) {
                // The session size is the upper limit, so an output is never larger than the
                // inputs but may shrink to 2 x 2. The optional second port reuses the same
                // dimensions.
                const uint32_t outWidth = randomEven(rng, 2, width), outHeight = randomEven(rng, 2, height);
                capture.outputs[0].push_back(soakImage(rng, anyFormat(rng), outWidth, outHeight));
                if (chance(rng, 0.3)) capture.outputs[1].push_back(soakImage(rng, vualgo2::kFormatY8, outWidth, outHeight));
            }
            capture.flush = chance(rng, 0.2);
            return capture;
        };
        // No check is assigned, so this session adds no test of its own on what the plugin leaves
        // behind.
        return session;
    };
    return plugin;
}

}  // namespace pelta::host
