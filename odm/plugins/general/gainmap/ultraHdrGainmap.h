// The gain-map generator of the ratio path: compares the luminance of every box of an 8-bit
// YUV 4:2:0 SDR image with that of the same box of a P010 HDR image, both in linear light, and
// stores the gain of each box as one byte, on up to four threads.
#pragma once

#include "GainMapGeneratorSettings.h"
#include "GainMapMath.h"
#include "JobQueue.h"
#include "ultrahdr/jpegr.h"
#include "ultrahdr/ultrahdr.h"

namespace vualgo2 {
namespace gainmap {

enum GainMapStatus : int {
    kGainMapOk = 0,
    kGainMapBadPointer = -10002,      // an image, the metadata or the map descriptor is null
    kGainMapUnknownGamut = -10003,    // an image's colour gamut is unspecified or unknown
    kGainMapBadTransfer = -10005,     // the transfer function is not one of 0 to 3
    kGainMapSizeMismatch = -10006,    // SDR and HDR sizes differ
};

// Processors online, as the system reports them.
int GetCPUCoreCount();

// Fills *map with a new W x H byte map (freed by the caller with delete[]) and *metadata with the
// gain-map metadata. On failure nothing is allocated and *metadata is untouched.
int generateGainMap(ultrahdr::jpegr_uncompressed_struct* sdr, ultrahdr::jpegr_uncompressed_struct* hdr,
                    ultrahdr::ultrahdr_transfer_function transfer, ultrahdr::ultrahdr_metadata_struct* metadata,
                    ultrahdr::jpegr_uncompressed_struct* map, bool sdrIsBt601);

// The same with explicit settings and processor count (the form above uses the settings read at
// load and GetCPUCoreCount()).
int generateGainMap(const GeneratorSettings& settings, int cpuCount, ultrahdr::jpegr_uncompressed_struct* sdr,
                    ultrahdr::jpegr_uncompressed_struct* hdr, ultrahdr::ultrahdr_transfer_function transfer,
                    ultrahdr::ultrahdr_metadata_struct* metadata, ultrahdr::jpegr_uncompressed_struct* map,
                    bool sdrIsBt601);

// The same with the per-row work of the scalar kernel, the form before vector lanes: the same
// map, more slowly. Kept for the benchmark's comparison and as a second opinion in tests.
int generateGainMapScalar(const GeneratorSettings& settings, int cpuCount, ultrahdr::jpegr_uncompressed_struct* sdr,
                          ultrahdr::jpegr_uncompressed_struct* hdr, ultrahdr::ultrahdr_transfer_function transfer,
                          ultrahdr::ultrahdr_metadata_struct* metadata, ultrahdr::jpegr_uncompressed_struct* map,
                          bool sdrIsBt601);

// HDR white level in nits of a transfer function (203, 1000, 10000, 300), 0 for an invalid one.
float hdrWhiteLevel(ultrahdr::ultrahdr_transfer_function transfer);

}  // namespace gainmap
}  // namespace vualgo2
