#pragma once

// The brightest stars of a whole frame, for a plate solver: found on a coarse sky, each measured
// as a click on it would be, so that the solver matches the same centres the user marks.

#include <cstddef>
#include <vector>

#include "image/image.h"

namespace image {

struct ListedStar {
  double x, y;  // the centre, in the image's coordinates
  // Above the sky within 1.5 FWHM, data units; for a saturated star, whose core is clipped, its
  // fitted profile's whole flux where that is more.
  double flux;
  double fwhm;  // pixels
  bool saturated;
};

// At most `count` stars, brightest first. A star is a local maximum of the 3 x 3 mean that stands
// 5 sigma above the sky of its 64 x 64 cell. Hot pixels and cosmic rays (a lone pixel whose
// neighbours hold none of its light), centres pulled off their peak, what is far wider than the
// frame's stars (a nebula's knots) and anything the measurement refuses are left out. Kept:
// undersampled stars, as narrow as a pixel; stars with a neighbour, measured apart from it, which
// a crowded field's brightest mostly have; saturated stars, centred from their wings and flagged.
std::vector<ListedStar> FindStars(const Image& image, std::size_t count);

}  // namespace image
