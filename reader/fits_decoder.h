#pragma once

// FITS through cfitsio, in the reader process: the file as the program opened it, or gzipped, or
// tile-compressed (fpack). The primary HDU, or the first image extension when the primary one is
// empty. Every size is checked against the file and the memory before anything is allocated.

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "reader/decoded.h"

namespace reader {

// `descriptor`: the file, open for reading.
Decoded DecodeFits(int descriptor, const PixelPlace& place = OwnPixels);

// A FITS file's whole content in memory (also gzipped), images over `maxPixels` refused; for the
// tests, which drive the reader's parsing without a process.
Decoded DecodeFitsInMemory(const void* data, std::size_t size,
                           std::int64_t maxPixels = image::kMaxPixels,
                           const PixelPlace& place = OwnPixels);

}  // namespace reader
