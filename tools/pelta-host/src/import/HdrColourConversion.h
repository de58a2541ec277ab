// HDR pictures into the primaries the gain-map plugin computes in (Display P3, the colour gamut it
// describes its HDR input with), the transfer kept: each sample is decoded to linear light (PQ:
// display light, HLG: scene light), the primaries converted with the matrix Little CMS derives
// from the two spaces (D65 both, linear curves), and encoded again with the same transfer, all in
// double precision with one rounding at the end. A colour outside Display P3 has components below
// 0 (clipped to 0) or above the transfer's peak (clipped to it), each component on its own.
//
// The primaries come from the file's code points (PNG cICP, AVIF nclx) when they name BT.2020,
// Display P3 or BT.709, else from an embedded ICC profile whose colorants are one of those;
// a file that says nothing is taken as BT.2020, the primaries HDR pictures are made in.
#pragma once

#include <string>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// `hdr` has its transfer settled (PQ or HLG) and is converted in place; returns the progress line.
// A file naming other primaries is a HostError naming `path`.
std::string convertHdrToDisplayP3(HdrImage& hdr, const std::string& path);

}  // namespace pelta::host::import
