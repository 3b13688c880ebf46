#include "calculation/focal_length_uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Worked by hand: sigma_F / F = sqrt(s1^2 + s2^2) / L, each s the centre's error along the
// baseline.
TEST(PropagateCentreErrors, GivesTheBaselinesRelativeError) {
  const struct {
    const char* what;
    double dx, dy;
    CentreError a, b;
    double f;
    double relative;
  } cases[] = {
      {"60 px, 0.3 px each", 60, 0, {0.3, 0.3}, {0.3, 0.3}, 1000, std::sqrt(0.18) / 60},
      {"1500 px, 0.3 px each", 0, -1500, {0.3, 0.3}, {0.3, 0.3}, 1000, std::sqrt(0.18) / 1500},
      {"0.1 px each, the default", 486.5, 0, {0.1, 0.1}, {0.1, 0.1}, 2063, std::sqrt(0.02) / 486.5},
      // A 3-4-5 baseline: only star 1 errs, 0.1 along X and 0.2 along Y.
      {"along the diagonal", 30, 40, {0.1, 0.2}, {0, 0}, 500, std::sqrt(0.0036 + 0.0256) / 50},
      {"an error across the baseline does not count", 100, 0, {0, 5}, {0, 5}, 800, 0},
  };
  for (const auto& c : cases) {
    const FocalLengthUncertainty u = PropagateCentreErrors(c.dx, c.dy, c.a, c.b, c.f);
    EXPECT_NEAR(u.relative, c.relative, 1e-15) << c.what;
    EXPECT_NEAR(u.absolute, c.relative * c.f, 1e-12) << c.what;
  }
  // 60 px at 0.3 px: 0.7 %; 1500 px: 0.03 %.
  EXPECT_NEAR(PropagateCentreErrors(60, 0, {0.3, 0.3}, {0.3, 0.3}, 1).relative * 100, 0.707, 0.001);
  EXPECT_TRUE(std::isinf(PropagateCentreErrors(0, 0, {0.1, 0.1}, {0.1, 0.1}, 1).relative));
  // Each star's share, as the details name it: 0.1 along X and 0.2 along Y on a 3-4-5 baseline.
  EXPECT_NEAR(ErrorAlongBaseline(30, 40, {0.1, 0.2}), std::sqrt(0.0036 + 0.0256), 1e-15);
  EXPECT_EQ(ErrorAlongBaseline(0, 0, {0.1, 0.2}), 0.2);
}

}  // namespace
