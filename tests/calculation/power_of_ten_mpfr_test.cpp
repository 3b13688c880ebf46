// The Extended building blocks against GNU MPFR set up as an x87 extended unit: 64-bit precision,
// the extended exponent range with subnormals, round to nearest after every operation.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <random>
#include <string>

#include "calculation/floating_point_environment.h"
#include "calculation/math_errors.h"
#include "calculation/power_of_ten.h"
#include "calculation/power_of_ten_below.h"
#include "calculation/read_decimal.h"
#include "extended_bits.h"

namespace {

// One x87 extended register: every assignment rounds to 64 bits within the extended range.
class Reference {
 public:
  Reference() {
    mpfr_init2(x_, 64);
    mpfr_set_zero(x_, 1);
  }
  ~Reference() { mpfr_clear(x_); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  static void UseExtendedRange() {
    mpfr_set_emin(-16444);  // 2^-16445, the smallest subnormal, is 0.5 * 2^-16444
    mpfr_set_emax(16384);
  }

  void SetPowerOfTen(unsigned long n) { Round(mpfr_ui_pow_ui(x_, 10, n, MPFR_RNDN)); }
  void SetUnsigned(unsigned long n) { Round(mpfr_set_ui(x_, n, MPFR_RNDN)); }
  void MulAdd(unsigned long factor, unsigned long addend) {
    Round(mpfr_mul_ui(x_, x_, factor, MPFR_RNDN));
    Round(mpfr_add_ui(x_, x_, addend, MPFR_RNDN));
  }
  void Mul(const Reference& y) { Round(mpfr_mul(x_, x_, y.x_, MPFR_RNDN)); }
  void Div(const Reference& y) { Round(mpfr_div(x_, x_, y.x_, MPFR_RNDN)); }
  // The encoding of the value, which is exact in 64 bits and within the extended range.
  ExtendedBits Get() const {
    const std::uint16_t sign = mpfr_signbit(x_) ? extended_format::kSignBit : 0;
    if (mpfr_zero_p(x_)) return {sign, 0};
    if (mpfr_inf_p(x_)) return {std::uint16_t(sign | extended_format::kExponentMask), 1ull << 63};
    mpz_t significand;
    mpz_init(significand);
    const long exponent = mpfr_get_z_2exp(significand, x_);  // |x| = significand * 2^exponent
    mpz_abs(significand, significand);
    std::uint64_t bits = mpz_get_ui(significand);
    mpz_clear(significand);
    long biased = exponent + 63 + extended_format::kExponentBias;
    if (biased < 1) {  // subnormal
      bits >>= 1 - biased;
      biased = 0;
    }
    return {std::uint16_t(sign | biased), bits};
  }

 private:
  void Round(int ternary) {
    mpfr_subnormalize(x_, mpfr_check_range(x_, ternary, MPFR_RNDN), MPFR_RNDN);
  }
  mpfr_t x_;
};

// x scaled by 10^p exactly as the reading does it, one rounded step per table value.
ExtendedBits ReferenceScale(Reference& x, std::int64_t p) {
  const std::uint64_t q = p < 0 ? -static_cast<std::uint64_t>(p) : p;
  if (q >= 5120) return p > 0 ? kInfinityBits : ExtendedBits{0, 0};
  const std::uint64_t powers[3] = {q % 32, 32 * ((q / 32) % 16), 512 * (q / 512)};
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && powers[i] == 0) continue;
    Reference factor;
    factor.SetPowerOfTen(powers[i]);
    if (p > 0) {
      x.Mul(factor);
    } else {
      x.Div(factor);
    }
  }
  return x.Get();
}

class MpfrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFloatingPointEnvironment();
    Reference::UseExtendedRange();
  }
};

TEST_F(MpfrTest, TablesHoldTheNearestExtendedPowersOfTen) {
  auto check = [](const auto& table, unsigned long step) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      Reference exact;
      exact.SetPowerOfTen(step * i);
      EXPECT_EQ(ExtendedToBits(table[i]), exact.Get()) << "10^" << step * i;
    }
  };
  check(power_of_ten::kUnits, 1);
  check(power_of_ten::kThirtyTwos, 32);
  check(power_of_ten::kFiveTwelves, 512);
}

TEST_F(MpfrTest, ScaleRoundsEachStepLikeTheReference) {
  std::mt19937_64 random(5120);
  std::uniform_int_distribution<std::int64_t> power(-5200, 5200);
  std::uniform_int_distribution<std::uint64_t> mantissa(1, ~std::uint64_t{0});
  for (int i = 0; i < 200'000; ++i) {
    const std::uint64_t m = mantissa(random) >> (random() % 64);
    const std::int64_t p = power(random);
    Reference x;
    x.SetUnsigned(m);
    const ExtendedBits expected = ReferenceScale(x, p);
    const Extended actual = power_of_ten::Scale(extended::FromUnsigned(m), p);
    ASSERT_EQ(ExtendedToBits(actual), expected) << m << "e" << p;
  }
}

// Whole readings of random numbers: the mantissa digit by digit (with more digits than 64 bits
// hold), then the scaling; a reference overflow must come out as EOverflow.
TEST_F(MpfrTest, ReadDecimalMatchesTheReferenceOnRandomNumbers) {
  std::mt19937_64 random(4932);
  std::uniform_int_distribution<int> digitCount(1, 45);
  std::uniform_int_distribution<int> exponent(-5000, 5000);
  for (int i = 0; i < 100'000; ++i) {
    std::string digits;
    for (int n = digitCount(random); n > 0; --n) digits += char('0' + random() % 10);
    const std::size_t point = random() % (digits.size() + 1);
    const int e = exponent(random);
    const std::string text =
        digits.substr(0, point) + "." + digits.substr(point) + "e" + std::to_string(e);

    Reference x;
    mpfr_clear_overflow();
    for (char c : digits) x.MulAdd(10, c - '0');
    const ExtendedBits expected =
        ReferenceScale(x, e - static_cast<std::int64_t>(digits.size() - point));
    if (mpfr_overflow_p()) {
      ASSERT_THROW(ReadDecimal(text), EOverflow) << text;
      continue;
    }
    const DecimalReading reading = ReadDecimal(text);
    ASSERT_EQ(reading.errorPosition, 0) << text;
    ASSERT_EQ(ExtendedToBits(reading.value), expected) << text;
  }
}

// The formatter's decimal step against exact integers over every exponent a finite Extended
// value has: floor(E log10 2) - 1 <= k <= floor(E log10 2), where the floor is the largest n with
// 10^n <= 2^E. Short of the floor for 1,252 exponents in all; the scaling needs the lower bound.
TEST(PowerOfTenBelow, IsTheFloorOfELog2OrOneLessOverTheWholeRange) {
  mpz_t twoToE, tenToFloor;
  mpz_init_set_ui(twoToE, 1);
  mpz_init_set_ui(tenToFloor, 1);
  long floor = 0;  // 10^floor <= 2^E < 10^(floor + 1)
  int shortOfTheFloor = 0;
  for (int e = 0; e <= 16384; ++e) {
    if (e > 0) mpz_mul_2exp(twoToE, twoToE, 1);
    mpz_mul_ui(tenToFloor, tenToFloor, 10);
    if (mpz_cmp(tenToFloor, twoToE) <= 0) {
      ++floor;
    } else {
      mpz_divexact_ui(tenToFloor, tenToFloor, 10);
    }
    const int k = PowerOfTenBelow(e);
    ASSERT_LE(k, floor) << "E = " << e;
    ASSERT_GE(k, floor - 1) << "E = " << e;
    if (k < floor) ++shortOfTheFloor;
  }
  EXPECT_EQ(PowerOfTenBelow(681), 204);
  EXPECT_EQ(PowerOfTenBelow(4), 1);
  EXPECT_GT(shortOfTheFloor, 0);
  mpz_clear(twoToE);
  mpz_clear(tenToFloor);
}

}  // namespace
