/*
 * Checks the angle between two points of the sky, then the scales and the focal length that follow
 * from it. The first test passes coordinates in degrees directly; the second takes the shared
 * worked examples through ComputeFocalLengthQuantities and then ComputeResultDetails.
 */
#include "calculation/sky_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "calculation/floating_point_environment.h"
#include "tests/examples/focal_length_examples.h"

namespace {

// The last case is 0.001", about 4.8e-9 radians, whose cosine rounds to 1 in a double: a formula
// through the arccosine would give 0.
TEST(GreatCircleArcseconds, MeasuresOnTheSphere) {
  const struct {
    const char* what;
    double ar1, dec1, ar2, dec2;
    double arcseconds;
    double tolerance;
  } cases[] = {
      // The AR difference shrinks with cos Dec: 0.1 degrees at Dec 20 are 338.29".
      {"first example", 10, 20, 10.1, 20, 338.289, 0.001},
      {"second example", 83.6331, 22.0145, 83.7054, 21.9387, 364.31, 0.01},
      {"across 0/360", 359.95, 0, 0.05, 0, 360, 1e-6},
      {"across the pole", 0, 89.5, 180, 89.5, 3600, 1e-6},
      {"same place", 83.6331, 22.0145, 83.6331, 22.0145, 0, 0},
      {"opposite sides of the sky", 10, 30, 190, -30, 180 * 3600, 1e-6},
      {"a thousandth of an arcsecond", 0, 0, 0, 1 / 3.6e6, 0.001, 1e-12},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(GreatCircleArcseconds(c.ar1, c.dec1, c.ar2, c.dec2), c.arcseconds, c.tolerance)
        << c.what;
  }
}

TEST(ComputeResultDetails, GivesScaleAndTheSphereFocalLength) {
  SetFloatingPointEnvironment();
  const struct {
    const char* what;
    examples::FieldTexts fields;
    double scale, sphereFocalLength, sphereScale;
  } cases[] = {
      {"first example", examples::kFirst, 0.7400, 2195, 0.6954},
      {"second example", examples::kSecond, 0.2635, 5996, 0.2545},
  };
  for (const auto& c : cases) {
    const auto& f = c.fields;
    const FocalLengthQuantities q = ComputeFocalLengthQuantities(examples::Fields(f));
    // Fields 0, 1, 4 and 5 are a1, d1, a2 and d2. In the first example 338.289" over 486.5 pixels
    // gives the sphere scale 0.6954, against 360 / 486.5 = 0.7400 without cos Dec.
    const ResultDetails d =
        ComputeResultDetails(q, std::stod(f[0]), std::stod(f[1]), std::stod(f[4]), std::stod(f[5]));
    EXPECT_NEAR(d.scale, c.scale, 0.0001) << c.what;
    EXPECT_EQ(std::round(d.sphereFocalLength), c.sphereFocalLength) << c.what;
    EXPECT_NEAR(d.sphereScale, c.sphereScale, 0.0001) << c.what;
  }
}

}  // namespace
