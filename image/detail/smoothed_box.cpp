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
  const std::size_t first = static_cast<std::size_t>(left - box.left + 1);
  const std::size_t across = static_cast<std::size_t>(right - left + 1);
  for (int y = box.top; y <= box.bottom; ++y) {
    const int top = std::max(1, y - 1), bottom = std::min(image.height, y + 1);
    std::fill_n(sums.begin() + static_cast<long>(first), across, 0.0);
    std::fill_n(counts.begin() + static_cast<long>(first), across, 0);
    // Row by row, a NaN adding nothing: loops without a branch, which the compiler vectorises.
    for (int j = top; j <= bottom; ++j) {
      const float* row = image.pixels + static_cast<std::size_t>(j - 1) * image.width + (left - 1);
      for (std::size_t k = 0; k < across; ++k) {
        const bool number = row[k] == row[k];
        sums[first + k] += number ? static_cast<double>(row[k]) : 0.0;
        counts[first + k] += number;
      }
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
