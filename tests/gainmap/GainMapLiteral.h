// The gain-map algorithm written out literally, one map pixel at a time, every sampler and colour
// function called through a pointer: the oracle the generator is held to, byte for byte, and the
// baseline of its benchmark.
#pragma once

#include "GainMapGeneratorSettings.h"
#include "ultrahdr/gainmapmath.h"
#include "ultrahdr/jpegr.h"

namespace gainmap_test {

// Same contract as vualgo2::gainmap::generateGainMap, single-threaded. Bytes outside the computed
// region are filled like the generator does (nearest computed value).
int literalGainMap(const vualgo2::gainmap::GeneratorSettings& settings, ultrahdr::jpegr_uncompressed_struct* sdr,
                   ultrahdr::jpegr_uncompressed_struct* hdr, ultrahdr::ultrahdr_transfer_function transfer,
                   ultrahdr::ultrahdr_metadata_struct* metadata, ultrahdr::jpegr_uncompressed_struct* map,
                   bool sdrIsBt601);

}  // namespace gainmap_test
