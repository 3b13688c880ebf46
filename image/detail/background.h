#pragma once

// The local sky around a star: the sigma-clipped median and standard deviation of an annulus.

#include "image/image.h"

namespace image {

struct LocalSky {
  double level = 0;
  double noise = 0;
  int pixels = 0;  // left after clipping
};

// Pixels whose centres lie between `inner` and `outer` from (cx, cy), clipped at 3 sigma about
// the median until nothing more goes (at most 8 rounds). NaN pixels are left out.
LocalSky MeasureLocalSky(const ImageView& image, double cx, double cy, double inner, double outer);

}  // namespace image
