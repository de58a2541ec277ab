// Puts an Ultra HDR file together from two finished JPEG images: the SDR primary and the grey
// gain map, each as libjpeg wrote it. The metadata segments go in around libjpeg's own:
//
//   primary:   SOI, [JFIF], [EXIF], XMP (container directory), [ICC], ISO version, tables, MPF, scan, EOI
//   secondary: SOI, XMP (hdrgm values), ISO metadata, the map's own segments, scan, EOI
#pragma once

#include <cstdint>
#include <vector>

#include "container/GainMapValues.h"

namespace pelta::host::uhdr {

// Throws JpegFormatError when either image is not a JPEG or the result would not fit the
// 32-bit sizes of the MP index or `exif` (a TIFF structure, written as the primary's APP1 "Exif"
// segment when not empty) does not fit one segment, std::invalid_argument when the values have
// no ISO form.
std::vector<uint8_t> assembleUltraHdr(const std::vector<uint8_t>& primaryJpeg, const std::vector<uint8_t>& gainMapJpeg,
                                      const GainMapValues& values, const std::vector<uint8_t>& exif = {});

}  // namespace pelta::host::uhdr
