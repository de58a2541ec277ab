#include "GuardedJpegCompressor.h"

#include "PluginLog.h"

#define VU_LOG_TAG "VuAlgoEngine"

namespace vualgo2::gainmap {

GuardedJpegCompressor::GuardedJpegCompressor() {
    mInfo.err = jpeg_std_error(&mErrors.manager);
    mErrors.manager.error_exit = exitToCaller;
    mErrors.manager.output_message = logMessage;
    run([this] { jpeg_create_compress(&mInfo); });
}

GuardedJpegCompressor::~GuardedJpegCompressor() {
    // Safe in every state, also after a fatal error or a failed creation (no memory manager yet).
    jpeg_destroy_compress(&mInfo);
}

void GuardedJpegCompressor::exitToCaller(j_common_ptr cinfo) {
    ErrorManager* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    errors->failed = true;
    std::longjmp(errors->escape, 1);
}

// Warnings and trace messages go to the plugin's log instead of stderr.
void GuardedJpegCompressor::logMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    VU_LOGW("libjpeg: %s", text);
}

}  // namespace vualgo2::gainmap
