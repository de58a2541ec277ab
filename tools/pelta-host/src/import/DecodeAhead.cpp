/*
 * Helper threads decode a list of files side by side while the caller collects them by index.
 * mNext, under mMutex, marks what is claimed: a helper claims a file, decodes it unlocked, then
 * stores the picture or the exception and signals. take() waits for a claimed file and decodes an
 * unclaimed one itself.
 */
#include "import/DecodeAhead.h"

#include <algorithm>

#include "common/ParallelJobs.h"

namespace pelta::host::import {

DecodeAhead::DecodeAhead(const std::vector<std::string>& files)
    : mFiles(files), mPictures(files.size()), mErrors(files.size()), mFinished(files.size(), 0) {
    const size_t helpers = std::min(files.size(), usableProcessors());
    for (size_t i = 0; i < helpers; ++i) {
        try {
            mHelpers.emplace_back([this] { work(); });
        } catch (...) {
            break;  // fewer helpers; take() decodes what none takes
        }
    }
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    // Destroying a thread that is still joinable would end the process.
    for (std::thread& helper : mHelpers) helper.join();
}

void DecodeAhead::work() {
    for (;;) {
        size_t i;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStop || mNext >= mFiles.size()) return;
            i = mNext++;
        }
        std::optional<DecodedPicture> picture;
        std::exception_ptr error;
        try {
            picture = decodePicture(mFiles[i]);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is kept for
            // take() to rethrow.
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mPictures[i] = std::move(picture);
            mErrors[i] = error;
            mFinished[i] = 1;
        }
        mDecoded.notify_all();
    }
}

DecodedPicture DecodeAhead::take(size_t i) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (i >= mNext) {
        // No helper has started it (none could be started, or they are behind): this thread decodes
        // it, and the helpers go on after it.
        mNext = std::max(mNext, i + 1);
        // Unlocked first, so helpers can claim and store during the decode.
        lock.unlock();
        return decodePicture(mFiles[i]);
    }
    mDecoded.wait(lock, [&] { return mFinished[i] != 0; });
    if (mErrors[i]) std::rethrow_exception(mErrors[i]);
    DecodedPicture picture = std::move(*mPictures[i]);
    mPictures[i].reset();
    return picture;
}

}  // namespace pelta::host::import
