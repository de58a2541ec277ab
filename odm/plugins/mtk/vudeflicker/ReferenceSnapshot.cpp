/*
 * Passes one frame pointer from the job that writes a frame to the jobs that read it, under a
 * mutex and a condition variable. A capture needs useBuffer to have run first.
 */
#include "ReferenceSnapshot.h"

#include <cstring>

namespace vualgo2::deflicker {

void ReferenceSnapshot::useBuffer(unsigned char* buffer, size_t bytes) {
    mCopy = buffer;
    mBytes = bytes;
}

void ReferenceSnapshot::capture(const unsigned char* frame) {
    std::memcpy(mCopy, frame, mBytes);
    publish(mCopy);
}

void ReferenceSnapshot::publishUnchanged(unsigned char* frame) { publish(frame); }

void ReferenceSnapshot::publish(unsigned char* what) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mReady) return;  // first publication wins
        mReady = true;
        mSource = what;
    }
    // Notified after the lock is released, so woken readers need not queue for it.
    mPublished.notify_all();
}

unsigned char* ReferenceSnapshot::await() {
    std::unique_lock<std::mutex> lock(mMutex);
    mPublished.wait(lock, [this] { return mReady; });
    return mSource;
}

}  // namespace vualgo2::deflicker
