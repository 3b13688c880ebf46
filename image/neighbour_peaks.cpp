#include "image/neighbour_peaks.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace image {

namespace {

// The 3 x 3 mean of every pixel of a box, from the pixels that exist and are not NaN; -inf where
// none are. Computed once, by rows of three then columns of three, since the search reads each
// pixel's mean up to ten times.
class SmoothedBox {
  static constexpr double kInverses[10] = {0,       1,       1.0 / 2, 1.0 / 3, 1.0 / 4,
                                           1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8, 1.0 / 9};

 public:
  SmoothedBox(const ImageView& image, const PixelBox& box)
      : box_(box), width_(box.right - box.left + 1), means_(new double[Count(box)]) {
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
      for (std::size_t k = 1; k + 1 < columns; ++k) {
        const double sum = sums[k - 1] + sums[k] + sums[k + 1];
        const int count = counts[k - 1] + counts[k] + counts[k + 1];
        // A product where a division a pixel would be most of the box's cost.
        means_[(static_cast<std::size_t>(y - box_.top)) * static_cast<std::size_t>(width_) + k -
               1] = count ? sum * kInverses[count] : -HUGE_VAL;
      }
    }
  }
  double At(int x, int y) const { return means_[Index(x, y)]; }

 private:
  static std::size_t Count(const PixelBox& box) {
    return static_cast<std::size_t>(box.right - box.left + 1) *
           static_cast<std::size_t>(box.bottom - box.top + 1);
  }
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y - box_.top) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x - box_.left);
  }
  PixelBox box_;
  int width_;
  std::unique_ptr<double[]> means_;  // every place written before it is read, so not zeroed first
};

}  // namespace

std::vector<NeighbourPeak> SeparatePeaks(const ImageView& image, int peakX, int peakY, int reach,
                                         const PeakNoise& sky) {
  std::vector<NeighbourPeak> peaks;
  // Candidates keep a pixel from the image's edge, so that each has all eight neighbours; the
  // box holds those neighbours too.
  const PixelBox candidates = {std::max(2, peakX - reach), std::min(image.width - 1, peakX + reach),
                               std::max(2, peakY - reach),
                               std::min(image.height - 1, peakY + reach)};
  if (candidates.left > candidates.right || candidates.top > candidates.bottom) return peaks;
  const SmoothedBox smoothed(
      image, {std::min(candidates.left - 1, peakX), std::max(candidates.right + 1, peakX),
              std::min(candidates.top - 1, peakY), std::max(candidates.bottom + 1, peakY)});
  // The noise of a 3 x 3 mean at a level: the sky's, and the star's own where the gain is known.
  auto spread = [&](double value) {
    return std::sqrt(sky.noise * sky.noise + std::max(0.0, value - sky.level) * sky.perSignal) / 3;
  };
  const double threshold = 5 * spread(sky.level);
  for (int j = candidates.top; j <= candidates.bottom; ++j) {
    for (int i = candidates.left; i <= candidates.right; ++i) {
      const int dx = i - peakX, dy = j - peakY;
      if (dx * dx + dy * dy < 4 || dx * dx + dy * dy > reach * reach) continue;
      const double here = smoothed.At(i, j);
      if (here - sky.level < threshold) continue;
      bool localMaximum = true;
      for (int dj = -1; dj <= 1 && localMaximum; ++dj) {
        for (int di = -1; di <= 1; ++di) {
          if ((di || dj) && smoothed.At(i + di, j + dj) >= here) localMaximum = false;
        }
      }
      if (!localMaximum) continue;
      const double distance = std::hypot(dx, dy);
      double dip = here;
      const int steps = static_cast<int>(std::ceil(distance * 2));
      for (int t = 1; t < steps; ++t) {
        const double f = static_cast<double>(t) / steps;
        dip = std::min(dip, smoothed.At(static_cast<int>(std::lround(peakX + f * (i - peakX))),
                                        static_cast<int>(std::lround(peakY + f * (j - peakY)))));
      }
      if (here - dip > std::max(3 * spread(here), 0.05 * (here - sky.level))) {
        peaks.push_back({i, j, distance});
      }
    }
  }
  std::sort(peaks.begin(), peaks.end(),
            [](const NeighbourPeak& a, const NeighbourPeak& b) { return a.distance < b.distance; });
  return peaks;
}

}  // namespace image
