#pragma once

// Flat tops: how far below its highest pixel a clipped top may lie, and where its middle is on
// the 3 x 3 mean (a saturated star's peak search stops at the top's first pixel, and its centre
// lies nearer the middle).

#include <optional>
#include <utility>
#include <vector>

#include "image/detail/joined_places.h"
#include "image/image.h"

namespace image {

// How far below its highest pixel a clipped top may lie, as a share of its height above the sky:
// a calibration leaves each clipped pixel at its own level (a flat field's division, a stack's
// mean), 1 or 2 % apart, and over a top of 30 pixels spread by 2 % the highest stands some 5 %
// above their middle.
inline constexpr double kFlatTopDepth = 0.08;
// Only a top whose depth is this many of the sky's noises is judged so: on a fainter one the noise
// alone makes such a plateau.
inline constexpr double kFlatTopNoises = 5;

// How far below its highest pixel a top `height` above a sky of noise `noise` may lie and still be
// one flat top (kFlatTopDepth of the height); none where that depth is too shallow to be told from
// the noise.
inline std::optional<double> FlatTopDepth(double height, double noise) {
  const double depth = kFlatTopDepth * height;
  if (!(depth >= kFlatTopNoises * noise)) return std::nullopt;
  return depth;
}

// The mean position of the places joined to (x, y), through places within `box`, whose mean
// `mean(x, y)` equals its own, or with `depth` lies no more than that below it. A lone peak is its
// own middle.
template <typename Mean>
std::pair<double, double> MiddleOfFlatTop(const Mean& mean, const PixelBox& box, int x, int y,
                                          double depth = 0) {
  const double top = mean(x, y);
  const auto flatBeside = [&](int i, int j) {
    if (i < box.left || i > box.right || j < box.top || j > box.bottom) return false;
    const double here = mean(i, j);
    return depth > 0 ? here >= top - depth && here <= top : here == top;
  };
  // Most peaks are no flat top: nothing to walk.
  if (!flatBeside(x + 1, y) && !flatBeside(x - 1, y) && !flatBeside(x, y + 1) &&
      !flatBeside(x, y - 1)) {
    return {x, y};
  }
  const std::vector<std::pair<int, int>> flat = JoinedPlaces(box, x, y, flatBeside);
  double sx = 0, sy = 0;
  for (const auto& [i, j] : flat) sx += i, sy += j;
  return {sx / static_cast<double>(flat.size()), sy / static_cast<double>(flat.size())};
}

}  // namespace image
