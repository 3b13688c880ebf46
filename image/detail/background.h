#pragma once

// The local sky around a star: the sigma-clipped median and standard deviation of an annulus.

#include "image/image.h"

namespace image {

struct LocalSky {
  double level = 0;
  double noise = 0;
  int pixels = 0;  // left after clipping
  // Clipped to one value, a sky cut to black: its noise is the whole annulus's spread, a guess.
  bool cutToBlack = false;
};

// Pixels whose centres lie between `inner` and `outer` from (cx, cy), clipped at 3 sigma about
// the median until nothing more goes (at most 8 rounds), or until one value is left (cutToBlack).
// NaN pixels are left out.
LocalSky MeasureLocalSky(const ImageView& image, double cx, double cy, double inner, double outer);

// Where the sky bends under the annulus about (cx, cy) (a vignetted corner, a nebula's edge), its
// median lies below the sky beside a star by a share of the noise that a margin of a few noises of
// a wide filter does not cover. This is the highest of the levels of the annulus's four halves
// (left of the centre, right of it, above and below, each of kLeastSkyPixels or more) where they
// differ by more than kBendSigmas of their medians' noise, and the whole annulus's level, `whole`,
// elsewhere: a flat sky's halves differ by their noise alone, and held to the higher side even
// there, 40 of 150 faint stars with wide wings (SNR 5 to 8) were missed, where 31 are so.
inline constexpr double kBendSigmas = 3;
double HigherSideLevel(const ImageView& image, double cx, double cy, double inner, double outer,
                       const LocalSky& whole);

}  // namespace image
