/*
 * Picks a starting pixel near the top of the data's range within reach of a click, then gathers
 * the pixels joined to it that are nearly as bright.
 */
#include "image/detail/clipped_top.h"

#include <algorithm>

#include "image/detail/brightest_pixel.h"
#include "image/detail/joined_places.h"

namespace image {

std::optional<ClippedTop> ClippedTopUnder(const ImageView& image, double x, double y, double reach,
                                          bool nearest, float above) {
  const PixelBox box = BoxAround(image, x, y, reach);
  const float highest = HighestIn(image, box);
  if (!(highest > 0 && highest >= (1 - kTopShare) * image.maximum && highest > above)) {
    return std::nullopt;
  }
  float brightest = highest;
  std::pair<int, int> place;
  if (!nearest) {
    place = FirstPlaceOf(image, box, highest);
  } else {
    // The check above leaves at least one pixel at or over `high`, so `place` gets set; of equally
    // near ones the first in raster order stays.
    double nearestSquare = HUGE_VAL;
    const double high = (1 - kTopShare) * image.maximum;
    for (int j = box.top; j <= box.bottom; ++j) {
      for (int i = box.left; i <= box.right; ++i) {
        const float value = image.At(i, j);
        const double square = (i - x) * (i - x) + (j - y) * (j - y);
        if (value >= high && square < nearestSquare) {
          brightest = value, place = {i, j};
          nearestSquare = square;
        }
      }
    }
  }
  // Relative to the chosen pixel, not the data's maximum: a brightest of 60000 takes in pixels
  // down to 57000.
  const double floor = brightest - kTopShare * brightest;
  const auto [bx, by] = place;
  // Centred on the chosen pixel, so the top may run on beyond `reach` of the click.
  const PixelBox around = BoxAround(image, bx, by, kMostTopReach);
  return ClippedTop{{bx, by}, JoinedPlaces(around, bx, by, [&](int i, int j) {
                      return image.At(i, j) >= floor;
                    })};
}

}  // namespace image
