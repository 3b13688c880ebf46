#pragma once

// A star's top clipped at the data's maximum, found from a click: its pixels within a share of
// its brightest one, joined to it.

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "image/image.h"

namespace image {

// Within this share of the data's maximum a pixel is on a clipped top, and within this share of
// the top's brightest pixel it is of that top.
inline constexpr double kTopShare = 0.05;
// How far from its brightest pixel a clipped top is followed, and the most half side of the
// window about one.
inline constexpr int kMostTopReach = 64;
// The fewest pixels of a top told clipped: a star centred on a pixel's corner has four of nearly
// one value.
inline constexpr std::size_t kFlatTopLeast = 9;

// The middle of some places, image coordinates; they are not none.
inline std::pair<double, double> MiddleOf(const std::vector<std::pair<int, int>>& places) {
  double sx = 0, sy = 0;
  for (const auto& [i, j] : places) sx += i, sy += j;
  const double n = static_cast<double>(places.size());
  return {sx / n, sy / n};
}

struct ClippedTop {
  std::pair<int, int> brightest;
  std::vector<std::pair<int, int>> places;
  std::pair<double, double> Middle() const { return MiddleOf(places); }
};

// The clipped top under a click: its brightest pixel within `reach` of (x, y), where that is
// within kTopShare of the data's maximum, and the pixels within kTopShare of it joined to it.
// Where `nearest`, the top is the one nearest the click of those within kTopShare of the data's
// maximum, which on an 8-bit picture may be many; `above`: the least value the top exceeds.
std::optional<ClippedTop> ClippedTopUnder(const ImageView& image, double x, double y, double reach,
                                          bool nearest = false, float above = -HUGE_VALF);

}  // namespace image
