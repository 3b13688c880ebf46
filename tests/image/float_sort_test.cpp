// The byte-wise sort against std::sort, on the values a sky can hold and the ones it rarely
// does: negatives, zeros of both signs, infinities, subnormals, ties, and runs where every byte
// but one is shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "image/detail/float_sort.h"

namespace {

TEST(SortFloats, OrdersAsStdSortDoes) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  std::mt19937 random(5);
  std::normal_distribution<float> sky(1000, 10);
  std::uniform_int_distribution<int> whole(0, 65535);
  std::uniform_real_distribution<float> wide(-1e30f, 1e30f);
  std::vector<std::vector<float>> cases = {
      {},
      {3},
      {2, 1},
      {5, 5, 5, 5},
      {-0.0f, 0.0f, -0.0f, 1, -1},
      {kInf, -kInf, 0, kTiny, -kTiny, 1e-38f, -1e-38f, 3e38f, -3e38f},
      {1024, 1023.99994f, 1024.0001f, 1023, 1025},  // either side of an exponent's step
  };
  std::vector<float> noisy(500), integers(497), anything(333);
  for (float& v : noisy) v = sky(random);
  for (float& v : integers) v = static_cast<float>(whole(random));
  for (float& v : anything) v = wide(random);
  cases.insert(cases.end(), {noisy, integers, anything});
  for (const std::vector<float>& values : cases) {
    std::vector<float> got = values, expected = values;
    image::SortFloats(got);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], expected[i]) << "at " << i << " of " << got.size();
      if (i > 0 && got[i] == 0 && got[i - 1] == 0) {
        EXPECT_FALSE(std::signbit(got[i]) && !std::signbit(got[i - 1])) << "-0 after +0";
      }
    }
  }
}

}  // namespace
