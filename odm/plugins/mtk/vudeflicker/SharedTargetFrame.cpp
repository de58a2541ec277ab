#include "SharedTargetFrame.h"

#include <algorithm>
#include <cstring>

namespace vualgo2::deflicker {

SharedTargetFrame::SharedTargetFrame(Mode mode, unsigned char* frame, unsigned char* copy, size_t bytes,
                                     int parties)
    : mMode(mode), mFrame(frame), mCopy(copy), mBytes(bytes), mPending(parties) {
    // Readers of an InScratch frame always read the frame itself.
    if (mMode == Mode::InScratch) publish(mFrame);
}

unsigned char* SharedTargetFrame::beginCorrection() {
    std::memcpy(mCopy, mFrame, mBytes);
    if (mMode == Mode::InPlace) {
        publish(mCopy);
        return mFrame;
    }
    mCorrectionStarted = true;
    return mCopy;
}

void SharedTargetFrame::leaveUnchanged() { publish(mFrame); }

void SharedTargetFrame::publish(unsigned char* what) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mReady) return;  // the first publication holds for the whole run
        mReady = true;
        mSource = what;
    }
    mPublished.notify_all();
}

unsigned char* SharedTargetFrame::reference() {
    std::unique_lock<std::mutex> lock(mMutex);
    mPublished.wait(lock, [this] { return mReady; });
    return mSource;
}

void SharedTargetFrame::arrive() {
    // acq_rel: the last party sees every other party's reads of the frame as finished and the
    // writer's scratch as complete before anyone overwrites the frame.
    if (mPending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAllArrived = true;
    }
    mArrived.notify_all();
}

void SharedTargetFrame::shareCopyBack() {
    if (mMode != Mode::InScratch) return;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mArrived.wait(lock, [this] { return mAllArrived; });
    }
    if (!mCorrectionStarted) return;
    // Pieces small enough to spread over the waiting parties, large enough to keep the copy fast.
    constexpr size_t kPieceBytes = size_t{1} << 20;
    for (;;) {
        const size_t offset = mNextPiece.fetch_add(1, std::memory_order_relaxed) * kPieceBytes;
        if (offset >= mBytes) return;
        std::memcpy(mFrame + offset, mCopy + offset, std::min(kPieceBytes, mBytes - offset));
    }
}

}  // namespace vualgo2::deflicker
