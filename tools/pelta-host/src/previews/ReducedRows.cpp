/*
 * Builds an image by asking the caller for its rows and averaging them in boxes, split into jobs
 * that each cover a band of output rows. Bands do not overlap and each job has its own row buffer
 * and sums, so the jobs write to the shared output without a lock.
 */
#include "previews/ReducedRows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ParallelJobs.h"

namespace pelta::host {

namespace {

// Input rows per job: enough to pay for handing a job out, few enough to share 3000 rows fairly.
constexpr uint32_t kRowsPerJob = 48;

}  // namespace

PreviewImage reducedFromRows(uint32_t width, uint32_t height, int channels, uint32_t factor,
                             const PreviewRowMaker& makeRow) {
    // A factor beyond the picture gives one pixel, as the largest factor that does; sums and sizes
    // are worked in 64 bits so that no factor wraps them.
    const uint32_t k = std::clamp(factor, 1u, std::max({1u, width, height}));
    PreviewImage out;
    // Rounded up so that a partial box still gets a pixel: width 10 with k = 4 gives 3.
    out.width = static_cast<uint32_t>((uint64_t{width} + k - 1) / k);
    out.height = static_cast<uint32_t>((uint64_t{height} + k - 1) / k);
    out.channels = channels;
    const size_t inRowBytes = size_t{width} * static_cast<size_t>(channels);
    const size_t outRowBytes = size_t{out.width} * static_cast<size_t>(channels);
    out.pixels.resize(outRowBytes * out.height);
    if (out.pixels.empty()) return out;

    // At k = 3 a job makes 16 output rows from 48 input rows; above k = 48 the division gives 0,
    // and the floor of 1 keeps the loop below advancing.
    const uint32_t outRowsPerJob = std::max(1u, kRowsPerJob / k);
    std::vector<std::function<void()>> jobs;
    for (uint32_t first = 0; first < out.height; first += outRowsPerJob) {
        const uint32_t last = std::min(out.height, first + outRowsPerJob);
        // The band's limits are copied because they change with each turn of the loop; the rest is
        // held by reference and must outlive the jobs.
        jobs.push_back([&, first, last] {
            if (k == 1) {
                for (uint32_t y = first; y < last; ++y) makeRow(y, out.pixels.data() + size_t{y} * outRowBytes);
                return;
            }
            const size_t ch = static_cast<size_t>(channels);
            std::vector<uint8_t> row(inRowBytes);
            std::vector<uint64_t> sums(outRowBytes);
            for (uint32_t oy = first; oy < last; ++oy) {
                std::fill(sums.begin(), sums.end(), uint64_t{0});
                // oy * k stays below height, so it cannot wrap; only the end of the box needs 64
                // bits before it is cut to the height.
                const uint32_t y0 = oy * k, y1 = static_cast<uint32_t>(std::min<uint64_t>(height, uint64_t{y0} + k));
                for (uint32_t y = y0; y < y1; ++y) {
                    makeRow(y, row.data());
                    const uint8_t* in = row.data();
                    // x and in run on from box to box, so one pass over the row feeds all its
                    // sums.
                    for (uint32_t ox = 0, x = 0; ox < out.width; ++ox) {
                        uint64_t* sum = &sums[ox * ch];
                        for (const uint32_t x1 = static_cast<uint32_t>(std::min<uint64_t>(width, uint64_t{x} + k)); x < x1;
                             ++x, in += ch)
                            for (size_t c = 0; c < ch; ++c) sum[c] += in[c];
                    }
                }
                uint8_t* dst = out.pixels.data() + size_t{oy} * outRowBytes;
                for (uint32_t ox = 0; ox < out.width; ++ox) {
                    const uint32_t x0 = ox * k, x1 = static_cast<uint32_t>(std::min<uint64_t>(width, uint64_t{x0} + k));
                    // The divisor is the box's real size: for width 10 and k = 4 the last box is 2
                    // columns wide, so a full-height one counts 8 pixels, not 16.
                    const uint64_t count = uint64_t{x1 - x0} * (y1 - y0);
                    // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10
                    // + 2) / 4 = 3.
                    for (size_t c = 0; c < ch; ++c)
                        dst[ox * ch + c] = static_cast<uint8_t>((sums[ox * ch + c] + count / 2) / count);
                }
            }
        });
    }
    // The jobs must be finished when this returns, since they write into out and refer to locals
    // of this function.
    runParallelJobs(jobs);
    return out;
}

}  // namespace pelta::host
