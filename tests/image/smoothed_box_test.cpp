// The 3 x 3 means against their definition. The values are whole numbers, so that every sum is
// exact and a mean is one division, the same bits however the sums were made: rows with blanks
// and without, the image's edges and frames held as words take different paths to it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "image/detail/smoothed_box.h"

namespace {

struct Case {
  const char* name;
  int width, height;
  double nanShare;
  bool words;
};

TEST(SmoothedBox, IsTheMeanOfTheNeighboursThatExist) {
  const Case cases[] = {
      {"floats, no blanks", 23, 17, 0, false},
      {"floats, blanks", 23, 17, 0.1, false},
      {"words", 19, 13, 0, true},
      {"one column", 1, 9, 0, false},
      {"one row, blanks", 9, 1, 0.2, false},
      {"all blank", 5, 4, 1, false},
  };
  std::mt19937_64 random(33);
  for (const Case& c : cases) {
    const std::size_t count = static_cast<std::size_t>(c.width) * c.height;
    std::vector<float> pixels(count);
    std::vector<std::uint16_t> words(count);
    std::uniform_real_distribution<double> unit(0, 1);
    for (std::size_t i = 0; i < count; ++i) {
      words[i] = static_cast<std::uint16_t>(random() % 65536);
      pixels[i] = unit(random) < c.nanShare ? NAN : static_cast<float>(random() % 100000);
    }
    image::ImageView view{c.words ? nullptr : pixels.data(), c.width, c.height, 1e6f, false};
    if (c.words) {
      view.words = words.data();
      view.wordBase = -32768;
    }
    for (int draw = 0; draw < 30; ++draw) {
      const int left = 1 + static_cast<int>(random() % c.width);
      const int top = 1 + static_cast<int>(random() % c.height);
      const int right = left + static_cast<int>(random() % (c.width - left + 1));
      const int bottom = top + static_cast<int>(random() % (c.height - top + 1));
      const image::SmoothedBox box(view, {left, right, top, bottom});
      for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
          double sum = 0;
          int n = 0;
          for (int j = std::max(1, y - 1); j <= std::min(c.height, y + 1); ++j) {
            for (int i = std::max(1, x - 1); i <= std::min(c.width, x + 1); ++i) {
              if (!std::isnan(view.At(i, j))) sum += view.At(i, j), ++n;
            }
          }
          const double want = n ? sum / n : -HUGE_VAL;
          ASSERT_EQ(box.At(x, y), want) << c.name << " at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

}  // namespace
