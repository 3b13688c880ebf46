#pragma once

// A hot pixel or a cosmic ray told from a star by its profile (detection.h), wherever a peak is
// looked for: the star list and the click.

#include "image/image.h"

namespace image {

// Whether the pixel (x, y) stands alone, far above its neighbours, which hold none of its light,
// on a sky at `skyLevel` with pixels of noise `noise`: a hot pixel or a cosmic ray, on the sky or
// on a star's wing.
bool IsLoneAt(const ImageView& view, int x, int y, double skyLevel, double noise);

// Whether the brightest pixel of the 3 x 3 about (x, y) is such a pixel and there is nothing else
// there: its neighbours together do not stand out of the sky either.
bool LonePixelNear(const ImageView& view, int x, int y, double skyLevel, double noise);

}  // namespace image
