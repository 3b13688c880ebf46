#pragma once

// PNG, TIFF and JPEG through Qt's image readers, in the reader process: 8 and 16 bits, grey and
// colour, all 16 bits kept. The size in the file's own header is checked against the pixel limit
// and the memory before a pixel is decoded.

#include "reader/decoded.h"

namespace reader {

// Whether the file's content is a picture that Qt reads (PNG, TIFF or JPEG).
bool IsRaster(int descriptor);

Decoded DecodeRaster(int descriptor, const PixelPlace& place = OwnPixels);

}  // namespace reader
