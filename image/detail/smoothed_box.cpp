#include "image/detail/smoothed_box.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace image {

SmoothedBox::SmoothedBox(const ImageView& image, const PixelBox& box)
    : box_(box),
      width_(box.right - box.left + 1),
      means_(new double[static_cast<std::size_t>(width_) *
                        static_cast<std::size_t>(box.bottom - box.top + 1)]) {
  // Each column's sum of three rows, for the box's columns and one more on each side; zero
  // beyond the image, where no pixel counts.
  const std::size_t columns = static_cast<std::size_t>(width_) + 2;
  std::vector<double> sums(columns);
  std::vector<int> counts(columns);
  const int left = std::max(1, box.left - 1), right = std::min(image.width, box.right + 1);
  for (int y = box.top; y <= box.bottom; ++y) {
    const int top = std::max(1, y - 1), bottom = std::min(image.height, y + 1);
    for (int x = left; x <= right; ++x) {
      double sum = 0;
      int count = 0;
      for (int j = top; j <= bottom; ++j) {
        const float value = image.At(x, j);
        if (std::isnan(value)) continue;
        sum += value;
        ++count;
      }
      sums[static_cast<std::size_t>(x - box.left + 1)] = sum;
      counts[static_cast<std::size_t>(x - box.left + 1)] = count;
    }
    for (int x = box.left; x <= box.right; ++x) {
      const std::size_t k = static_cast<std::size_t>(x - box.left + 1);
      const double sum = sums[k - 1] + sums[k] + sums[k + 1];
      const int count = counts[k - 1] + counts[k] + counts[k + 1];
      means_[Index(x, y)] = count ? sum / count : -HUGE_VAL;
    }
  }
}

}  // namespace image
