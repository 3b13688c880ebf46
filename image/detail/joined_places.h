#pragma once

// The places joined side by side (4-connected) to one place through places a test admits: a
// star's core above a level, its clipped top, a flat top of the 3 x 3 mean.

#include <cstddef>
#include <utility>
#include <vector>

#include "image/image.h"

namespace image {

// The places of `box` joined to (x, y), which lies in it, through places for which `joins(i, j)`
// holds: (x, y) first, taken as it is, then the rest in the order a breadth-first walk meets them
// (right, left, below, above), the order any sum over them keeps.
template <typename Joins>
std::vector<std::pair<int, int>> JoinedPlaces(const PixelBox& box, int x, int y,
                                              const Joins& joins) {
  const int width = box.right - box.left + 1;
  std::vector<char> seen(static_cast<std::size_t>(width) * (box.bottom - box.top + 1), 0);
  const auto mark = [&](int i, int j) -> char& {
    return seen[static_cast<std::size_t>(j - box.top) * width + (i - box.left)];
  };
  std::vector<std::pair<int, int>> joined = {{x, y}};
  mark(x, y) = 1;
  for (std::size_t next = 0; next < joined.size(); ++next) {
    const auto [i, j] = joined[next];
    for (const auto& [di, dj] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int ni = i + di, nj = j + dj;
      if (ni < box.left || ni > box.right || nj < box.top || nj > box.bottom || mark(ni, nj) ||
          !joins(ni, nj)) {
        continue;
      }
      mark(ni, nj) = 1;
      joined.push_back({ni, nj});
    }
  }
  return joined;
}

}  // namespace image
