// The clipped sky of an annulus against a plain reference: every round's median from a full sort
// of what is left, the clipping by the same rule. The level must be the same number; the noise may
// differ only in the order its squares were added.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "image/detail/background.h"

namespace {

image::LocalSky Reference(std::vector<float> values) {
  image::LocalSky sky;
  double first = 0;
  for (int round = 0; round < 8 && values.size() >= 3; ++round) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    double median = values[middle];
    if (values.size() % 2 == 0) median = (median + values[middle - 1]) / 2;
    double sum = 0;
    for (const float v : values) sum += (v - median) * (v - median);
    const double deviation = std::sqrt(sum / static_cast<double>(values.size() - 1));
    sky = {median, deviation, static_cast<int>(values.size())};
    if (round == 0) first = deviation;
    const auto kept = std::remove_if(values.begin(), values.end(), [&](float v) {
      return std::fabs(v - median) > 3 * deviation;
    });
    if (kept == values.end() || deviation == 0) break;
    values.erase(kept, values.end());
    // Left with one value, a sky cut to black: its noise is the first round's spread.
    const float only = values.front();
    if (std::all_of(values.begin(), values.end(), [&](float v) { return v == only; })) {
      return {only, first, static_cast<int>(values.size()), true};
    }
  }
  return sky;
}

struct Case {
  const char* name;
  double level, noise;
  bool whole;           // values rounded to whole numbers, with many ties
  int low, high;        // outliers below and above the sky
  double nanShare;      // of the annulus's pixels
  double inner, outer;  // the annulus
};

TEST(LocalSky, MatchesAPlainClippedMedianRoundByRound) {
  const Case cases[] = {
      {"float sky, stars above", 1000, 10, false, 0, 40, 0, 12, 24},
      {"16-bit sky, ties", 800, 3, true, 0, 25, 0, 12, 24},
      {"outliers on both sides", 500, 5, false, 30, 30, 0, 8, 18},
      {"a few pixels, even count", 100, 2, false, 1, 1, 0, 1.5, 2.5},
      {"blanks among them", 1000, 10, false, 5, 20, 0.2, 12, 24},
      {"a flat sky", 42, 0, true, 0, 0, 0, 8, 18},
      {"heavy tail above", 300, 4, true, 0, 400, 0, 12, 24},
  };
  std::mt19937_64 random(11);
  for (const Case& c : cases) {
    for (int draw = 0; draw < 20; ++draw) {
      const int side = 61;
      std::vector<float> pixels(static_cast<std::size_t>(side) * side);
      std::normal_distribution<double> noise(c.level, c.noise);
      std::uniform_real_distribution<double> unit(0, 1);
      for (float& p : pixels) {
        const double v = c.noise > 0 ? noise(random) : c.level;
        p = static_cast<float>(c.whole ? std::round(v) : v);
        if (unit(random) < c.nanShare) p = NAN;
      }
      const double cx = 31 + unit(random) - 0.5, cy = 31 + unit(random) - 0.5;
      std::vector<float> annulus;
      for (int y = 1; y <= side; ++y) {
        for (int x = 1; x <= side; ++x) {
          float& p = pixels[static_cast<std::size_t>(y - 1) * side + (x - 1)];
          const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          if (r2 < c.inner * c.inner || r2 > c.outer * c.outer) continue;
          // Outliers placed in the annulus, where the measurement sees them.
          if (!std::isnan(p) && unit(random) < 0.02) {
            if (c.low > 0 && unit(random) < 0.5) p = static_cast<float>(c.level - c.low * c.noise);
            if (c.high > 0 && unit(random) < 0.5)
              p = static_cast<float>(c.level + c.high * (c.noise + 1));
          }
          if (!std::isnan(p)) annulus.push_back(p);
        }
      }
      const image::ImageView view{pixels.data(), side, side, 65535.0f, false};
      const image::LocalSky got = image::MeasureLocalSky(view, cx, cy, c.inner, c.outer);
      // The reference takes the same sample the measurement does: every k-th of at most 500.
      if (annulus.size() > 500) {
        const std::size_t stride = (annulus.size() + 499) / 500;
        std::vector<float> sample;
        for (std::size_t k = 0; k < annulus.size(); k += stride) sample.push_back(annulus[k]);
        annulus = sample;
      }
      const image::LocalSky want = Reference(annulus);
      EXPECT_EQ(got.level, want.level) << c.name << ", draw " << draw;
      EXPECT_NEAR(got.noise, want.noise, 1e-12 * std::max(1.0, want.noise)) << c.name;
      EXPECT_EQ(got.pixels, want.pixels) << c.name << ", draw " << draw;
      EXPECT_EQ(got.cutToBlack, want.cutToBlack) << c.name << ", draw " << draw;
    }
  }
}

// A processed picture's sky cut to black: zeros, a few ones and the odd faint star's pixel.
// Clipped on, it came to zeros alone and no noise, as a flat frame has, and a click on a bright
// star there found «nessuna stella». Its noise is the spread of the whole annulus, and it is told
// as cut to black; a flat frame still has no noise.
TEST(LocalSky, KeepsANoiseOnASkyCutToBlack) {
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> unit(0, 1);
  constexpr int kSide = 61;
  std::vector<float> black(static_cast<std::size_t>(kSide) * kSide, 0);
  for (float& p : black) {
    const double u = unit(random);
    p = u < 0.04 ? 1.0f : u < 0.05 ? static_cast<float>(2 + std::floor(18 * unit(random))) : 0.0f;
  }
  const image::LocalSky sky =
      image::MeasureLocalSky({black.data(), kSide, kSide, 255.0f, false}, 31, 31, 12, 24);
  EXPECT_EQ(sky.level, 0);
  EXPECT_GT(sky.noise, 0.5);
  EXPECT_LT(sky.noise, 5);
  EXPECT_TRUE(sky.cutToBlack);
  const std::vector<float> flat(black.size(), 7);
  const image::LocalSky none =
      image::MeasureLocalSky({flat.data(), kSide, kSide, 255.0f, false}, 31, 31, 12, 24);
  EXPECT_EQ(none.noise, 0);
  EXPECT_FALSE(none.cutToBlack);
}

// Where a vignetted edge darkens a third of the annulus, the whole annulus's median lies well below
// the sky beside its centre, and the higher side's level does not; on a flat sky the two are one,
// but where the halves' medians differ by chance.
TEST(LocalSky, HigherSideIsTheSkyBesideTheCentreWhereTheSkyBends) {
  std::mt19937_64 random(12);
  constexpr int kSide = 61, kDraws = 200;
  constexpr double kLevel = 100, kNoise = 4;
  int flatMoved = 0;
  for (int draw = 0; draw < kDraws; ++draw) {
    for (const bool edge : {false, true}) {
      std::vector<float> pixels(static_cast<std::size_t>(kSide) * kSide);
      std::normal_distribution<double> noise(0, kNoise);
      for (int y = 1; y <= kSide; ++y) {
        for (int x = 1; x <= kSide; ++x) {
          const double dark = edge && x < 23 ? 3 * kNoise : 0;
          pixels[static_cast<std::size_t>(y - 1) * kSide + (x - 1)] =
              static_cast<float>(kLevel - dark + noise(random));
        }
      }
      const image::ImageView view{pixels.data(), kSide, kSide, 65535.0f, false};
      const image::LocalSky whole = image::MeasureLocalSky(view, 31, 31, 12, 24);
      const double higher = image::HigherSideLevel(view, 31, 31, 12, 24, whole);
      if (edge) {
        EXPECT_LT(whole.level, kLevel - 0.3 * kNoise) << "draw " << draw;
        EXPECT_NEAR(higher, kLevel, 0.25 * kNoise) << "draw " << draw;
      } else {
        EXPECT_NEAR(higher, kLevel, 0.25 * kNoise) << "draw " << draw;
        flatMoved += higher != whole.level;
      }
    }
  }
  std::printf("flat skies whose higher side moved: %d of %d\n", flatMoved, kDraws);
  EXPECT_LE(flatMoved, kDraws / 10);
}

}  // namespace
