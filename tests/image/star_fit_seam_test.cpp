// The one place where the star fit meets the processor: the logarithms and exponentials of whole
// arrays agree with <cmath>'s, its inverse roots are <cmath>'s to the bit, and the fit gives the
// same bits with the wide vectors as with the narrow ones, each forced in turn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "image/detail/vector_math.h"
#include "image/measure_star.h"
#include "synthetic_star.h"

namespace {

// Units in the last place between two doubles of one sign.
double Ulps(double a, double b) {
  if (a == b) return 0;
  return std::fabs(a - b) / std::fabs(std::nextafter(a, b) - a);
}

TEST(VectorMath, AgreesWithTheScalarFunctionsToAFewUlps) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> exps(-700, 700);
  // Every length to 9, so that the pairs and the odd one out are both taken.
  for (std::size_t n = 0; n <= 9; ++n) {
    std::vector<double> in(n), out(n);
    for (double& v : in) v = std::exp(std::uniform_real_distribution<double>(-690, 690)(random));
    image::LogOfAll(in.data(), out.data(), n);
    for (std::size_t k = 0; k < n; ++k) EXPECT_LE(Ulps(out[k], std::log(in[k])), 4) << in[k];
    for (double& v : in) v = exps(random);
    image::ExpOfAll(in.data(), out.data(), n);
    for (std::size_t k = 0; k < n; ++k) EXPECT_LE(Ulps(out[k], std::exp(in[k])), 4) << in[k];
    // In place, as the fit calls them.
    std::vector<double> again = in;
    image::ExpOfAll(again.data(), again.data(), n);
    EXPECT_EQ(again, out);
  }
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(VectorMath, InverseRootsAreTheScalarOnesToTheBit) {
  // Subnormal, whole squares, the weights' usual range, huge; zero and a negative give inf and NaN
  // as 1 / sqrt does. Odd lengths take the lone last one.
  std::vector<double> in = {4.9e-324, 1, 4, 2, 0.3, 1e-300, 7.5e4, 1e300, 0, -1, 123.456};
  std::mt19937_64 random(5);
  for (int k = 0; k < 200; ++k)
    in.push_back(std::exp(std::uniform_real_distribution(-50.0, 50.0)(random)));
  for (const std::size_t n : {in.size(), in.size() - 1}) {
    std::vector<double> out(n);
    image::InverseRootsOfAll(in.data(), out.data(), n);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_TRUE(SameBits(out[k], 1 / std::sqrt(in[k]))) << in[k] << ": " << out[k];
    }
  }
}

TEST(VectorMath, TheFitGivesTheSameBitsWideOrNarrow) {
  if (!image::HasWideVectors()) GTEST_SKIP() << "no AVX here: only the narrow path runs";
  std::mt19937_64 random(11);
  for (const double fwhm : {2.0, 3.5, 6.0}) {
    for (const double flux : {2000.0, 40000.0}) {
      const synthetic::Star star = {32.3, 31.7, fwhm, 3, 0.85, 0.2, flux};
      const image::Image field = synthetic::Field(64, 64, {star}, synthetic::Sky{}, random);
      image::ForceVectorWidth(image::VectorWidth::kNarrow);
      ASSERT_EQ(image::ChosenVectorWidth(), image::VectorWidth::kNarrow);
      const image::StarMeasurement narrow = image::MeasureStar(image::ViewOf(field), 32, 32);
      image::ForceVectorWidth(image::VectorWidth::kWide);
      ASSERT_EQ(image::ChosenVectorWidth(), image::VectorWidth::kWide);
      const image::StarMeasurement wide = image::MeasureStar(image::ViewOf(field), 32, 32);
      image::ForceVectorWidth(std::nullopt);
      ASSERT_EQ(narrow.error, image::MeasureError::kNone);
      for (const auto& [a, b] : {std::pair{narrow.x, wide.x},
                                 {narrow.y, wide.y},
                                 {narrow.fwhm, wide.fwhm},
                                 {narrow.xError, wide.xError},
                                 {narrow.snr, wide.snr}}) {
        EXPECT_TRUE(SameBits(a, b)) << fwhm << " " << flux << ": " << a << " vs " << b;
      }
    }
  }
}

}  // namespace
