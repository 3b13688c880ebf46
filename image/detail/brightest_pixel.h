#pragma once

// The brightest pixels about a click: every click near a bright star reads some thousands, so
// the highest value is found first, in lanes that do not wait on one another, and its place only
// where it matters.

#include <cmath>
#include <optional>
#include <utility>

#include "image/image.h"

namespace image {

// The highest value in `box`, NaN left out; -inf where there is none.
float HighestIn(const ImageView& image, const PixelBox& box);

// The highest value of the 3 x 3 pixels about (x, y).
inline float HighestAround(const ImageView& image, double x, double y) {
  return HighestIn(image, BoxAround(image, x, y, 1));
}

// The first place in `box`, row by row, whose pixel is `value`; the box's top left where none is.
std::pair<int, int> FirstPlaceOf(const ImageView& image, const PixelBox& box, float value);

// The place of the brightest pixel within `reach` of (x, y), where it is above `above`.
std::optional<std::pair<int, int>> BrightestAbove(const ImageView& image, double x, double y,
                                                  double reach, float above = -HUGE_VALF);

}  // namespace image
