// The rows the fidelity figure compares, each read when it is needed instead of whole pictures
// held in fresh memory (a 12 MP primary decoded is 36 MB, the P010 input 36 MB): the figure works
// on rows in bands side by side, each row once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "ultrahdr/JpegCodec.h"

namespace pelta::host::uhdr {

// A P010 buffer file's rows, read with pread as asked for (from any thread). The file must be a
// regular file of exactly the geometry's size; a file that then changes under the reader is a
// HostError, as a failed read of it is. `file` and `field` name where result.json describes it.
class P010FileRows {
public:
    P010FileRows(const std::string& path, const ImageGeometry& geometry, const std::string& file,
                 const std::string& field);
    ~P010FileRows();
    P010FileRows(const P010FileRows&) = delete;
    P010FileRows& operator=(const P010FileRows&) = delete;

    // Luma row y and the chroma row that serves it, stride bytes each, into the two buffers.
    void read(uint32_t y, uint8_t* luma, uint8_t* chroma) const;

private:
    void readAt(uint64_t offset, uint8_t* out) const;

    std::string mPath, mFile, mField;
    ImageGeometry mGeometry;
    int mFd = -1;
};

// A JPEG's rows decoded in order as they are asked for, kept in a ring of a few bands' rows. Each
// row is to be used once (withRow); its place is taken by a later row once it and every row
// before it have been used. A thread that needs a row not yet decoded decodes the next rows
// (one thread at a time) or waits for the one that does.
// A decoding error is thrown to the thread that met it and to every thread waiting for rows.
class DecodedRowRing {
public:
    DecodedRowRing(JpegRowDecoder& decoder, uint32_t ringRows);

    // Something else stopped the figure (a row of the other picture could not be read): rows that
    // will never be used would keep every thread that waits for room waiting, so each is given
    // `error` instead, as for a decoding error.
    void fail(std::exception_ptr error);

    template <typename Use>
    void withRow(uint32_t y, Use&& use) {
        const uint8_t* row = acquire(y);
        use(row);
        release(y);
    }

private:
    const uint8_t* acquire(uint32_t y);
    void release(uint32_t y);

    JpegRowDecoder& mDecoder;
    const uint32_t mRingRows;
    const size_t mRowBytes;
    std::vector<uint8_t> mRing;
    std::mutex mMutex;
    std::condition_variable mChanged;
    static constexpr uint32_t kRowsPerTurn = 16;
    bool mDecoderBusy = false;      // a thread is decoding (one at a time, without the lock)
    uint32_t mDecoded = 0;          // rows decoded so far
    uint32_t mUsedBelow = 0;        // every row below it has been used
    std::vector<char> mUsed;        // per ring place: its row has been used
    std::exception_ptr mFailure;    // what decoding threw, for every thread that needs a row
};

}  // namespace pelta::host::uhdr
