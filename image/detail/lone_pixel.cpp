#include "image/detail/lone_pixel.h"

#include <algorithm>
#include <cmath>

#include "image/detail/detection.h"

namespace image {

bool IsLoneAt(const ImageView& view, int x, int y, double skyLevel, double noise) {
  const double excess = view.At(x, y) - skyLevel;
  double sum = 0;
  int count = 0;
  for (int j = std::max(1, y - 1); j <= std::min(view.height, y + 1); ++j) {
    for (int i = std::max(1, x - 1); i <= std::min(view.width, x + 1); ++i) {
      if (i == x && j == y) continue;
      // Every neighbour, the brightest with them, must hold none of the light: the first that
      // shares it decides. A star's pixels end here, mostly at the first.
      if (!IsLonePixel(excess, view.At(i, j) - skyLevel, noise)) return false;
      sum += view.At(i, j);
      ++count;
    }
  }
  if (count == 0) return false;
  // A lone pixel stands far above its neighbours, where a faint star's brightest is above them by
  // its noise.
  const double around = sum / count - skyLevel;
  return excess - around >= kDetectionSigmas * noise * std::sqrt(1 + 1.0 / count);
}

namespace {

// Whether the eight neighbours of (x, y) together stand out of the sky: a faint star's may each
// be lost in the noise, and a star with a hot pixel on it is still a star.
bool NeighboursStandOut(const ImageView& view, int x, int y, double skyLevel, double noise) {
  double sum = 0;
  int count = 0;
  for (int j = std::max(1, y - 1); j <= std::min(view.height, y + 1); ++j) {
    for (int i = std::max(1, x - 1); i <= std::min(view.width, x + 1); ++i) {
      if (i == x && j == y) continue;
      sum += view.At(i, j);
      ++count;
    }
  }
  return count > 0 && sum / count - skyLevel >= kDetectionSigmas * noise / std::sqrt(count);
}

}  // namespace

bool LonePixelNear(const ImageView& view, int x, int y, double skyLevel, double noise) {
  int bx = x, by = y;
  for (int j = std::max(1, y - 1); j <= std::min(view.height, y + 1); ++j) {
    for (int i = std::max(1, x - 1); i <= std::min(view.width, x + 1); ++i) {
      if (view.At(i, j) > view.At(bx, by)) bx = i, by = j;
    }
  }
  return IsLoneAt(view, bx, by, skyLevel, noise) &&
         !NeighboursStandOut(view, bx, by, skyLevel, noise);
}

}  // namespace image
