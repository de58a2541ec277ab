// A frame that one deflicker job corrects in place while a neighbouring job reads it as reference.
//
// The library writes its target while it runs and reads its reference while it runs, so the two
// jobs must not see the same bytes. Every job reads its reference as it was before any job
// started: the job that corrects such a frame first copies it into the snapshot, publishes the
// copy, and only then lets the library write the frame. Readers wait for the publication and read
// the copy. The jobs still run side by side; only the copy of a shared frame comes first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vualgo2::deflicker {

class ReferenceSnapshot {
public:
    // Request thread, before any job starts: the memory the copy goes to, `bytes` long. It is
    // borrowed and must outlive the run.
    void useBuffer(unsigned char* buffer, size_t bytes);

    // Writer job, before the frame is written: copy the frame and hand the copy to the readers.
    void capture(const unsigned char* frame);
    // The frame will not be written during the run (its job stops or never starts): readers may
    // read the frame itself.
    void publishUnchanged(unsigned char* frame);

    // Reader job: what to read as reference, once the writer has published.
    unsigned char* await();

private:
    void publish(unsigned char* what);

    unsigned char* mCopy = nullptr;
    size_t mBytes = 0;
    std::mutex mMutex;
    std::condition_variable mPublished;
    bool mReady = false;
    unsigned char* mSource = nullptr;
};

}  // namespace vualgo2::deflicker
