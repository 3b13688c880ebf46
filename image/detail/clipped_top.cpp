#include "image/detail/clipped_top.h"

#include <algorithm>

#include "image/detail/joined_places.h"

namespace image {

std::optional<ClippedTop> ClippedTopUnder(const ImageView& image, double x, double y, double reach,
                                          bool nearest, float above) {
  const PixelBox box = BoxAround(image, x, y, reach);
  // Every click looks this far: the highest value first, in four lanes that do not wait on one
  // another, and its place only where it is high enough.
  const std::size_t across = static_cast<std::size_t>(box.right - box.left + 1);
  std::vector<float> scratch(image.words ? across : 0);
  float lanes[4] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (int j = box.top; j <= box.bottom; ++j) {
    const float* row = image.Row(j, box.left, across, scratch.data());
    std::size_t k = 0;
    for (; k + 4 <= across; k += 4) {
      for (int lane = 0; lane < 4; ++lane) {
        lanes[lane] = row[k + lane] > lanes[lane] ? row[k + lane] : lanes[lane];
      }
    }
    for (; k < across; ++k) lanes[0] = row[k] > lanes[0] ? row[k] : lanes[0];
  }
  const float highest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  if (!(highest > 0 && highest >= (1 - kTopShare) * image.maximum && highest > above)) {
    return std::nullopt;
  }
  float brightest = -HUGE_VALF;
  int bx = 0, by = 0;
  double nearestSquare = HUGE_VAL;
  const double high = (1 - kTopShare) * image.maximum;
  for (int j = box.top; j <= box.bottom; ++j) {
    for (int i = box.left; i <= box.right; ++i) {
      const float value = image.At(i, j);
      if (nearest) {
        const double square = (i - x) * (i - x) + (j - y) * (j - y);
        if (value >= high && square < nearestSquare) {
          brightest = value, bx = i, by = j;
          nearestSquare = square;
        }
      } else if (value > brightest) {
        brightest = value, bx = i, by = j;
      }
    }
  }
  const double floor = brightest - kTopShare * brightest;
  const PixelBox around = BoxAround(image, bx, by, kMostTopReach);
  return ClippedTop{{bx, by}, JoinedPlaces(around, bx, by, [&](int i, int j) {
                      return image.At(i, j) >= floor;
                    })};
}

}  // namespace image
