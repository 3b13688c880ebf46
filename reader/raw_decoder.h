#pragma once

// Camera raw files (CR2, CR3, NEF, ARW, DNG, RAF, ORF, PEF, RW2 and what else LibRaw reads), in
// the reader process: the sensor's mosaic as it was exposed, before any demosaicing, with its
// black level taken off, over the visible area, measured on its full-resolution luminance as a
// FITS Bayer frame is. X counts columns from the left and Y rows from the top of the visible area,
// in the sensor's own orientation (the camera's rotation flag is not applied). The camera, the
// lens's focal length, the pixel pitch, the exposure and the date come from its EXIF.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "reader/decoded.h"

namespace reader {

// None where LibRaw does not take the file for a camera's raw file, so that another decoder may.
// For the reader process, which reads one file: it leaves the heap's settings tuned to it.
std::optional<Decoded> DecodeCameraRaw(int descriptor, const PixelPlace& place = OwnPixels);
// `maxPixels`: the most that the sensor may have, lower for the fuzz target.
std::optional<Decoded> DecodeCameraRawInMemory(const void* data, std::size_t size,
                                               std::int64_t maxPixels = image::kMaxPixels,
                                               const PixelPlace& place = OwnPixels);

}  // namespace reader
