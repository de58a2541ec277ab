// Buffer memory of capture images: allocation, loading from and saving to files in the capture
// layout (planes back to back, each stride x rows bytes), and the ImageParams view the plugin gets.
#pragma once

#include <string>

#include "capture/Capture.h"

namespace pelta::host {

// Zero-filled memory for the image's planes (and bufferSize, if larger). The geometry must have
// passed checkGeometry. A bufferSize of 0 becomes the size of the planes.
void allocateImage(CaptureImage& image);

// Bytes allocateImage gives the image: its planes, or bufferSize when that is larger.
uint64_t imageMemoryBytes(const CaptureImage& image);
// Bytes of all buffers of the capture, inputs and outputs.
uint64_t captureMemoryBytes(const Capture& capture);

// Fills the planes from `path`, which must hold exactly the planes' bytes. Errors name
// `file` and `field` (the capture file and the image's "file" field).
void loadImageFile(CaptureImage& image, const std::string& path, const std::string& file, const std::string& field);

// Writes the planes (not the extra bufferSize room) to `path`.
void saveImageFile(const CaptureImage& image, const std::string& path);

// For a buffer whose bytes are still those loadImageFile read: `path` becomes a hard link to that
// file when it is still the very file read (same device, inode, size and modification time) and
// the file system allows it; else the planes are written as saveImageFile does. Returns whether
// it linked. A linked file shares its bytes with the capture's: pelta-host never writes into a
// result file in place, it only replaces whole folders.
bool linkOrSaveImageFile(const CaptureImage& image, const std::string& path);

// A checked in-memory image for the demos: natural stride unless given, zero-filled, empty metadata.
CaptureImage makeImage(uint32_t format, uint32_t width, uint32_t height, uint32_t stride = 0);

// The engine's description of the image: planes pointing into `image.memory`, the metadata
// references shared. Valid while `image` lives and its memory is not resized.
vualgo2::ImageParams imageParams(CaptureImage& image);

// The engine's buffer map of a capture's ports, each image described by imageParams.
vualgo2::BufferMap bufferMap(ImagePorts& ports);

// What isEnabled is asked with: the capture's "enable" metadata, else the first input's.
vualgo2::VuaParams paramsFor(const Capture& capture);

}  // namespace pelta::host
