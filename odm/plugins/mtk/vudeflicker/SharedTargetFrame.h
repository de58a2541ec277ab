// A frame that one deflicker job corrects while neighbouring jobs read it as their reference.
//
// The library writes its target while it runs and reads its reference while it runs, so the
// writer and the readers must not touch the same bytes, and every reader must see the frame as it
// was before the run. One copy of the frame, made by the writer in its own thread, separates them,
// in one of two ways:
//
// - InScratch: the writer copies the frame into scratch memory and hands the library the scratch;
//   the readers read the frame itself and never wait. Once the writer's call and every reader's
//   call are done, the corrected scratch is copied back into the frame; the parties that finished
//   earlier wait for the last one and then share the copy with it, piece by piece, so the part
//   that runs after the last library call of the run is short. Used when a reader would otherwise
//   start its call at once (its own target needs no copy): that reader is not held up.
// - InPlace: the writer copies the frame into a snapshot, publishes it and then corrects the frame
//   itself; the readers wait for the publication and read the snapshot. Used when every reader
//   copies its own target first anyway: the copies run side by side, so the wait is short, and no
//   copy back is left for the end of the run.
//
// A job publishes its own snapshot before it waits for anyone else's, so jobs that read each
// other's frames cannot block each other. A frame that is only read, or only written, needs none
// of this.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vualgo2::deflicker {

class SharedTargetFrame {
public:
    enum class Mode { InScratch, InPlace };

    // Request thread, before any job starts. `copy` (borrowed, `bytes` long, must outlive the run)
    // receives the writer's copy; nullptr means there is none: the writer must not run, and the
    // readers read the frame as it is. `parties` counts the writer and every reader; each calls
    // arrive() once.
    SharedTargetFrame(Mode mode, unsigned char* frame, unsigned char* copy, size_t bytes, int parties);

    bool hasCopy() const { return mCopy != nullptr; }

    // Writer job, before its library call: copies the frame and returns what to correct.
    unsigned char* beginCorrection();
    // The writer will not correct the frame (it is not run): readers may read the frame itself.
    void leaveUnchanged();

    // Reader job, before its library call: what to read as reference (may wait for the writer's
    // copy in InPlace mode).
    unsigned char* reference();

    // Writer or reader, once it no longer touches the frame or the copy (its call is done, or it
    // never ran). Never waits.
    void arrive();
    // Job thread, after arrive() on every shared frame it takes part in: in InScratch mode, waits
    // until every party has arrived and then copies pieces of a started correction back into the
    // frame until none is left. Returns at once in InPlace mode.
    void shareCopyBack();

private:
    void publish(unsigned char* what);

    const Mode mMode;
    unsigned char* const mFrame;
    unsigned char* const mCopy;
    const size_t mBytes;
    std::atomic<int> mPending;
    // Written by the writer before it arrives; read after every party has arrived (the counter and
    // the mutex order it).
    bool mCorrectionStarted = false;
    std::atomic<size_t> mNextPiece{0};

    std::mutex mMutex;
    std::condition_variable mPublished;
    bool mReady = false;
    unsigned char* mSource = nullptr;
    std::condition_variable mArrived;
    bool mAllArrived = false;
};

}  // namespace vualgo2::deflicker
