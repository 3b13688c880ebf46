#include "image/stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

image::Image Field(std::vector<float> pixels, int width, bool integerValued) {
  image::Image im;
  im.width = width;
  im.height = static_cast<int>(pixels.size()) / width;
  im.pixels.assign(pixels.begin(), pixels.end());
  float low = INFINITY, high = -INFINITY;
  for (float v : im.pixels) {
    if (std::isnan(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  im.minimum = low;
  im.maximum = high;
  im.integerValued = integerValued;
  return im;
}

TEST(MidtonesTransfer, MapsTheMidtoneToAHalf) {
  for (double m : {0.01, 0.25, 0.5, 0.9}) {
    EXPECT_DOUBLE_EQ(image::MidtonesTransfer(0, m), 0);
    EXPECT_DOUBLE_EQ(image::MidtonesTransfer(1, m), 1);
    EXPECT_NEAR(image::MidtonesTransfer(m, m), 0.5, 1e-12);
  }
  EXPECT_DOUBLE_EQ(image::MidtonesTransfer(0.3, 0.5), 0.3);
}

// A dark sky of 16-bit values with a few stars: the median and MAD are those of the integers, and
// the sky shows at a quarter of white.
TEST(AutomaticStretch, PutsTheBackgroundAtAQuarter) {
  std::mt19937_64 random(1);
  std::normal_distribution<double> sky(1000, 20);
  std::vector<float> pixels(200 * 200);
  for (float& v : pixels) v = static_cast<float>(std::lround(sky(random)));
  for (int i = 0; i < 50; ++i) pixels[static_cast<std::size_t>(i * 797)] = 60000;
  const image::Image im = Field(pixels, 200, true);
  const image::StretchParameters p = image::AutomaticStretch(im);
  std::vector<float> sorted(pixels);
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  EXPECT_NEAR(p.median, (median - im.minimum) / (im.maximum - im.minimum), 1e-9);
  EXPECT_NEAR(p.mad * (im.maximum - im.minimum), 20 * 0.6745, 1.0);
  const double d = (p.median - p.shadows) / (1 - p.shadows);
  EXPECT_NEAR(image::MidtonesTransfer(d, p.midtones), 0.25, 1e-9);

  const image::View8 view = image::StretchedView(im, image::StretchMode::kAutomatic);
  ASSERT_EQ(view.size(), pixels.size());
  // In display order, the FITS rows bottom-up: pixel i of the frame shows at DisplayIndex(i).
  auto displayIndex = [](std::size_t i) { return (199 - i / 200) * 200 + i % 200; };
  // The median pixel shows a quarter of the way up, 64 of 255 to one level of the table's
  // quantisation; a star white, the faintest black.
  const std::size_t atMedian = static_cast<std::size_t>(
      std::find(pixels.begin(), pixels.end(), static_cast<float>(median)) - pixels.begin());
  EXPECT_NEAR(view[displayIndex(atMedian)], 64, 1);
  EXPECT_EQ(view[displayIndex(0)], 255);
  const std::size_t faintest =
      static_cast<std::size_t>(std::min_element(pixels.begin(), pixels.end()) - pixels.begin());
  EXPECT_EQ(view[displayIndex(faintest)], 0);
}

TEST(StretchedView, ShowsFlatAndBlankImagesWithoutDividingByZero) {
  const image::Image flat = Field(std::vector<float>(16, 7.0f), 4, true);
  const image::StretchParameters p = image::AutomaticStretch(flat);
  EXPECT_FALSE(std::isnan(p.midtones));
  for (std::uint8_t v : image::StretchedView(flat, image::StretchMode::kAutomatic)) EXPECT_EQ(v, 0);

  // MAD 0 on a sky with one star: no NaN, the star still white.
  std::vector<float> pixels(100, 10.0f);
  pixels[55] = 1000;
  pixels[3] = NAN;
  const image::Image im = Field(pixels, 10, true);
  const image::View8 view = image::StretchedView(im, image::StretchMode::kAutomatic);
  EXPECT_EQ(view[(9 - 5) * 10 + 5], 255);  // row 6 shows fifth from the top
  EXPECT_EQ(view[(9 - 0) * 10 + 3], 0);    // NaN black
  const image::View8 linear = image::StretchedView(im, image::StretchMode::kLinear);
  EXPECT_EQ(linear[(9 - 1) * 10 + 0], 0);
}

}  // namespace
