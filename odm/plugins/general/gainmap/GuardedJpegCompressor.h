// A libjpeg compressor whose fatal errors come back to the caller.
//
// libjpeg's standard error handler ends the process on any fatal error, a full disk during a
// debug dump included. Here a fatal error abandons the libjpeg step in progress and marks the
// compressor failed; the caller gives up its file and carries on.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vualgo2::gainmap {

class GuardedJpegCompressor {
public:
    GuardedJpegCompressor();
    ~GuardedJpegCompressor();
    GuardedJpegCompressor(const GuardedJpegCompressor&) = delete;
    GuardedJpegCompressor& operator=(const GuardedJpegCompressor&) = delete;

    jpeg_compress_struct& info() { return mInfo; }
    // No fatal error so far.
    bool ok() const { return !mErrors.failed; }
    // libjpeg's text of the fatal error; empty while ok().
    const char* error() const { return mErrors.message; }

    // Runs `step`, a sequence of libjpeg calls on info(). A fatal error inside leaves the step at
    // once: the step must hold nothing that needs destroying (the jump skips destructors), and
    // whatever it had not done yet stays undone. Returns ok(); once failed, steps no longer run.
    template <typename Step>
    bool run(Step&& step) {
        if (mErrors.failed) return false;
        if (setjmp(mErrors.escape) != 0) return false;
        step();
        return true;
    }

private:
    struct ErrorManager {
        jpeg_error_mgr manager;  // first: libjpeg hands this address to the handlers
        std::jmp_buf escape;
        bool failed;
        char message[JMSG_LENGTH_MAX];
    };
    static void exitToCaller(j_common_ptr cinfo);
    static void logMessage(j_common_ptr cinfo);

    ErrorManager mErrors{};
    jpeg_compress_struct mInfo{};
};

}  // namespace vualgo2::gainmap
