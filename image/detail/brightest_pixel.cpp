/*
 * Finds the highest value in a box of pixels first, and looks for its place in a second scan only
 * when that value exceeds the caller's threshold.
 */
#include "image/detail/brightest_pixel.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace image {

float HighestIn(const ImageView& image, const PixelBox& box) {
  const std::size_t across = static_cast<std::size_t>(box.right - box.left + 1);
  std::vector<float> scratch(image.words ? across : 0);
  float lanes[4] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (int j = box.top; j <= box.bottom; ++j) {
    const float* row = image.Row(j, box.left, across, scratch.data());
    std::size_t k = 0;
    for (; k + 4 <= across; k += 4) {
      for (int lane = 0; lane < 4; ++lane) {
        // A NaN in the row compares false, so the lane keeps what it had; swapping the operands'
        // roles would let NaN in.
        lanes[lane] = row[k + lane] > lanes[lane] ? row[k + lane] : lanes[lane];
      }
    }
    // The last one to three pixels of a row go to lane 0: a row of 7 leaves 3.
    for (; k < across; ++k) lanes[0] = row[k] > lanes[0] ? row[k] : lanes[0];
  }
  return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

std::pair<int, int> FirstPlaceOf(const ImageView& image, const PixelBox& box, float value) {
  for (int j = box.top; j <= box.bottom; ++j) {
    for (int i = box.left; i <= box.right; ++i) {
      if (image.At(i, j) == value) return {i, j};
    }
  }
  return {box.left, box.top};
}

std::optional<std::pair<int, int>> BrightestAbove(const ImageView& image, double x, double y,
                                                  double reach, float above) {
  const PixelBox box = BoxAround(image, x, y, reach);
  const float highest = HighestIn(image, box);
  // A box of nothing but NaN gives -inf, which is not above even the default threshold, so it ends
  // here.
  if (!(highest > above)) return std::nullopt;
  return FirstPlaceOf(image, box, highest);
}

}  // namespace image
