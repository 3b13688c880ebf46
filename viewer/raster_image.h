#pragma once

// PNG, TIFF and JPEG through Qt's image readers: 8 and 16 bits, grey and colour, all 16 bits
// kept. The size is checked before the pixels are decoded.

#include <QString>

#include "image/image.h"

namespace viewer {

// Whether the file's name or content says it is a raster image that Qt can read, not FITS.
bool IsRasterImage(const QString& path);

image::LoadResult LoadRasterImage(const QString& path);

}  // namespace viewer
