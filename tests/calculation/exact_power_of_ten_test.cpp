/*
 * Checks the integer arithmetic of exact_power_of_ten bit for bit against the Extended operations.
 * The first test compares the unpacked powers with the table in power_of_ten, and the second uses
 * both tables to divide and multiply random values, then rounds values to integers. A wrong table
 * entry can therefore fail both tests, and the first one names the power.
 */
#include "calculation/exact_power_of_ten.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "calculation/floating_point_environment.h"
#include "calculation/power_of_ten.h"
#include "extended_bits.h"

namespace {

namespace exact = exact_power_of_ten;

ExtendedBits BitsOf(exact::Normal x) {
  return {static_cast<std::uint16_t>(x.exponent + extended_format::kExponentBias), x.significand};
}

TEST(ExactPowerOfTen, TableHoldsTheRoundedPowers) {
  for (int k = 0; k <= exact::kLast; ++k) {
    EXPECT_EQ(BitsOf(exact::kUnpackedPowers[k]), ExtendedToBits(power_of_ten::kUnits[k]))
        << "10^" << k;
  }
}

// Each step against the Extended operation with the table's power of ten, ties included.
TEST(ExactPowerOfTen, DividesMultipliesAndRoundsAsTheExtendedOperations) {
  SetFloatingPointEnvironment();
  // The fixed seed repeats the same cases on every run, so a failure can be reproduced.
  std::mt19937_64 random(28);
  for (int i = 0; i < 1'000'000; ++i) {
    const int k = static_cast<int>(random() % (exact::kLast + 1));
    const exact::Normal x{false, -200 + static_cast<int>(random() % 400),
                          RandomSignificand(random)};
    const Extended value = ExtendedFromBits(BitsOf(x));
    ASSERT_EQ(BitsOf(exact::Divide(x, k)),
              ExtendedToBits(extended::Div(value, power_of_ten::kUnits[k])))
        << ::testing::PrintToString(BitsOf(x)) << " / 10^" << k;
    ASSERT_EQ(BitsOf(exact::Multiply(x, k)),
              ExtendedToBits(extended::Mul(value, power_of_ten::kUnits[k])))
        << ::testing::PrintToString(BitsOf(x)) << " * 10^" << k;
    // The remainder keeps the sign of the exponent, so -200 to 199 becomes -65 to 61: values from
    // tiny fractions up to just below 2^62.
    const exact::Normal below{false, x.exponent % 64 - 2, x.significand};  // below 2^63
    ASSERT_EQ(extended_steps::RoundToInteger(below),
              static_cast<std::uint64_t>(extended::RoundToInteger(ExtendedFromBits(BitsOf(below)))))
        << ::testing::PrintToString(BitsOf(below));
  }
}

}  // namespace
