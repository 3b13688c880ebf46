#include "image/detail/smoothed_box.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/detail/vector_math.h"

namespace image {

SmoothedBox::SmoothedBox(const ImageView& image, const PixelBox& box)
    : box_(box),
      width_(box.right - box.left + 1),
      means_(new double[static_cast<std::size_t>(width_) *
                        static_cast<std::size_t>(box.bottom - box.top + 1)]) {
  // Each column's sum of three rows, for the box's columns and one more on each side; zero
  // beyond the image, where no pixel counts.
  const std::size_t columns = static_cast<std::size_t>(width_) + 2;
  std::vector<double> sums(columns), counts(columns);
  const int left = std::max(1, box.left - 1), right = std::min(image.width, box.right + 1);
  const std::size_t first = static_cast<std::size_t>(left - box.left + 1);
  const std::size_t across = static_cast<std::size_t>(right - left + 1);
  // Each image row the box reads, a NaN as zero and not counted, made once for the three rows of
  // means that add it: the last three in turn, by row number modulo 3. The counts are doubles,
  // whole and small, so that every loop is of one type. The loops that select take two values at
  // a time by hand: the compiler keeps a select of floating-point values scalar. A row without a
  // NaN is marked so: where a mean's three rows have none, every column there counts three, and
  // neither the counts nor the selects on them are made.
  std::vector<double> values(3 * across), numbers(3 * across);
  bool hasNan[3] = {false, false, false};
  std::vector<float> scratch(image.words ? across : 0);
  int loaded = std::max(1, box.top - 1) - 1;  // the last row made
  for (int y = box.top; y <= box.bottom; ++y) {
    const int top = std::max(1, y - 1), bottom = std::min(image.height, y + 1);
    for (; loaded < bottom; ++loaded) {
      const int j = loaded + 1;
      const float* row = image.Row(j, left, across, scratch.data());
      double* value = values.data() + static_cast<std::size_t>(j % 3) * across;
      double* number = numbers.data() + static_cast<std::size_t>(j % 3) * across;
      Pair nan = {0, 0};  // nonzero where a NaN was met
      std::size_t k = 0;
      for (; k + 2 <= across; k += 2) {
        const Pair v = {row[k], row[k + 1]};
        Store(value + k, v == v ? v : Pair{0, 0});
        Store(number + k, v == v ? Pair{1, 1} : Pair{0, 0});
        nan = v == v ? nan : Pair{1, 1};
      }
      bool any = nan[0] != 0 || nan[1] != 0;
      for (; k < across; ++k) {
        const double v = row[k];
        value[k] = v == v ? v : 0.0;
        number[k] = v == v ? 1.0 : 0.0;
        any = any || v != v;
      }
      hasNan[j % 3] = any;
    }
    const int rows = bottom - top + 1;
    const double* value[3];
    const double* number[3];
    bool clean = true;
    for (int r = 0; r < rows; ++r) {
      value[r] = values.data() + static_cast<std::size_t>((top + r) % 3) * across;
      number[r] = numbers.data() + static_cast<std::size_t>((top + r) % 3) * across;
      clean = clean && !hasNan[(top + r) % 3];
    }
    // Added from the top row down, onto zero, as each pixel's column sum always was.
    double* sum = sums.data() + first;
    double* count = counts.data() + first;
    std::size_t k = 0;
    for (; k + 2 <= across; k += 2) {
      Pair s = Pair{0, 0} + Load(value[0] + k);
      for (int r = 1; r < rows; ++r) s += Load(value[r] + k);
      Store(sum + k, s);
    }
    for (; k < across; ++k) {
      double s = 0.0 + value[0][k];
      for (int r = 1; r < rows; ++r) s += value[r][k];
      sum[k] = s;
    }
    if (clean) {
      std::fill(count, count + across, static_cast<double>(rows));
    } else {
      for (std::size_t k = 0; k < across; ++k) {
        double n = number[0][k];
        for (int r = 1; r < rows; ++r) n += number[r][k];
        count[k] = n;
      }
    }
    // Divided by at least one, so that the division may run for every pixel; where none counted
    // the mean is -inf. Where every column counts alike, the nine (or six, three) is one divisor
    // for the row, but for the box's columns beside the image's edge.
    double* mean = means_.get() + Index(box.left, y);
    const std::size_t width = static_cast<std::size_t>(width_);
    const auto meanAt = [&](std::size_t at) {
      const double total = sums[at - 1] + sums[at] + sums[at + 1];
      const double n = counts[at - 1] + counts[at] + counts[at + 1];
      mean[at - 1] = n > 0 ? total / std::max(n, 1.0) : -HUGE_VAL;
    };
    k = 1;
    if (clean) {
      // Columns k - 1 and k + 1 both within the image: first <= k - 1, k + 1 < first + across.
      const std::size_t from = std::max<std::size_t>(1, first + 1);
      const std::size_t to = std::min(width, first + across - 2);  // inclusive
      const Pair nine = Pair{} + 3.0 * rows;
      for (; k < from && k <= width; ++k) meanAt(k);
      for (; k + 1 <= to; k += 2) {
        const Pair total = Load(&sums[k - 1]) + Load(&sums[k]) + Load(&sums[k + 1]);
        Store(mean + k - 1, total / nine);
      }
    }
    for (; k + 1 <= width; k += 2) {
      const Pair total = Load(&sums[k - 1]) + Load(&sums[k]) + Load(&sums[k + 1]);
      const Pair n = Load(&counts[k - 1]) + Load(&counts[k]) + Load(&counts[k + 1]);
      const Pair one = {1, 1}, none = {-HUGE_VAL, -HUGE_VAL};
      Store(mean + k - 1, n > 0 ? total / (n < one ? one : n) : none);
    }
    for (; k <= width; ++k) meanAt(k);
  }
}

std::size_t NextStandingOut(const double* means, std::size_t from, std::size_t count, double level,
                            double threshold) {
  std::size_t i = from;
  while (i < count && means[i] - level < threshold) ++i;
  return i;
}

}  // namespace image
