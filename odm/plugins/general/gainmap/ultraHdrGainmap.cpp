/*
 * Turns an SDR and HDR image pair into a gain map and its metadata. The public entry points only
 * choose the settings and whether the kernel works in vector lanes; all of them end in one
 * internal routine. It refuses bad input before changing any output, allocates the map, writes the
 * metadata and gathers the per-call inputs in a context for a const kernel. Worker threads and the
 * calling thread then drain one shared queue of row ranges. The queue, kernel and encoder are
 * locals of that call, so the workers are joined before it returns.
 */
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "ultraHdrGainmap.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "ExceptionText.h"
#include "GainEncoder.h"
#include "GainMapKernel.h"
#include "GainMapPlan.h"
#include "PluginLog.h"

#define VU_LOG_TAG "VuAlgoEngine"

namespace vualgo2 {
namespace gainmap {

namespace {

constexpr float kSdrWhiteNits = 203.0f;

// The gamuts accepted here must match the cases of yuvToRgbOf and luminanceOf: one accepted here
// but absent there would put a null function pointer into the kernel's context.
bool knownGamut(ultrahdr::ultrahdr_color_gamut gamut) {
    return gamut == ultrahdr::ULTRAHDR_COLORGAMUT_BT709 || gamut == ultrahdr::ULTRAHDR_COLORGAMUT_P3 ||
           gamut == ultrahdr::ULTRAHDR_COLORGAMUT_BT2100;
}

ultrahdr::ColorTransformFn yuvToRgbOf(ultrahdr::ultrahdr_color_gamut gamut) {
    switch (gamut) {
        case ultrahdr::ULTRAHDR_COLORGAMUT_BT709: return ultrahdr::srgbYuvToRgb;
        case ultrahdr::ULTRAHDR_COLORGAMUT_P3: return ultrahdr::p3YuvToRgb;
        case ultrahdr::ULTRAHDR_COLORGAMUT_BT2100: return ultrahdr::bt2100YuvToRgb;
        default: return nullptr;
    }
}

ultrahdr::ColorCalculationFn luminanceOf(ultrahdr::ultrahdr_color_gamut gamut) {
    switch (gamut) {
        case ultrahdr::ULTRAHDR_COLORGAMUT_BT709: return ultrahdr::srgbLuminance;
        case ultrahdr::ULTRAHDR_COLORGAMUT_P3: return ultrahdr::p3Luminance;
        case ultrahdr::ULTRAHDR_COLORGAMUT_BT2100: return ultrahdr::bt2100Luminance;
        default: return nullptr;
    }
}

// Declared early because the public functions below call it; the later unnamed namespace is the
// same one, so the definition there matches this declaration.
int generate(bool lanes, const GeneratorSettings& settings, int cpuCount, ultrahdr::jpegr_uncompressed_struct* sdr,
             ultrahdr::jpegr_uncompressed_struct* hdr, ultrahdr::ultrahdr_transfer_function transfer,
             ultrahdr::ultrahdr_metadata_struct* metadata, ultrahdr::jpegr_uncompressed_struct* map,
             bool sdrIsBt601);

// Run by each worker and by the calling thread. The loop ends only when the queue is both empty
// and marked as ended, so a worker that starts before any job exists waits instead of quitting.
void runJobs(JobQueue& queue, const GainMapKernel& kernel) {
    size_t rowStart = 0, rowEnd = 0;
    while (queue.dequeueJob(rowStart, rowEnd)) kernel.computeRows(rowStart, rowEnd);
}

}  // namespace

int GetCPUCoreCount() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

float hdrWhiteLevel(ultrahdr::ultrahdr_transfer_function transfer) {
    switch (transfer) {
        case ultrahdr::ULTRAHDR_TF_LINEAR: return 203.0f;
        case ultrahdr::ULTRAHDR_TF_HLG: return 1000.0f;
        case ultrahdr::ULTRAHDR_TF_PQ: return 10000.0f;
        case ultrahdr::ULTRAHDR_TF_SRGB: return 300.0f;
        default: return 0.0f;
    }
}

int generateGainMap(ultrahdr::jpegr_uncompressed_struct* sdr, ultrahdr::jpegr_uncompressed_struct* hdr,
                    ultrahdr::ultrahdr_transfer_function transfer, ultrahdr::ultrahdr_metadata_struct* metadata,
                    ultrahdr::jpegr_uncompressed_struct* map, bool sdrIsBt601) {
    return generateGainMap(generatorSettings(), GetCPUCoreCount(), sdr, hdr, transfer, metadata, map, sdrIsBt601);
}

int generateGainMap(const GeneratorSettings& settings, int cpuCount, ultrahdr::jpegr_uncompressed_struct* sdr,
                    ultrahdr::jpegr_uncompressed_struct* hdr, ultrahdr::ultrahdr_transfer_function transfer,
                    ultrahdr::ultrahdr_metadata_struct* metadata, ultrahdr::jpegr_uncompressed_struct* map,
                    bool sdrIsBt601) {
    return generate(true, settings, cpuCount, sdr, hdr, transfer, metadata, map, sdrIsBt601);
}

int generateGainMapScalar(const GeneratorSettings& settings, int cpuCount, ultrahdr::jpegr_uncompressed_struct* sdr,
                          ultrahdr::jpegr_uncompressed_struct* hdr, ultrahdr::ultrahdr_transfer_function transfer,
                          ultrahdr::ultrahdr_metadata_struct* metadata, ultrahdr::jpegr_uncompressed_struct* map,
                          bool sdrIsBt601) {
    return generate(false, settings, cpuCount, sdr, hdr, transfer, metadata, map, sdrIsBt601);
}

namespace {

int generate(bool lanes, const GeneratorSettings& settings, int cpuCount, ultrahdr::jpegr_uncompressed_struct* sdr,
             ultrahdr::jpegr_uncompressed_struct* hdr, ultrahdr::ultrahdr_transfer_function transfer,
             ultrahdr::ultrahdr_metadata_struct* metadata, ultrahdr::jpegr_uncompressed_struct* map,
             bool sdrIsBt601) {
    if (sdr == nullptr || hdr == nullptr || metadata == nullptr || map == nullptr) return kGainMapBadPointer;
    // One geometry, computed from the SDR size, serves both images.
    if (sdr->width != hdr->width || sdr->height != hdr->height) return kGainMapSizeMismatch;
    // An unknown gamut has no colour functions; it is refused like an unspecified one.
    if (!knownGamut(sdr->colorGamut) || !knownGamut(hdr->colorGamut)) return kGainMapUnknownGamut;
    // Checked before the map is allocated, so a refused call leaves the map descriptor as it was.
    const float whiteLevel = hdrWhiteLevel(transfer);
    // An exact float comparison works because hdrWhiteLevel returns literals, and 0.0f only from
    // its default case.
    if (whiteLevel == 0.0f) return kGainMapBadTransfer;

    // A negative scale from the settings is treated as 0: an empty map, nothing computed.
    const size_t scale = settings.scaleFactor > 0 ? static_cast<size_t>(settings.scaleFactor) : 0;
    const MapGeometry geometry = mapGeometry(sdr->width, sdr->height, scale);
    // The caller owns this buffer through map->data. Plain new throws instead of returning null,
    // and at this point neither *map nor *metadata has been written. Even an empty map gets a
    // non-null pointer that needs delete[].
    uint8_t* mapData = new uint8_t[geometry.width * geometry.height];
    map->colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_UNSPECIFIED;
    map->width = geometry.width;
    map->height = geometry.height;
    map->data = mapData;

    // A non-zero maxHdrNits replaces the transfer's own level. With 0 and HLG the level is 1000,
    // so the boost is 1000 / 203, about 4.93, and its log2 about 2.30.
    const float hdrWhiteNits = settings.maxHdrNits != 0 ? static_cast<float>(settings.maxHdrNits) : whiteLevel;
    metadata->version = "1.0";
    metadata->maxContentBoost = hdrWhiteNits / kSdrWhiteNits;
    metadata->minContentBoost = 1.0f;
    metadata->gamma = 1.0f;
    metadata->offsetSdr = 0.0f;
    metadata->offsetHdr = 0.0f;
    metadata->hdrCapacityMin = 1.0f;
    metadata->hdrCapacityMax = hdrWhiteNits / kSdrWhiteNits;
    const float log2MaxBoost = std::log2f(hdrWhiteNits / kSdrWhiteNits);
    // The log2 of minContentBoost, which is 1.0; the two must change together.
    const float log2MinBoost = 0.0f;

    const GainEncoder encoder(metadata, log2MinBoost, log2MaxBoost);
    KernelContext context;
    context.sdr = sdr;
    context.hdr = hdr;
    context.transfer = transfer;
    context.fullRange = settings.fullrange != 0;
    // The flag replaces only the SDR YUV matrix, with the library's P3 one, which has the BT.601
    // coefficients. Gamut conversion and luminance still follow sdr->colorGamut.
    context.sdrYuvToRgb = sdrIsBt601 ? ultrahdr::p3YuvToRgb : yuvToRgbOf(sdr->colorGamut);
    context.hdrYuvToRgb = yuvToRgbOf(hdr->colorGamut);
    // Brings HDR colours into the SDR gamut, which is why the SDR gamut's luminance function is
    // the only one set.
    context.gamutConversion = ultrahdr::getHdrConversionFn(sdr->colorGamut, hdr->colorGamut);
    context.luminance = luminanceOf(sdr->colorGamut);
    context.hdrWhiteNits = hdrWhiteNits;
    context.lowLightA = static_cast<float>(settings.lowLightProtectA);
    context.lowLightB = static_cast<float>(settings.lowLightProtectB);
    // The settings are any two integers: their difference may not fit an int.
    context.lowLightSpan = static_cast<float>(static_cast<int64_t>(settings.lowLightProtectB) -
                                              static_cast<int64_t>(settings.lowLightProtectA));
    // Stored as a pointer, so the encoder has to outlive the kernel's work.
    context.encoder = &encoder;
    context.scale = scale;
    // A source narrower than one box computes no column at all.
    context.computedCols = sdr->width >= scale ? geometry.computedCols : 0;
    context.computedRows = geometry.computedRows;
    context.mapWidth = geometry.width;
    context.map = mapData;
    context.lanes = lanes;
    const GainMapKernel kernel(context);

    const JobPlan plan = planJobs(cpuCount, sdr->height, scale);
    JobQueue queue;
    std::vector<std::thread> workers;
    // plan.workers counts the calling thread, so it must be at least 1 or the subtraction wraps. A
    // plan of 4 starts three threads, i = 1 to 3.
    workers.reserve(plan.workers - 1);
    for (size_t i = 1; i < plan.workers; ++i) {
        try {
            // std::thread copies its arguments, and a JobQueue holds a mutex and cannot be copied;
            // the reference wrappers make all threads share one queue and one kernel.
            workers.emplace_back(runJobs, std::ref(queue), std::cref(kernel));
        } catch (...) {
            // Not only a refused start (system_error): no memory for the thread's state throws
            // bad_alloc. Either way fewer workers give the same map; the caller's thread still
            // takes every job left, and the workers already started are joined below.
            VU_LOGW("gain map worker %zu not started: %s", i, currentExceptionText());
            break;
        }
    }
    for (const auto& job : plan.jobs) queue.enqueueJob(job.first, job.second);
    // Must come before the calling thread enters runJobs, which would otherwise wait forever once
    // the jobs ran out.
    queue.markQueueForEnd();
    runJobs(queue, kernel);
    for (std::thread& t : workers) t.join();

    // Runs after the joins, when no worker writes to the map any more and the computed rows are
    // final.
    padTrailingRows(mapData, geometry.computedRows, geometry.height, geometry.width);
    return kGainMapOk;
}

}  // namespace

}  // namespace gainmap
}  // namespace vualgo2
