// The brightest stars of a whole frame, as a plate solver is given them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "image/detail/luminance.h"
#include "image/star_list.h"
#include "synthetic_star.h"

namespace {

// Whether a listed star lies within `within` px of one of `stars`.
bool NearOneOf(const std::vector<synthetic::Star>& stars, const image::ListedStar& s,
               double within) {
  return std::any_of(stars.begin(), stars.end(), [&](const synthetic::Star& t) {
    return std::hypot(t.x - s.x, t.y - s.y) < within;
  });
}

TEST(FindStars, ListsTheBrightestStarsBrightestFirstAtTheirCentres) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<synthetic::Star> stars;
  for (int i = 0; i < 40; ++i) {
    stars.push_back({20 + 560 * unit(random), 20 + 360 * unit(random), 2.5 + unit(random), 3, 1, 0,
                     3000 * std::pow(1.15, i)});
  }
  synthetic::Sky sky;
  image::Image field = synthetic::Field(600, 400, stars, sky, random);
  // A hot pixel, brighter than any star's peak, and a blank patch: neither is a star.
  field.pixels[200 * 600 + 300] = 60000;
  for (int y = 50; y < 60; ++y) {
    for (int x = 500; x < 510; ++x) field.pixels[static_cast<std::size_t>(y) * 600 + x] = NAN;
  }
  field.maximum = 60000;

  const std::vector<image::ListedStar> listed = image::FindStars(field, 25);
  ASSERT_EQ(listed.size(), 25u);
  for (std::size_t i = 1; i < listed.size(); ++i) EXPECT_GE(listed[i - 1].flux, listed[i].flux);
  // Each a real star, measured to a small fraction of a pixel; the brightest 20 all there
  // (near-equal fluxes at the end of the list may change places with noise).
  std::vector<bool> found(stars.size());
  for (const image::ListedStar& s : listed) {
    const auto nearest = std::min_element(stars.begin(), stars.end(), [&](auto& a, auto& b) {
      return std::hypot(a.x - s.x, a.y - s.y) < std::hypot(b.x - s.x, b.y - s.y);
    });
    EXPECT_LT(std::hypot(nearest->x - s.x, nearest->y - s.y), 0.1) << s.x << ", " << s.y;
    found[static_cast<std::size_t>(nearest - stars.begin())] = true;
    EXPECT_GT(s.fwhm, 2);
  }
  for (std::size_t i = stars.size() - 20; i < stars.size(); ++i) EXPECT_TRUE(found[i]) << i;
}

// Stars as sharp as a pixel (a short focal length's, 7″ a pixel) beside hot pixels and cosmic rays
// as bright: the profile tells them apart, where a width cut would drop both.
TEST(FindStars, KeepsUndersampledStarsAndDropsLonePixels) {
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<synthetic::Star> stars;
  for (int i = 0; i < 24; ++i) {
    stars.push_back({30 + 540 * unit(random), 30 + 340 * unit(random), 0.9 + 0.2 * unit(random), 3,
                     1, 0, 20000.0 + 2000 * i});
  }
  image::Image field = synthetic::Field(600, 400, stars, synthetic::Sky{}, random);
  std::vector<std::pair<int, int>> hot;
  for (int i = 0; i < 24; ++i) {
    const int x = 10 + static_cast<int>(580 * unit(random)),
              y = 10 + static_cast<int>(380 * unit(random));
    hot.push_back({x, y});
    field.pixels[static_cast<std::size_t>(y - 1) * 600 + (x - 1)] += 8000 + 1000 * i;
  }
  field.maximum = 60000;
  const std::vector<image::ListedStar> listed = image::FindStars(field, 100);
  int stars_found = 0, pixels_found = 0;
  for (const image::ListedStar& s : listed) {
    const bool isStar = NearOneOf(stars, s, 0.5);
    const bool isHot = std::any_of(hot.begin(), hot.end(), [&](const auto& h) {
      return std::hypot(h.first - s.x, h.second - s.y) < 0.5;
    });
    stars_found += isStar;
    pixels_found += isHot && !isStar;
  }
  EXPECT_GE(stars_found, 22);
  EXPECT_EQ(pixels_found, 0);
}

// Saturated stars, flat at the data's maximum over a few to a few dozen pixels, as a real sky's
// brightest are: they are the ones a catalogue match needs, so they are kept, flagged, centred,
// and come first. Two of them lie 2.8 FWHM apart, the fainter a quarter of a pixel off for it. On a
// calibrated frame the same from nine clipped pixels on: each pixel's response differs by 1 % and
// the flat field's division puts each clipped pixel at its own level. There the second brightest,
// clipped over its whole 7 x 7 box, was lost while the list measured it from one of its top's
// bumps, the centre beyond the list's search radius, and not from the top's middle.
TEST(FindStars, KeepsSaturatedStarsFirstAndCentred) {
  for (const bool calibrated : {false, true}) {
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<synthetic::Star> stars;
    for (int i = 0; i < 30; ++i) {
      stars.push_back({25 + 550 * unit(random), 25 + 350 * unit(random), 2.5 + unit(random), 3, 1,
                       0, 5000 * std::pow(1.4, i)});
    }
    image::Image field = synthetic::Field(600, 400, stars, synthetic::Sky{}, random);
    constexpr float kFull = 65535;
    std::normal_distribution<double> response(1, 0.01);
    std::vector<char> clipped(field.pixels.size());
    for (std::size_t i = 0; i < field.pixels.size(); ++i) {
      const double gain = calibrated ? response(random) : 1;
      clipped[i] = field.pixels[i] * gain >= kFull;
      field.pixels[i] = static_cast<float>(std::min<double>(field.pixels[i] * gain, kFull) / gain);
    }
    field.maximum = *std::max_element(field.pixels.begin(), field.pixels.end());
    const std::vector<image::ListedStar> listed = image::FindStars(field, 30);
    const char* kind = calibrated ? ", calibrated" : "";
    // Each star's place in the list, and how many of its pixels are clipped.
    std::vector<long> place(stars.size(), -1);
    int saturatedStars = 0;
    for (std::size_t t = 0; t < stars.size(); ++t) {
      const synthetic::Star& s = stars[t];
      int flat = 0;
      for (int y = -3; y <= 3; ++y) {
        for (int x = -3; x <= 3; ++x) {
          const long px = std::lround(s.x) + x, py = std::lround(s.y) + y;
          flat += clipped[static_cast<std::size_t>((py - 1) * 600 + px - 1)];
        }
      }
      const auto it = std::find_if(listed.begin(), listed.end(), [&](const image::ListedStar& l) {
        return std::hypot(l.x - s.x, l.y - s.y) < 0.25;
      });
      if (flat < (calibrated ? 9 : 2)) continue;
      ++saturatedStars;
      ASSERT_NE(it, listed.end()) << "star " << t << ", " << flat << " pixels clipped" << kind;
      EXPECT_TRUE(it->saturated) << t << kind;
      place[t] = it - listed.begin();
    }
    EXPECT_GE(saturatedStars, 10);  // up to the whole 7 x 7 box flat
    // Brightest first: the saturated stars head the list in the order of their true brightness.
    long expected = 0;
    for (std::size_t t = stars.size(); t-- > 0;) {
      if (place[t] >= 0) {
        EXPECT_EQ(place[t], expected++) << "star " << t << kind;
      }
    }
  }
}

// Saturated stars on a calibrated frame: each pixel's response differs by 1 %, and the flat
// field's division puts each clipped pixel at its own level, so that a top is neither flat nor at
// the data's maximum. Each is listed once, flagged, at its centre; while the list looked for the
// top's own highest pixel at the measured centre, 4 of these 15 were lost.
TEST(FindStars, KeepsSaturatedStarsOfACalibratedFrame) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<synthetic::Star> stars;
  for (int i = 0; i < 40; ++i) {
    synthetic::Star s{
        20 + 360 * unit(random), 20 + 360 * unit(random), 2.5 + 2 * unit(random), 3, 1, 0, 0};
    s.flux = i < 15 ? 3e6 * std::pow(30.0, unit(random)) : 2e4 * std::pow(30.0, unit(random));
    stars.push_back(s);
  }
  image::Image field = synthetic::Field(400, 400, stars, synthetic::Sky{}, random);
  synthetic::ClipThroughResponse(field, 0.01, random);
  const std::vector<image::ListedStar> listed = image::FindStars(field, 300);
  for (std::size_t t = 0; t < 15; ++t) {
    int near = 0;
    bool saturated = false;
    for (const image::ListedStar& l : listed) {
      if (std::hypot(l.x - stars[t].x, l.y - stars[t].y) < 0.25) ++near, saturated = l.saturated;
    }
    EXPECT_EQ(near, 1) << "star " << t;
    EXPECT_TRUE(saturated) << "star " << t;
  }
}

// A reflector's bright stars, one clipped, with four diffraction spikes each: the noise on a spike
// raises peaks along it that no valley parts from the star, and the list held 41 such "stars"
// about these two, as bright as real ones. Real stars stay, one of them 3 px beside a spike.
TEST(FindStars, LeavesOutBumpsOnDiffractionSpikes) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> unit(0, 1);
  const std::vector<synthetic::Star> bright = {{80.3, 90.6, 3.5, 3, 1, 0, 2e7},
                                               {210.7, 200.2, 3.5, 3, 1, 0, 2e6}};
  std::vector<synthetic::Star> stars = {{110.4, 93.6, 3, 3, 1, 0, 5e4}};  // beside a spike
  while (stars.size() < 16) {
    const synthetic::Star s{15 + 270 * unit(random),          15 + 270 * unit(random), 3, 3, 1, 0,
                            2e4 * std::pow(5.0, unit(random))};
    // Off the spikes' lines, and clear of the bright stars' cores.
    const bool clear = std::all_of(bright.begin(), bright.end(), [&](const synthetic::Star& b) {
      return std::fabs(s.x - b.x) > 8 && std::fabs(s.y - b.y) > 8;
    });
    if (clear) stars.push_back(s);
  }
  std::vector<synthetic::Star> all = stars;
  all.insert(all.end(), bright.begin(), bright.end());
  image::Image field = synthetic::Field(300, 300, all, synthetic::Sky{}, random);
  synthetic::AddDiffractionSpikes(field, bright, random);
  for (float& v : field.pixels) v = std::min(v, 65535.0f);
  field.maximum = 65535;
  const std::vector<image::ListedStar> listed = image::FindStars(field, 100);
  int real = 0, bumps = 0;
  for (const image::ListedStar& l : listed) {
    const bool isStar = NearOneOf(all, l, 1);
    real += isStar;
    bumps += !isStar;
  }
  EXPECT_EQ(real, 18);
  // One may stay where a spike is faint, 180 px out: there a bump is mostly its noise, and the
  // ridge past it holds under a third of its height.
  EXPECT_LE(bumps, 1);
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const image::ListedStar& l) {
    return std::hypot(l.x - stars.front().x, l.y - stars.front().y) < 0.25;
  })) << "the star beside a spike";
}

// A nebula's knots, brighter than the stars but four times as wide, are no stars for a catalogue.
TEST(FindStars, LeavesOutWhatIsWiderThanTheStars) {
  std::mt19937_64 random(41);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<synthetic::Star> stars, knots;
  for (int i = 0; i < 40; ++i) {
    stars.push_back(
        {20 + 560 * unit(random), 20 + 360 * unit(random), 2.5, 3, 1, 0, 20000.0 + 2000 * i});
  }
  for (int i = 0; i < 6; ++i) {
    knots.push_back({40 + 520 * unit(random), 40 + 320 * unit(random), 10, 3, 1, 0, 400000});
  }
  std::vector<synthetic::Star> all = stars;
  all.insert(all.end(), knots.begin(), knots.end());
  const image::Image field = synthetic::Field(600, 400, all, synthetic::Sky{}, random);
  for (const image::ListedStar& s : image::FindStars(field, 100)) {
    for (const synthetic::Star& k : knots) {
      EXPECT_GT(std::hypot(s.x - k.x, s.y - k.y), 3) << "a knot listed at " << s.x << ", " << s.y;
    }
  }
}

TEST(FindStars, FindsNothingOnAnEmptySkyOrATinyImage) {
  std::mt19937_64 random(3);
  const image::Image empty = synthetic::Field(300, 200, {}, synthetic::Sky{}, random);
  EXPECT_TRUE(image::FindStars(empty, 100).empty());
  const image::Image tiny = synthetic::Field(4, 4, {}, synthetic::Sky{}, random);
  EXPECT_TRUE(image::FindStars(tiny, 100).empty());
  EXPECT_TRUE(image::FindStars(empty, 0).empty());
  // Behind a colour mosaic, whose luminance filter spreads the noise into star-sized bumps.
  image::Image mosaic =
      synthetic::Field(600, 400, {}, synthetic::Sky{}, random, true, synthetic::kDaylightMosaic);
  image::MosaicLuminance(mosaic);
  EXPECT_EQ(image::FindStars(mosaic, 100).size(), 0u);
}

}  // namespace
