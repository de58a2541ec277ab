/*
 * Supplies neutral answers for the plugin calls: most hooks do nothing and report 0 or, for the
 * two private-message calls, -1. The pre-processing decision combines two capability answers with
 * isEnabled, and image records are converted through one shared free function. The provider
 * reports the interface version and type.
 */
#include "PluginWraper.h"

#include <utility>

namespace vualgo2 {

int PluginWraper::preProcess(PreProcessInfo) { return 0; }

bool PluginWraper::needPreProcess(VuaParams params) {
    // With the answer supportPreProcess gives below, the query ends here and isEnabled is not
    // reached.
    if (!supportPreProcess()) return false;
    if (isPreProcessed()) return false;
    // The query takes the references over; the caller's record is left empty.
    VuaParams moved(std::move(params));
    return isEnabled(std::move(moved));
}

void PluginWraper::customizeOutBufferFormats(std::map<int, VuaFrameInfo>&, const std::map<int, VuaFrameInfo>&,
                                             const std::map<int, VuaFrameInfo>&, const customizeOutExtend&) {}

int PluginWraper::postProcess() { return 0; }

void PluginWraper::reset() {}

int PluginWraper::onPrepareRequest(ProcessPluginPrivMessage*) { return -1; }

int PluginWraper::onProcessDestroy(ProcessPluginPrivMessage*) { return -1; }

PluginWraper::~PluginWraper() = default;

void PluginWraper::convertImageParams(const ImageParams& in, VuImageBuffer& out) { copyImageParams(in, out); }

bool PluginWraper::isPreProcessed() { return false; }

bool PluginWraper::supportPreProcess() { return false; }

// Only addresses and descriptors are copied, so both records refer to the same memory. hostFlags,
// hostHandle and plane entries beyond the count keep their old values in out. A count of 5 copies
// three planes but is passed on as 5.
void copyImageParams(const ImageParams& in, VuImageBuffer& out) {
    out.format = in.format;
    out.width = in.width;
    out.height = in.height;
    out.stride = in.stride;
    out.scanline = in.scanline;
    out.numberOfPlanes = in.numberOfPlanes;
    // A record never describes more than three planes, whatever the count says.
    for (uint32_t i = 0; i < in.numberOfPlanes && i < 3; ++i) {
        out.plane[i] = in.plane[i];
        out.fd[i] = in.fd[i];
    }
    out.bufferSize = in.bufferSize;
}

}  // namespace vualgo2

unsigned int PluginWraperProvider::getVersion() const { return PLUMA_INTERFACE_VERSION; }

std::string PluginWraperProvider::plumaGetType() const { return PLUMA_PROVIDER_TYPE; }
