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

// Any part of the view at any scale, drawn from the values: pixel for pixel the whole view's
// bytes at scale 1, black outside the image, and zoomed out the mean of the bytes covered.
TEST(DrawView, DrawsThePartsOfTheViewAtAnyScale) {
  std::mt19937_64 random(3);
  std::normal_distribution<double> sky(500, 30);
  constexpr int kW = 37, kH = 23;
  std::vector<float> pixels(kW * kH);
  for (float& v : pixels) v = static_cast<float>(std::lround(sky(random)));
  pixels[5 * kW + 11] = 9000;
  for (const image::PixelConvention convention :
       {image::PixelConvention::kFits, image::PixelConvention::kRaster}) {
    image::Image im = Field(pixels, kW, true);
    im.convention = convention;
    const image::StretchTable table(im, image::StretchMode::kAutomatic);
    const image::View8 view = image::StretchedView(im, image::StretchMode::kAutomatic);
    auto viewAt = [&](int c, int r) -> int {
      return c < 0 || r < 0 || c >= kW || r >= kH ? 0 : view[static_cast<std::size_t>(r * kW + c)];
    };
    struct Case {
      double left, top, scale;
    };
    for (const Case& k : {Case{0, 0, 1}, Case{-4, 3, 1}, Case{30.2, -2.7, 1}, Case{0.4, 0.6, 0.25},
                          Case{0, 0, 3}, Case{-1.5, 2, 4}}) {
      constexpr int kColumns = 15, kRows = 11, kStride = 16;
      std::vector<std::uint8_t> out(kStride * kRows, 77);
      image::DrawView(im, table, k.left, k.top, k.scale, kColumns, kRows, out.data(), kStride);
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
          int expected = 0;
          if (k.scale <= 1) {
            expected = viewAt(static_cast<int>(std::floor(k.left + (c + 0.5) * k.scale)),
                              static_cast<int>(std::floor(k.top + (r + 0.5) * k.scale)));
          } else {
            int sum = 0, count = 0;
            const int x0 = static_cast<int>(std::floor(k.left + c * k.scale));
            const int y0 = static_cast<int>(std::floor(k.top + r * k.scale));
            for (int y = y0; y < static_cast<int>(std::ceil(k.top + (r + 1) * k.scale)); ++y) {
              for (int x = x0; x < static_cast<int>(std::ceil(k.left + (c + 1) * k.scale)); ++x) {
                if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
                sum += viewAt(x, y);
                ++count;
              }
            }
            expected = count == 0 ? 0 : (sum + count / 2) / count;
          }
          ASSERT_EQ(out[static_cast<std::size_t>(r * kStride + c)], expected)
              << "at " << c << "," << r << " left " << k.left << " top " << k.top << " scale "
              << k.scale;
        }
        // Past the columns asked for, the row is left alone.
        EXPECT_EQ(out[static_cast<std::size_t>(r * kStride + kColumns)], 77);
      }
    }
  }
}

}  // namespace
