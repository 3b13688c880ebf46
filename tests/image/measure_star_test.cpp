#include "image/measure_star.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "image/detail/luminance.h"
#include "synthetic_star.h"

namespace {

using image::MeasureStar;
using image::StarMeasurement;
using synthetic::Sky;
using synthetic::Star;

// A flux that gives the star about `snr` within 1.5 FWHM on this sky, with gain 1.
double FluxFor(double snr, double fwhm, const Sky& sky) {
  const double aperture = M_PI * std::pow(1.5 * fwhm, 2);
  const double background = aperture * (sky.level + sky.readNoise * sky.readNoise);
  // snr^2 (F + B) = F^2, and about 80 % of a Moffat's flux lies within 1.5 FWHM.
  const double inAperture =
      (snr * snr + std::sqrt(std::pow(snr, 4) + 4 * snr * snr * background)) / 2;
  return inAperture / 0.8;
}

struct Band {
  double low, high;
  double limit;  // the RMS error over the bound that the fit must reach
  double errorSquares = 0, boundSquares = 0;
  double reportedSquares = 0;  // of the errors the measurement gave
  int stars = 0, missed = 0, flaggedBlended = 0;
};

// A star near the centre of a size x size field, up to half a pixel off: FWHM `fwhmLow` to
// `fwhmLow + fwhmSpan`, beta 2.5 to 4.5; where elliptical, an axis ratio of 0.75 to 0.95 at any
// angle.
Star DrawStar(std::mt19937_64& random, int size, double fwhmLow, double fwhmSpan, bool elliptical) {
  std::uniform_real_distribution<double> unit(0, 1);
  Star star;
  star.x = size / 2 + unit(random) - 0.5;
  star.y = size / 2 + unit(random) - 0.5;
  star.fwhm = fwhmLow + fwhmSpan * unit(random);
  star.beta = 2.5 + 2 * unit(random);
  star.axisRatio = elliptical ? 0.75 + 0.2 * unit(random) : 1;
  star.angle = elliptical ? M_PI * unit(random) : 0;
  return star;
}

// The star given a flux within the band's SNR, alone on a size x size field of its own (behind the
// daylight mosaic, measured on its luminance with the gain unknown, where `mosaic`; otherwise with
// gain 1), and measured from a click up to 2 pixels off, into the band: its squared error and
// bound, or a miss where no centre lies within 2 pixels of the truth.
void MeasureInBand(Band& band, Star star, int size, bool mosaic, std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0, 1);
  const Sky sky;
  star.flux = FluxFor(band.low + (band.high - band.low) * unit(random), star.fwhm, sky);
  const synthetic::Filters filters = mosaic ? synthetic::kDaylightMosaic : synthetic::Filters{};
  image::Image field = synthetic::Field(size, size, {star}, sky, random, true, filters);
  if (mosaic) image::MosaicLuminance(field);
  const std::optional<double> gain = mosaic ? std::nullopt : std::optional<double>(1.0);
  const StarMeasurement m = MeasureStar(image::ViewOf(field), star.x + 4 * unit(random) - 2,
                                        star.y + 4 * unit(random) - 2, 10, std::nullopt, gain);
  ++band.stars;
  band.flaggedBlended += m.blended;
  if (m.error != image::MeasureError::kNone || std::hypot(m.x - star.x, m.y - star.y) > 2) {
    ++band.missed;
    return;
  }
  const synthetic::Bound bound =
      synthetic::CramerRao(star, sky, field.width / 2.0, field.height / 2.0,
                           std::clamp(static_cast<int>(3 * star.fwhm), 6, 12), filters);
  band.errorSquares += std::pow(m.x - star.x, 2) + std::pow(m.y - star.y, 2);
  band.boundSquares += bound.x * bound.x + bound.y * bound.y;
  band.reportedSquares += m.xError * m.xError + m.yError * m.yError;
}

// The centres of many synthetic stars against the Cramer-Rao bound, band by band of SNR. Stars
// of FWHM 1.9 to 6, beta 2.5 to 4.5, half of them elliptical; each on its own sky with a
// gradient, Poisson and read noise, clicked up to 2 pixels off.
TEST(MeasureStar, ReachesTheCramerRaoBound) {
  std::vector<Band> bands = {{5, 10, 1.25}, {10, 20, 1.25}, {20, 50, 1.10}, {50, 200, 1.10}};
  std::mt19937_64 random(206265);
  constexpr int kSize = 64;
  constexpr int kStarsABand = 150;
  for (Band& band : bands) {
    for (int n = 0; n < kStarsABand; ++n) {
      MeasureInBand(band, DrawStar(random, kSize, 1.9, 4.1, n % 2 == 0), kSize, false, random);
    }
  }
  std::printf("SNR band   stars  missed  blended  RMS error / Cramer-Rao bound (limit)\n");
  for (const Band& band : bands) {
    const double ratio = std::sqrt(band.errorSquares / band.boundSquares);
    std::printf("%5.0f-%-4.0f %5d  %6d  %7d  %.3f (%.2f)\n", band.low, band.high, band.stars,
                band.missed, band.flaggedBlended, ratio, band.limit);
    EXPECT_LE(band.flaggedBlended, band.stars / 50) << "lone stars told blended";
    EXPECT_LE(ratio, band.limit) << "SNR " << band.low << " to " << band.high;
    EXPECT_LE(band.missed, band.low < 10 ? band.stars / 20 : 0) << "SNR " << band.low;
  }
}

// Undersampled stars (FWHM 1.3 to 1.9 px, as through a camera lens): a faint one's centre is its
// fit's, not a Gaussian window's, which weighs its few pixels by where their middles fall; a bright
// one's fit samples each pixel near the star finely on every side of it, so that the centre does
// not follow the grid. With the window's centre and the fine samples about the peak pixel, these
// came to 1.76 and 1.54 of the bound.
TEST(MeasureStar, CentresUndersampledStarsNearTheBound) {
  std::vector<Band> bands = {{5, 20, 1.25}, {200, 1000, 1.10}};
  std::mt19937_64 random(1296);
  constexpr int kSize = 48;
  for (Band& band : bands) {
    for (int n = 0; n < 150; ++n) {
      MeasureInBand(band, DrawStar(random, kSize, 1.3, 0.6, n % 2 == 0), kSize, false, random);
    }
    const double ratio = std::sqrt(band.errorSquares / band.boundSquares);
    std::printf("undersampled, SNR %.0f to %.0f: %.3f of the bound, %d missed\n", band.low,
                band.high, ratio, band.missed);
    EXPECT_LE(ratio, band.limit) << "SNR " << band.low << " to " << band.high;
    EXPECT_LE(band.missed, band.stars / 50) << "SNR " << band.low;
  }
}

// Faint undersampled stars (FWHM 0.9 to 1.9 px, SNR 5 to 10), on float data and behind a mosaic:
// the errors given are those the centres have. A fit that settled on a profile narrower than a
// pixel along an axis gave errors of up to thousands of pixels about centres within half a pixel
// of the truth, and the core's centre of light taking its place claimed half the first width:
// here the scatter came to 0.39 and 0.000 of the errors given, then 0.67 and 0.37.
TEST(MeasureStar, GivesFaintUndersampledStarsTheErrorsTheyHave) {
  std::mt19937_64 random(909);
  constexpr int kSize = 48;
  for (const bool mosaic : {false, true}) {
    Band band{5, 10, 0};
    for (int n = 0; n < 200; ++n) {
      MeasureInBand(band, DrawStar(random, kSize, 0.9, 1.0, n % 2 == 0), kSize, mosaic, random);
    }
    const double ratio = std::sqrt(band.errorSquares / band.reportedSquares);
    std::printf("faint undersampled stars%s: scatter %.3f of the errors given, %d missed\n",
                mosaic ? " on a mosaic" : "", ratio, band.missed);
    EXPECT_GE(ratio, 0.5) << (mosaic ? "mosaic" : "float");
    EXPECT_LE(ratio, 1.5) << (mosaic ? "mosaic" : "float");
  }
}

// Faint wide stars behind a colour mosaic, whose luminance filter spreads the noise into bumps a
// free profile fit can settle on: the fit alone came to 1.14 of the bound on these stars.
TEST(MeasureStar, CentresFaintWideStarsOnAMosaicNearTheBound) {
  std::mt19937_64 random(4848);
  constexpr int kSize = 48;
  Band band{5, 10, 1.11};
  for (int n = 0; n < 500; ++n)
    MeasureInBand(band, DrawStar(random, kSize, 4, 2, false), kSize, true, random);
  const double ratio = std::sqrt(band.errorSquares / band.boundSquares);
  std::printf("faint wide stars on a mosaic: %.3f of the bound, %d missed, %d told blended\n",
              ratio, band.missed, band.flaggedBlended);
  EXPECT_LE(ratio, band.limit);
  EXPECT_LE(band.missed, band.stars / 100);
  // The mosaic's noise bumps are no separate stars: a 3 x 3 mean of its luminance varies twice as
  // much as one of independent pixels.
  EXPECT_LE(band.flaggedBlended, band.stars / 50) << "lone stars told blended";
}

// Faint wide stars with wide wings (Moffat beta 1.6): the noise on a star's own wing is no
// separate star beside it, which would take part of the star from its fit.
TEST(MeasureStar, TakesNoBumpOnAFaintStarsWingForANeighbour) {
  std::mt19937_64 random(1616);
  constexpr int kSize = 64;
  Band band{10, 20, 1.25};
  for (int n = 0; n < 400; ++n) {
    Star star = DrawStar(random, kSize, 4.5, 1.5, n % 2 == 0);
    star.beta = 1.6;
    MeasureInBand(band, star, kSize, false, random);
  }
  std::printf("faint stars with wide wings: %d missed, %d told blended\n", band.missed,
              band.flaggedBlended);
  EXPECT_LE(band.flaggedBlended, band.stars / 50) << "lone stars told blended";
  EXPECT_LE(band.missed, band.stars / 200);
}

// Faint stars with wide wings, whose light the 3 x 3 mean holds too little of to stand out: found
// as a filter matched better to their width finds them.
TEST(MeasureStar, FindsFaintStarsWithWideWings) {
  std::mt19937_64 random(5656);
  std::uniform_real_distribution<double> unit(0, 1);
  constexpr int kSize = 64, kStars = 150;
  const Sky sky;
  int missed = 0;
  for (int n = 0; n < kStars; ++n) {
    Star star = DrawStar(random, kSize, 4.5, 1.5, n % 2 == 0);
    star.beta = 1.6;
    star.flux = FluxFor(5 + 3 * unit(random), star.fwhm, sky);
    const image::Image field = synthetic::Field(kSize, kSize, {star}, sky, random);
    const StarMeasurement m = MeasureStar(image::ViewOf(field), star.x + 4 * unit(random) - 2,
                                          star.y + 4 * unit(random) - 2, 10, std::nullopt, 1.0);
    missed += m.error != image::MeasureError::kNone || std::hypot(m.x - star.x, m.y - star.y) > 2;
  }
  std::printf("faint stars with wide wings, SNR 5 to 8: %d of %d missed\n", missed, kStars);
  // With the 3 x 3 mean alone, 55.
  EXPECT_LE(missed, 40);
}

// A click near a faint wide star whose noise raises a bump on its wing, a peak of the 3 x 3 mean
// nearer the click than the star's top and so outscoring it, is on the star. Found among 24000
// such stars (16-bit, FWHM 4.5 to 6, SNR 5 to 10, clicked up to 2 px off), each seed one whose
// bump was measured, 2.2 to 4.5 px from the truth; none went the other way.
TEST(MeasureStar, TakesNoBumpOnAFaintStarsWingForTheStar) {
  const Sky sky;
  for (const unsigned seed : {1480u, 5019u, 8485u, 16864u}) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    Star star{32 + unit(random) - 0.5,
              32 + unit(random) - 0.5,
              4.5 + 1.5 * unit(random),
              2.5 + 2 * unit(random),
              0.75 + 0.25 * unit(random),
              M_PI * unit(random),
              0};
    star.flux = FluxFor(5 + 5 * unit(random), star.fwhm, sky);
    image::Image field = synthetic::Field(64, 64, {star}, sky, random);
    for (float& v : field.pixels) v = std::round(v);
    field.integerValued = true;
    field.minimum = *std::min_element(field.pixels.begin(), field.pixels.end());
    field.maximum = *std::max_element(field.pixels.begin(), field.pixels.end());
    const double clickX = star.x + 4 * unit(random) - 2, clickY = star.y + 4 * unit(random) - 2;
    const StarMeasurement m =
        MeasureStar(image::ViewOf(field), clickX, clickY, 10, std::nullopt, 1.0);
    ASSERT_EQ(m.error, image::MeasureError::kNone) << seed;
    EXPECT_LT(std::hypot(m.x - star.x, m.y - star.y), 1) << seed;
  }
}

image::Image OneStar(const Star& star, int width = 64, int height = 64, std::uint64_t seed = 1) {
  std::mt19937_64 random(seed);
  return synthetic::Field(width, height, {star}, Sky{}, random);
}

TEST(MeasureStar, FlagsWhatTheUserIsToBeWarnedOf) {
  const Star bright = {32.3, 31.8, 3, 3, 1, 0, 200000};
  {
    image::Image clipped = OneStar(bright);
    for (float& v : clipped.pixels) v = std::min(v, 6000.0f);
    clipped.maximum = 6000;
    const StarMeasurement m = MeasureStar(image::ViewOf(clipped), 33, 31);
    EXPECT_TRUE(m.saturated);
    EXPECT_NEAR(m.x, bright.x, 0.1);  // from the wings
    EXPECT_NEAR(m.y, bright.y, 0.1);
    EXPECT_FALSE(m.nearEdge);
  }
  {
    const StarMeasurement m = MeasureStar(image::ViewOf(OneStar(bright)), 33, 31);
    EXPECT_FALSE(m.saturated);
    EXPECT_FALSE(m.blended);
    EXPECT_NEAR(m.fwhm, 3, 0.15);
    EXPECT_GT(m.snr, 100);
    EXPECT_FALSE(m.skyCutToBlack);
  }
  {
    // A processed picture, 8-bit, its black point two noises above the sky: nearly all the sky
    // is 0. The clipping of its sky left zeros alone and no noise, and the click found nothing.
    image::Image black = OneStar(bright);
    const Sky sky;
    const double noise = std::sqrt(sky.level + sky.readNoise * sky.readNoise);
    for (float& v : black.pixels) {
      v = static_cast<float>(std::clamp(std::round((v - sky.level - 2 * noise) / 8), 0.0, 255.0));
    }
    black.maximum = 255;
    const StarMeasurement m = MeasureStar(image::ViewOf(black), 33, 31);
    ASSERT_EQ(m.error, image::MeasureError::kNone);
    EXPECT_TRUE(m.skyCutToBlack);
    EXPECT_NEAR(m.x, bright.x, 0.1);
    EXPECT_NEAR(m.y, bright.y, 0.1);
    // And a narrow star black to the last pixel about it, out to beyond its own sky's annulus
    // (8 to 18 px): that annulus has no spread at all, and the noise is the one about the click.
    // Taken as none, it gave the fit no noise and the star an SNR of 10^17, as on one of
    // stellarium's pictures.
    const Star narrow = {32.3, 31.8, 1.6, 3, 1, 0, 20000};
    image::Image dark = OneStar(narrow);
    for (int y = 1; y <= dark.height; ++y) {
      for (int x = 1; x <= dark.width; ++x) {
        float& v = dark.pixels[static_cast<std::size_t>((y - 1) * dark.width + x - 1)];
        v = static_cast<float>(std::clamp(std::round((v - sky.level - 2 * noise) / 8), 0.0, 255.0));
        const double r = std::hypot(x - narrow.x, y - narrow.y);
        if (r > 4 && r < 20) v = 0;
      }
    }
    dark.maximum = 255;
    const StarMeasurement alone = MeasureStar(image::ViewOf(dark), 33, 31);
    ASSERT_EQ(alone.error, image::MeasureError::kNone);
    EXPECT_TRUE(alone.skyCutToBlack);
    EXPECT_GT(alone.noise, 0);
    EXPECT_LT(alone.snr, 1e4);
    EXPECT_NEAR(alone.x, narrow.x, 0.1);
  }
  {
    const Star atEdge = {3.2, 30.4, 3, 3, 1, 0, 50000};
    const StarMeasurement m = MeasureStar(image::ViewOf(OneStar(atEdge)), 3, 30);
    EXPECT_TRUE(m.nearEdge);
    EXPECT_NEAR(m.x, atEdge.x, 0.15);
  }
  {
    const StarMeasurement m = MeasureStar(image::ViewOf(OneStar({32, 32, 3, 3, 1, 0, 0})), 32, 32);
    EXPECT_EQ(m.error, image::MeasureError::kNoStar);
    // No sky to stand out of: a frame of one pixel, and a flat one.
    auto frame = [](int side, float value) {
      image::Image im;
      im.width = im.height = side;
      const std::vector<float> values(static_cast<std::size_t>(side * side), value);
      im.pixels.assign(values.begin(), values.end());
      im.minimum = im.maximum = value;
      return im;
    };
    EXPECT_EQ(MeasureStar(image::ViewOf(frame(1, 1000)), 1, 1).error, image::MeasureError::kNoStar);
    image::Image flat = frame(40, 500);
    flat.pixels[20 * 40 + 20] = 900;  // a hot pixel on a sky of no noise at all
    flat.maximum = 900;
    EXPECT_EQ(MeasureStar(image::ViewOf(flat), 21, 21).error, image::MeasureError::kNoStar);
  }
  {
    std::mt19937_64 random(7);
    const image::Image pair = synthetic::Field(
        64, 64, {{30, 32, 3, 3, 1, 0, 60000}, {35, 32.5, 3, 3, 1, 0, 30000}}, Sky{}, random);
    EXPECT_TRUE(MeasureStar(image::ViewOf(pair), 30, 32).blended);
  }
  {
    const image::Image field = OneStar(bright);
    EXPECT_EQ(MeasureStar(image::ViewOf(field), 0.4, 10).error, image::MeasureError::kOutsideImage);
    EXPECT_EQ(MeasureStar(image::ViewOf(field), 10, 64.6).error,
              image::MeasureError::kOutsideImage);
    EXPECT_EQ(MeasureStar(image::ViewOf(field), NAN, 10).error, image::MeasureError::kOutsideImage);
  }
}

// Clicks on a sky without stars find none, or on a colour mosaic's luminance, whose filter raises
// the noise's bumps to twice the height of independent pixels', hardly any: 37 in 100 did when
// held to independent pixels' noise.
TEST(MeasureStar, FindsNoStarOnAnEmptySky) {
  for (const bool mosaic : {false, true}) {
    int found = 0, clicks = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      std::mt19937_64 random(seed);
      image::Image field =
          synthetic::Field(128, 128, {}, Sky{}, random, true,
                           mosaic ? synthetic::kDaylightMosaic : synthetic::Filters{});
      if (mosaic) image::MosaicLuminance(field);
      for (int y = 20; y <= 108; y += 22) {
        for (int x = 20; x <= 108; x += 22) {
          ++clicks;
          found += MeasureStar(image::ViewOf(field), x, y).error == image::MeasureError::kNone;
        }
      }
    }
    EXPECT_LE(found, mosaic ? clicks / 20 : 0)
        << (mosaic ? "mosaic: " : "plain: ") << found << " of " << clicks;
  }
}

TEST(MeasureStar, FindsTheBrightestPeakWithinTheRadiusOnly) {
  std::mt19937_64 random(3);
  const image::Image field = synthetic::Field(
      96, 64, {{30, 32, 3, 3, 1, 0, 20000}, {60, 32, 3, 3, 1, 0, 80000}}, Sky{}, random);
  // 30 px from the brighter star: with a radius of 10 the fainter one is measured.
  const StarMeasurement m = MeasureStar(image::ViewOf(field), 32, 33, 10);
  EXPECT_NEAR(m.x, 30, 0.1);
  // A radius below 3 counts as 3.
  EXPECT_NEAR(MeasureStar(image::ViewOf(field), 32.5, 32, 0.5).x, 30, 0.1);
}

// The star under the cursor, not a brighter one farther off nor a hot pixel nearer: the peaks
// within the radius weighed by height and nearness.
TEST(MeasureStar, MeasuresTheStarAimedAt) {
  struct Case {
    std::vector<Star> stars;
    std::vector<std::pair<int, int>> hotPixels;
    double clickX, clickY;
    Star aimed;
    double within;  // pixels, on each axis
    const char* what;
  };
  const Star faint = {40.3, 32.2, 3, 3, 1, 0, 8000};
  const Star lone = {44.6, 31.7, 3, 3, 1, 0, 20000}, offHot = {45.2, 35.4, 3, 3, 1, 0, 20000};
  const Case cases[] = {
      {{faint, {49, 33, 3, 3, 1, 0, 40000}},
       {},
       40.5,
       32.3,
       faint,
       0.15,
       "5 x as bright, 9 px off"},
      {{offHot}, {{41, 33}}, 40, 32, offHot, 0.1, "a hot pixel at the cursor, the star 6 px off"},
      {{lone}, {}, 40, 32, lone, 0.1, "a lone star 4.6 px off"},
      // Its halo, brighter than this star's core half way between them, bends the sky the fit
      // takes as a plane: the centre is then the core's centre of light.
      {{faint, {51.8, 38.1, 3, 3, 1, 0, 3e6}},
       {},
       40,
       32,
       faint,
       0.25,
       "beside a saturated star 13 px off"},
  };
  for (const Case& c : cases) {
    std::mt19937_64 random(5);
    image::Image field = synthetic::Field(96, 64, c.stars, Sky{}, random);
    for (const auto& [x, y] : c.hotPixels) field.pixels[(y - 1) * 96 + (x - 1)] = 40000;
    for (float& v : field.pixels) v = std::min(v, 65535.0f);
    field.maximum = *std::max_element(field.pixels.begin(), field.pixels.end());
    const StarMeasurement m = MeasureStar(image::ViewOf(field), c.clickX, c.clickY, 10);
    ASSERT_EQ(m.error, image::MeasureError::kNone) << c.what;
    EXPECT_NEAR(m.x, c.aimed.x, c.within) << c.what;
    EXPECT_NEAR(m.y, c.aimed.y, c.within) << c.what;
    std::printf("%s: %+.3f %+.3f%s\n", c.what, m.x - c.aimed.x, m.y - c.aimed.y,
                m.centreOfLight ? ", from the core's light" : "");
  }
}

// Wherever the user clicks on a crowded frame with hot pixels, the centre stays within the search
// radius and on a star: on one of the true stars, or flagged as the core's centre of light.
TEST(MeasureStar, NeverLeavesTheRadiusNorLandsBetweenStars) {
  std::mt19937_64 random(77);
  std::uniform_real_distribution<double> unit(0, 1);
  int measured = 0, offStar = 0, centreOfLight = 0;
  for (int frame = 0; frame < 12; ++frame) {
    std::vector<Star> stars;
    for (int i = 0; i < 14; ++i) {
      stars.push_back({8 + 112 * unit(random), 8 + 80 * unit(random), 2 + 2 * unit(random), 3, 1, 0,
                       3000 * std::pow(100.0, unit(random))});
    }
    image::Image field = synthetic::Field(128, 96, stars, Sky{}, random);
    // Hot pixels on the sky and on the stars' wings; one within a pixel of a star's centre is
    // not told from its core.
    for (int placed = 0; placed < 6;) {
      const int hx = 1 + static_cast<int>(unit(random) * 128),
                hy = 1 + static_cast<int>(unit(random) * 96);
      const bool onACore = std::any_of(stars.begin(), stars.end(), [&](const Star& s) {
        return std::hypot(hx - s.x, hy - s.y) < 2;
      });
      if (onACore) continue;
      field.pixels[static_cast<std::size_t>(hy - 1) * 128 + (hx - 1)] = 30000;
      ++placed;
    }
    for (float& v : field.pixels) v = std::min(v, 65535.0f);
    field.maximum = *std::max_element(field.pixels.begin(), field.pixels.end());
    for (int click = 0; click < 40; ++click) {
      const double x = 1 + 127 * unit(random), y = 1 + 95 * unit(random);
      const StarMeasurement m = MeasureStar(image::ViewOf(field), x, y, 10);
      if (m.error != image::MeasureError::kNone) continue;
      ++measured;
      EXPECT_LE(std::hypot(m.x - x, m.y - y), 10) << "click " << x << ", " << y;
      double nearest = HUGE_VAL;
      for (const Star& s : stars) nearest = std::min(nearest, std::hypot(m.x - s.x, m.y - s.y));
      centreOfLight += m.centreOfLight;
      double second = HUGE_VAL;  // an unresolved pair is measured as one
      for (const Star& s : stars) {
        const double d = std::hypot(m.x - s.x, m.y - s.y);
        if (d > nearest) second = std::min(second, d);
      }
      offStar += !m.centreOfLight && nearest > 0.5 && second - nearest > 3;
    }
  }
  std::printf("%d measured, %d off a star, %d from the core's light\n", measured, offStar,
              centreOfLight);
  EXPECT_GT(measured, 100);
  EXPECT_EQ(offStar, 0);
}

// The noise on a bright star's diffraction spike raises peaks along it that no valley parts from
// the star. Clicked 13 px out, the star beyond the radius of 10, a spike's bump was measured as a
// star, unflagged, on 45 of the 54 clicks here; it is no star. A real star on a spike, out of that
// reach too, stands apart from it and is measured.
TEST(MeasureStar, TakesNoBumpOnADiffractionSpikeForAStar) {
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> unit(0, 1);
  int bumps = 0;
  for (int frame = 0; frame < 6; ++frame) {
    const Star bright{60 + unit(random), 60 + unit(random), 3.5, 3, 1, 0, 2e6};
    const Star onSpike{bright.x + 0.3, bright.y + 17, 3, 3, 1, 0, 3e4};
    image::Image field = synthetic::Field(120, 120, {bright, onSpike}, Sky{}, random);
    synthetic::AddDiffractionSpikes(field, {bright}, random);
    field.maximum = *std::max_element(field.pixels.begin(), field.pixels.end());
    const image::ImageView view = image::ViewOf(field);
    for (const auto& [dx, dy] : {std::pair{13.0, 0.0}, {-13.0, 0.0}, {0.0, -13.0}}) {
      for (const double along : {-0.15, 0.0, 0.15}) {
        const double x = bright.x + dx + (dx == 0 ? along : 0);
        const double y = bright.y + dy + (dy == 0 ? along : 0);
        const StarMeasurement m = MeasureStar(view, x, y, 10);
        bumps += m.error == image::MeasureError::kNone;
      }
    }
    const StarMeasurement star = MeasureStar(view, onSpike.x, onSpike.y, 10);
    ASSERT_EQ(star.error, image::MeasureError::kNone) << "frame " << frame;
    EXPECT_LT(std::hypot(star.x - onSpike.x, star.y - onSpike.y), 0.3) << "frame " << frame;
  }
  EXPECT_EQ(bumps, 0);
}

TEST(MeasureStar, KeepsToTheClickedStarBesideABrighterOne) {
  // A neighbour whose core lies within the first estimate of this star's reach, and one whose
  // wings alone reach into the fitting window: neither may pull the centre over.
  struct Case {
    Star star, neighbour;
    const char* what;
  };
  const Case cases[] = {
      {{40.3, 30.6, 2.9, 3, 1, 0, 15000}, {49.8, 42.7, 2.9, 3, 1, 0, 60000}, "5 FWHM, 4 x"},
      {{40.1, 30.3, 3.1, 3, 1, 0, 32000}, {51.0, 38.0, 3.2, 3, 1, 0, 460000}, "4 FWHM, 14 x"},
  };
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      std::mt19937_64 random(seed);
      const image::Image field = synthetic::Field(96, 64, {c.star, c.neighbour}, Sky{}, random);
      const StarMeasurement m = MeasureStar(image::ViewOf(field), c.star.x, c.star.y, 3);
      EXPECT_NEAR(m.x, c.star.x, 0.08) << c.what << ", seed " << seed;
      EXPECT_NEAR(m.y, c.star.y, 0.08) << c.what << ", seed " << seed;
    }
  }
}

// Saturated stars on a calibrated frame: each pixel's response differs by 1 % or 2 %, the sensor
// clips at 65535, and the flat field's division puts each clipped pixel of a core at its own
// level, so that the top is neither exactly flat nor all at the data's maximum. Taken for
// unclipped, these cores gave centres 0.53 px RMS from the truth with errors of 0.009 px, 6 in 60
// blended with a bump on their own top. At 2 %, a top told flat to 5 % of its height and the fit
// taking the pixels down to 2 % below it left 58 in 300 unflagged and 0.13 px RMS.
TEST(MeasureStar, TakesACalibratedClippedCoreForSaturated) {
  for (const double spread : {0.01, 0.02}) {
    std::mt19937_64 random(65535);
    std::uniform_real_distribution<double> unit(0, 1);
    double scatter = 0, reported = 0;
    int saturated = 0, blended = 0;
    constexpr int kStars = 60;
    for (int n = 0; n < kStars; ++n) {
      Star star = DrawStar(random, 80, 2, 4, n % 2 == 0);
      star.flux = 3e6 * std::pow(30.0, unit(random));
      image::Image field = synthetic::Field(80, 80, {star}, Sky{}, random);
      synthetic::ClipThroughResponse(field, spread, random);
      const StarMeasurement m = MeasureStar(image::ViewOf(field), star.x + unit(random) - 0.5,
                                            star.y + unit(random) - 0.5, 10, std::nullopt, 1.0);
      ASSERT_EQ(m.error, image::MeasureError::kNone);
      saturated += m.saturated;
      blended += m.blended;
      scatter += std::pow(m.x - star.x, 2) + std::pow(m.y - star.y, 2);
      reported += m.xError * m.xError + m.yError * m.yError;
    }
    const double rms = std::sqrt(scatter / (2 * kStars));
    const double given = std::sqrt(reported / (2 * kStars));
    std::printf(
        "calibrated saturated stars, response %.0f %%: %d of %d saturated, %d blended, "
        "%.4f px RMS, %.4f given\n",
        100 * spread, saturated, kStars, blended, rms, given);
    // A core clipped on fewer than nine pixels is not told flat; those few barely move its fit.
    EXPECT_GE(saturated, kStars * 9 / 10) << spread;
    EXPECT_EQ(blended, 0) << spread;
    EXPECT_LE(rms, 0.005) << spread;
    EXPECT_LE(rms, 1.5 * given) << spread;
  }
}

// A bright star clipped over 30 and 50 px, as Vega or the Pleiades' brightest are at a long focal
// length: a click anywhere on its top measures it, about the middle of the top and from its
// wings, whose fit settles. A window about the top's brightest pixel held part of the top and the
// wings of one side, 0.3 to 4.8 px off; the annulus of the sky about a click on the wider one lay
// on the top itself.
TEST(MeasureStar, MeasuresAStarClippedOverTensOfPixels) {
  for (const double clippedRadius : {15.0, 25.0}) {
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int n = 0; n < 6; ++n) {
      const double fwhm = 3 + 2 * unit(random);
      const double alpha = fwhm / 2 / std::sqrt(std::pow(2.0, 1 / 3.0) - 1);  // beta 3
      const double peak = 65535 * std::pow(1 + std::pow(clippedRadius / alpha, 2), 3);
      const Star star{
          100 + unit(random), 100 + unit(random), fwhm, 3, 1, 0, peak * M_PI * alpha * alpha / 2};
      image::Image field = synthetic::Field(200, 200, {star}, Sky{}, random);
      synthetic::ClipThroughResponse(field, 0, random);
      const double angle = 2 * M_PI * unit(random), off = 12 * std::sqrt(unit(random));
      const StarMeasurement m = MeasureStar(image::ViewOf(field), star.x + off * std::cos(angle),
                                            star.y + off * std::sin(angle), 20, std::nullopt, 1.0);
      ASSERT_EQ(m.error, image::MeasureError::kNone) << clippedRadius << ", star " << n;
      EXPECT_TRUE(m.saturated) << clippedRadius << ", star " << n;
      EXPECT_LE(std::hypot(m.x - star.x, m.y - star.y), 0.1) << clippedRadius << ", star " << n;
      // The fit's, not the half width of the top that a centre of light is given.
      EXPECT_LE(std::max(m.xError, m.yError), 0.1) << clippedRadius << ", star " << n;
    }
  }
}

// A faint star on the wing of a much brighter one: beside a star 1500 times as bright, clipped
// over some 7 px, at 8 px the wing's slope outweighs the faint star's own, and the click measured
// the bright star, unflagged; at 12 px it found nothing; at 20 px the fit was drawn down the wing,
// and a third of the stars were given the core's light with errors of 3 to 4 px. With the bright
// star's profile taken off, the faint one is measured, and flagged as having a neighbour where it
// had no peak of its own.
TEST(MeasureStar, MeasuresAFaintStarOnTheWingOfABrighterOne) {
  struct Case {
    double apart;
    double within;  // of the truth, each faint star measured
    int onBright;   // the most clicks that still measure the bright star
    double brightFlux;
    bool clipped;
    bool flagged;  // every faint star flagged as having a neighbour: it had no peak of its own
  };
  constexpr int kStars = 12;
  // Not clipped, 300 and 30 times as bright: every click 8 px from the first measured the bright
  // star, and 10 px from the second gave centres 1.4 px RMS off.
  const Case cases[] = {{8, 1.0, kStars / 6, 3e7, true, true},
                        {12, 0.2, 0, 3e7, true, true},
                        {20, 0.15, 0, 3e7, true, false},
                        {8, 0.25, 0, 6e6, false, true},
                        {10, 0.15, 0, 6e5, false, false}};
  for (const Case& c : cases) {
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> unit(0, 1);
    double scatter = 0, reported = 0;
    int onBright = 0, faintOnes = 0;
    for (int n = 0; n < kStars; ++n) {
      const double fwhm = 3 + unit(random), angle = 2 * M_PI * unit(random);
      const Star faint{60 + unit(random), 60 + unit(random), fwhm, 3, 1, 0, 20000};
      const Star bright{faint.x + c.apart * std::cos(angle),
                        faint.y + c.apart * std::sin(angle),
                        fwhm,
                        3,
                        1,
                        0,
                        c.brightFlux};
      image::Image field = synthetic::Field(120, 120, {faint, bright}, Sky{}, random);
      if (c.clipped) synthetic::ClipThroughResponse(field, 0, random);
      const StarMeasurement m = MeasureStar(image::ViewOf(field), faint.x + unit(random) - 0.5,
                                            faint.y + unit(random) - 0.5, 10, std::nullopt, 1.0);
      ASSERT_EQ(m.error, image::MeasureError::kNone) << c.apart << " px, star " << n;
      if (std::hypot(m.x - bright.x, m.y - bright.y) < 1) {
        ++onBright;
        continue;
      }
      ++faintOnes;
      EXPECT_LE(std::hypot(m.x - faint.x, m.y - faint.y), c.within) << c.apart << " px, star " << n;
      EXPECT_TRUE(m.blended || !c.flagged) << c.apart << " px, star " << n;
      EXPECT_FALSE(m.saturated || m.centreOfLight) << c.apart << " px, star " << n;
      scatter += std::pow(m.x - faint.x, 2) + std::pow(m.y - faint.y, 2);
      reported += m.xError * m.xError + m.yError * m.yError;
    }
    EXPECT_LE(onBright, c.onBright) << c.apart;
    const double rms = std::sqrt(scatter / (2 * std::max(faintOnes, 1)));
    const double given = std::sqrt(reported / (2 * std::max(faintOnes, 1)));
    std::printf(
        "faint star %.0f px from a %s one: %d of %d on the bright one; %.3f px RMS, "
        "%.3f given\n",
        c.apart, c.clipped ? "clipped" : "brighter", onBright, kStars, rms, given);
    // The errors given hold the bright star's profile's own.
    EXPECT_LE(rms, 1.5 * given) << c.apart;
    EXPECT_GE(rms, given / 2) << c.apart;
  }
}

// The errors a measurement reports are those its centres really have, over many draws of the
// noise: with the gain known or estimated from the star's own residuals, and on a colour mosaic's
// luminance, whose filter shares each pixel's noise with its neighbours' and on a sharp bright
// star leaves the mosaic's pattern in the residuals. They set the focal length's error.
TEST(MeasureStar, ReportsTheErrorsItsCentresHave) {
  struct Case {
    bool mosaic;
    bool gainKnown;
    double fwhm, flux;
    double low = 0.8, high = 1.2;  // the scatter over the reported error
  };
  std::vector<Case> cases;
  for (const bool mosaic : {false, true}) {
    for (const double fwhm : {1.5, 2.0, 3.5, 6.0}) {
      for (const double flux : {3000.0, 30000.0}) {
        cases.push_back({mosaic, false, fwhm, flux});
        if (!mosaic) cases.push_back({mosaic, true, fwhm, flux});
      }
    }
  }
  for (const Case& c : cases) {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    double scatter = 0, reported = 0;
    int missed = 0;  // a faint wide star now and then sinks into its noise
    constexpr int kDraws = 150;
    for (int draw = 0; draw < kDraws; ++draw) {
      const Star star = {32 + offset(random), 32 + offset(random), c.fwhm, 3, 1, 0, c.flux};
      image::Image field =
          synthetic::Field(64, 64, {star}, Sky{}, random, true,
                           c.mosaic ? synthetic::kDaylightMosaic : synthetic::Filters{});
      if (c.mosaic) image::MosaicLuminance(field);
      const StarMeasurement m =
          MeasureStar(image::ViewOf(field), 32, 32, 10, std::nullopt,
                      c.gainKnown ? std::optional<double>(1.0) : std::nullopt);
      if (m.error != image::MeasureError::kNone) {
        ++missed;
        continue;
      }
      scatter += std::pow(m.x - star.x, 2) + std::pow(m.y - star.y, 2);
      reported += m.xError * m.xError + m.yError * m.yError;
    }
    EXPECT_LE(missed, 3);
    const double ratio = std::sqrt(scatter / reported);
    EXPECT_GE(ratio, c.low) << (c.mosaic ? "mosaic" : "plain") << " gain " << c.gainKnown
                            << " fwhm " << c.fwhm << " flux " << c.flux;
    EXPECT_LE(ratio, c.high) << (c.mosaic ? "mosaic" : "plain") << " gain " << c.gainKnown
                             << " fwhm " << c.fwhm << " flux " << c.flux;
  }
}

}  // namespace
