/*
 * Supplies picture rows to several threads at once, from a P010 file and from a JPEG decoder. The
 * file reader checks the size once and then reads by offset, without a lock. The ring lets one
 * thread at a time decode ahead while others use rows already decoded; acquire hands out a row,
 * release frees its place, and one mutex guards the counters both work on.
 */
#include "ultrahdr/FigureRows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "pluginutils_testing.h"

namespace pelta::host::uhdr {

P010FileRows::P010FileRows(const std::string& path, const ImageGeometry& geometry, const std::string& file,
                           const std::string& field)
    : mPath(path), mFile(file), mField(field), mGeometry(geometry) {
    mFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (mFd < 0 || ::fstat(mFd, &st) != 0) {
        // Taken before close, which may change errno. The destructor does not run when a
        // constructor throws, so each failure path closes the descriptor itself.
        const bool missing = errno == ENOENT;
        if (mFd >= 0) ::close(mFd);
        throw HostError(file, field, path + (missing ? " does not exist" : " could not be read"));
    }
    const size_t expected = imageBytes(geometry);
    std::string problem;
    if (!S_ISREG(st.st_mode))
        problem = path + " is not a regular file";
    else if (static_cast<uint64_t>(st.st_size) != expected)
        problem = path + " is " + std::to_string(st.st_size) + " bytes, expected " + std::to_string(expected) + " (" +
                  std::to_string(pelta::pluginutils::planeCount(geometry.format)) + " plane(s) of stride " +
                  std::to_string(geometry.stride) + ")";
    if (!problem.empty()) {
        ::close(mFd);
        throw HostError(file, field, problem);
    }
}

P010FileRows::~P010FileRows() { ::close(mFd); }

void P010FileRows::readAt(uint64_t offset, uint8_t* out) const {
    size_t done = 0;
    while (done < mGeometry.stride) {
        // pread takes its own offset and leaves the file position alone, so threads can share the
        // descriptor. It may return fewer bytes than asked, hence the loop.
        const ssize_t n = ::pread(mFd, out + done, mGeometry.stride - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file, which can only come if it shrank after the constructor's
        // check.
        if (n <= 0) throw HostError(mFile, mField, mPath + " could not be read");
        done += static_cast<size_t>(n);
    }
}

void P010FileRows::read(uint32_t y, uint8_t* luma, uint8_t* chroma) const {
    const uint64_t stride = mGeometry.stride;
    readAt(stride * y, luma);
    // Chroma follows all scanline luma rows, padding included, and serves two rows each: luma rows
    // 6 and 7 both read chroma row 3.
    readAt(stride * mGeometry.scanline + stride * (y / 2), chroma);
}

DecodedRowRing::DecodedRowRing(JpegRowDecoder& decoder, uint32_t ringRows)
    : mDecoder(decoder),
      mRingRows(std::max(1u, std::min(ringRows, decoder.height()))),
      mRowBytes(size_t{decoder.width()} * static_cast<size_t>(decoder.components())),
      mRing(mRowBytes * mRingRows),
      mUsed(mRingRows, 0) {}

// Needs y below the picture's height, as no turn decodes further. The pointer stays valid without
// the lock until release(y), because a place is refilled only after mUsedBelow has passed its row.
const uint8_t* DecodedRowRing::acquire(uint32_t y) {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        if (mFailure) std::rethrow_exception(mFailure);
        if (y < mDecoded) return mRing.data() + size_t{y % mRingRows} * mRowBytes;
        // The next rows go where the rows a ring's length before them were, once those are used.
        // No thread waits while it holds a row: a row in use is on its way to being released.
        const uint32_t room = mUsedBelow + mRingRows - mDecoded;
        // With 256 places, 340 rows decoded and all below 100 used, room is 100 + 256 - 340 = 16.
        if (!mDecoderBusy && room > 0) {
            mDecoderBusy = true;
            const uint32_t first = mDecoded;
            const uint32_t count = std::min({room, kRowsPerTurn, mDecoder.height() - first});
            std::vector<uint8_t*> rows(count);
            for (uint32_t i = 0; i < count; ++i) rows[i] = mRing.data() + size_t{(first + i) % mRingRows} * mRowBytes;
            // Others can take and release rows meanwhile; mDecoderBusy keeps them from decoding,
            // so mDecoded still equals first afterwards.
            lock.unlock();
            try {
                mDecoder.read(rows.data(), count);
            } catch (...) {
                lock.lock();
                mFailure = std::current_exception();  // every thread that needs a row gets the same
                mDecoderBusy = false;
                mChanged.notify_all();
                throw;
            }
            lock.lock();
            // Raised only once the rows are complete, since acquire hands out any row below it.
            mDecoded = first + count;
            mDecoderBusy = false;
            mChanged.notify_all();
            continue;
        }
        mChanged.wait(lock);
    }
}

void DecodedRowRing::fail(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mFailure) mFailure = error;
    mChanged.notify_all();
}

void DecodedRowRing::release(uint32_t y) {
    std::lock_guard<std::mutex> lock(mMutex);
    mUsed[y % mRingRows] = 1;
    const uint32_t before = mUsedBelow;
    // Rows may be released out of order: if 33 comes before 32, mUsedBelow waits at 32, then moves
    // to 34. Clearing the flag readies the place for its next row.
    while (mUsedBelow < mDecoded && mUsed[mUsedBelow % mRingRows]) {
        mUsed[mUsedBelow % mRingRows] = 0;
        ++mUsedBelow;
    }
    if (mUsedBelow != before) mChanged.notify_all();
}

}  // namespace pelta::host::uhdr
