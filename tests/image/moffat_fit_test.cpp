// The fit's error shifts: their outer products sum to the inverse of the normal matrix, so that
// what is worked out from a fitted profile, moved along each, has its variance from their squares.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "image/detail/moffat_fit.h"

namespace {

using image::kParameters;
using image::MoffatNormal;

TEST(ErrorShifts, SumToTheCovarianceOrAreNoneWhereTheMatrixIsSingular) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> normal(0, 1);
  // B B^T with scales of 10^-3 to 10^3 apart, as a fit's parameters have: positive definite.
  MoffatNormal b{}, n{};
  for (int i = 0; i < kParameters; ++i) {
    const double scale = std::pow(10.0, 3.0 * (i - kParameters / 2) / (kParameters / 2));
    for (int j = 0; j < kParameters; ++j) b[i][j] = scale * normal(random);
  }
  for (int i = 0; i < kParameters; ++i) {
    for (int j = 0; j < kParameters; ++j) {
      for (int k = 0; k < kParameters; ++k) n[i][j] += b[i][k] * b[j][k];
    }
  }
  const auto shifts = image::ErrorShifts(n);
  ASSERT_EQ(shifts.size(), static_cast<std::size_t>(kParameters));
  // (sum s s^T) N is the identity.
  for (int i = 0; i < kParameters; ++i) {
    for (int j = 0; j < kParameters; ++j) {
      double product = 0;
      for (int k = 0; k < kParameters; ++k) {
        double covariance = 0;
        for (const auto& s : shifts) covariance += s[i] * s[k];
        product += covariance * n[k][j];
      }
      EXPECT_NEAR(product, i == j ? 1 : 0, 1e-8) << i << ", " << j;
    }
  }
  // A parameter the pixels tell nothing of: no covariance, so no shifts.
  MoffatNormal singular = n;
  for (int i = 0; i < kParameters; ++i) singular[i][3] = singular[3][i] = 0;
  EXPECT_TRUE(image::ErrorShifts(singular).empty());
}

}  // namespace
