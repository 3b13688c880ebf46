#pragma once

// The middle of a flat top of the 3 x 3 mean: where a saturated star's peak search stops at the
// top's first pixel, its centre lies nearer this.

#include <utility>
#include <vector>

#include "image/image.h"

namespace image {

// How far below its highest pixel a clipped top may lie, as a share of its height above the sky:
// a calibration leaves each clipped pixel at its own level (a flat field's division, a stack's
// mean), some 1 % apart.
inline constexpr double kFlatTopDepth = 0.05;
// Only a top whose depth is this many of the sky's noises is judged so: on a fainter one the noise
// alone makes such a plateau.
inline constexpr double kFlatTopNoises = 5;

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
  const int width = box.right - box.left + 1;
  std::vector<char> seen(static_cast<std::size_t>(width) * (box.bottom - box.top + 1), 0);
  std::vector<std::pair<int, int>> flat = {{x, y}};
  seen[static_cast<std::size_t>(y - box.top) * width + (x - box.left)] = 1;
  double sx = 0, sy = 0;
  for (std::size_t next = 0; next < flat.size(); ++next) {
    const auto [i, j] = flat[next];
    sx += i;
    sy += j;
    for (const auto& [di, dj] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int ni = i + di, nj = j + dj;
      if (!flatBeside(ni, nj)) continue;
      char& mark = seen[static_cast<std::size_t>(nj - box.top) * width + (ni - box.left)];
      if (mark) continue;
      mark = 1;
      flat.push_back({ni, nj});
    }
  }
  return {sx / static_cast<double>(flat.size()), sy / static_cast<double>(flat.size())};
}

}  // namespace image
