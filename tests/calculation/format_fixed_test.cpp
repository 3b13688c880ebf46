/*
 * Checks the text FormatFixed writes, first against tables of known answers at width 4, then
 * against two independent calculations. For doubles below 2^31 the judge is std::llround; for
 * Extended values up to the top of the range it is ReferenceFormat, which builds the text one
 * digit at a time. ReferenceFormat scales with the same power_of_ten::Scale, so these comparisons
 * test digits, rounding and layout rather than the powers of ten. Tests that compare digits set
 * the floating point environment first, since the scaling rounds at each step.
 */
#include "calculation/format_fixed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "calculation/floating_point_environment.h"
#include "calculation/power_of_ten.h"
#include "extended_bits.h"

namespace {

struct FormatCase {
  ExtendedValue value;
  std::string text;
};

// GoogleTest finds this overload by argument type and names a failing case by its expected text.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class FormatFixedWidth4Test : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override { SetFloatingPointEnvironment(); }
};

TEST_P(FormatFixedWidth4Test, Writes) {
  EXPECT_EQ(FormatFixed(GetParam().value.Get(), 4, 0), GetParam().text);
}

// Ties go away from zero, so 2.5 gives 3 where rounding to even would give 2. The last case is the
// largest double below 0.5: adding 0.5 in double arithmetic and truncating would wrongly give 1.
// Values wider than four characters are written in full, and a negative value that rounds to zero
// keeps its sign.
INSTANTIATE_TEST_SUITE_P(
    Rounding, FormatFixedWidth4Test,
    ::testing::Values(FormatCase{1234.5, "1235"}, FormatCase{999.5, "1000"},
                      FormatCase{2.5, "   3"}, FormatCase{3.5, "   4"}, FormatCase{0.45, "   0"},
                      FormatCase{0.5, "   1"}, FormatCase{9.6, "  10"}, FormatCase{15, "  15"},
                      FormatCase{12345.4, "12345"}, FormatCase{-7.6, "  -8"},
                      FormatCase{-0.3, "  -0"}, FormatCase{-0.0, "  -0"}, FormatCase{0, "   0"},
                      FormatCase{2062.7072958333406, "2063"}, FormatCase{812.3, " 812"},
                      FormatCase{9.5, "  10"}, FormatCase{99.5, " 100"},
                      FormatCase{999999.5, "1000000"}, FormatCase{0.49999999999999994, "   0"}));

INSTANTIATE_TEST_SUITE_P(
    LargeValues, FormatFixedWidth4Test,
    ::testing::Values(FormatCase{1e20, "100000000000000000000"},
                      FormatCase{1.2e36, "1199999999999999962" + std::string(18, '0')},
                      FormatCase{1.5e36, " 1.5E+0036"}, FormatCase{1e300, " 1.0E+0300"},
                      FormatCase{1.29e38, " 1.2E+0038"}, FormatCase{-1.5e36, "-1.5E+0036"},
                      FormatCase{1.7976931348623157e308, " 1.8E+0308"},
                      FormatCase{ExtendedBits{0x73E6, 0xD1BA8323FE558C61}, " 1.0E+4000"}));

INSTANTIATE_TEST_SUITE_P(NotFinite, FormatFixedWidth4Test,
                         ::testing::Values(FormatCase{kInfinityBits, "+Inf"},
                                           FormatCase{kNegativeInfinityBits, "-Inf"},
                                           FormatCase{extended_format::kDefaultNaN, " Nan"}));

std::string Format(double value, int width, int decimals = 0) {
  return FormatFixed(extended::FromDouble(value), width, decimals);
}

TEST(FormatFixedWidth, PadsOnTheLeftOnlyUpToTheWidth) {
  SetFloatingPointEnvironment();
  EXPECT_EQ(Format(7, 0), "7");
  EXPECT_EQ(Format(7, -3), "7");
  EXPECT_EQ(Format(-7, 6), "    -7");
  // The exponent form shows width - 8 digits (2 to 18), so it fills the width up to 26.
  EXPECT_EQ(Format(1.5e36, 12), " 1.500E+0036");
  // 18 digits show the rounding of the two divisions that scaled 1.5e36 down.
  EXPECT_EQ(Format(1.5e36, 30), "     1.49999999999999999E+0036");
  // Padding stops at 255 characters, however large the width.
  EXPECT_EQ(Format(1, 1000).size(), 255u);
}

TEST(FormatFixedDecimals, RejectsAnythingButZero) {
  EXPECT_THROW(Format(1, 4, 1), std::invalid_argument);
  EXPECT_THROW(Format(1, 4, -1), std::invalid_argument);
}

// Below 2^31 every value is far enough from a tie, or exactly on one, for the 18 digits to decide
// as exact arithmetic would: the text is the value rounded half away from zero.
TEST(FormatFixedAgainstExactRounding, AgreesOnEveryEighthAndOnRandomDoubles) {
  SetFloatingPointEnvironment();
  auto check = [](double v) {
    const std::string expected = std::to_string(std::llround(v));
    const std::string text = Format(v, 0);
    // An integer zero has no sign, so "-0" is accepted where a negative value rounds to "0".
    if (text != expected && !(v < 0 && expected == "0" && text == "-0")) {
      ADD_FAILURE() << std::hexfloat << v << ": " << text << " instead of " << expected;
      return false;
    }
    return true;
  };
  // Eighths up to 2^20 include every tie in that range. The first mismatch ends the test, so a
  // general error does not print millions of lines.
  for (int i = 0; i < (1 << 23); ++i) {
    if (!check(i / 8.0) || !check(-i / 8.0)) return;
  }
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> below(0, 2147483647.0);
  for (int i = 0; i < 1'000'000; ++i) {
    if (!check(below(random))) return;
  }
}

// The format's rules taken literally, a digit string at a time, with the same Extended steps.
std::string ReferenceFormat(Extended value, int width) {
  const bool negative = ExtendedToBits(value).signAndExponent & extended_format::kSignBit;
  Extended m = extended::Abs(value);
  int e = 0;
  if (!extended::Less(m, extended::FromInteger(10))) {
    for (;;) {
      // 19728 / 65536 is just under log10 2, so k never overshoots. The loop ends once the binary
      // exponent is at most 3, which leaves m below 16 rather than below 10: 15 stays as it is,
      // with e = 0.
      const int k = (extended::BinaryExponent(m) * 19728) >> 16;
      if (k == 0) break;
      m = power_of_ten::Scale(m, -k);
      e += k;
    }
  }
  // Returns m as 18 digits, one of them before the point, rounded at digit n, plus a carry of "1"
  // when m is 10 or more or the rounding runs over. For 15 that is "1" and "500...". For 9.6 with
  // n = 1, the 6 turns the 9 into 0 and carries, giving "10".
  auto digitsOf = [&m](int n) {
    std::uint64_t whole = static_cast<std::uint64_t>(
        extended::RoundToInteger(extended::Mul(m, power_of_ten::kUnits[17])));
    std::string carry;
    if (whole >= 1'000'000'000'000'000'000u) {
      whole -= 1'000'000'000'000'000'000u;
      carry = "1";
    }
    std::string digits(18, '0');
    for (int i = 17; i >= 0; --i, whole /= 10) digits[i] = static_cast<char>('0' + whole % 10);
    if (n < 18 && digits[n] >= '5') {
      int i = n - 1;
      for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // This cannot meet a carry already set: m below 16 then leaves a first digit of at most 5,
        // which stops any run of nines.
        carry = "1";
      }
    }
    return std::pair{carry, digits};
  };
  std::string text;
  if (e > 35) {
    // The sign, the point, the E and the signed four-digit exponent take the other 8 characters.
    const int c = std::clamp(width - 8, 2, 18);
    const auto [carry, digits] = digitsOf(c);
    // A carry takes the first place and pushes out the last digit after rounding was done, so that
    // digit is cut, not rounded: 1.29e38 has the carry "1" and digits "29", and shows 1.2E+0038.
    const std::string shown = carry.empty() ? digits.substr(0, c) : "1" + digits.substr(0, c - 1);
    const int exponent = e + (carry.empty() ? 0 : 1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = (negative ? "-" : " ") + shown.substr(0, 1) + "." + shown.substr(1) + "E" + tail;
  } else {
    // The whole part has e + 1 digits besides the carry; those past the 18 known ones are written
    // as zeros.
    const int n = e + 1;
    const auto [carry, digits] = digitsOf(n);
    text = (negative ? "-" : "") + carry + digits.substr(0, std::min(n, 18)) +
           std::string(std::max(n - 18, 0), '0');
  }
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

::testing::AssertionResult AgreesWithTheRules(ExtendedBits bits, int width) {
  const Extended value = ExtendedFromBits(bits);
  const std::string text = FormatFixed(value, width, 0);
  const std::string expected = ReferenceFormat(value, width);
  if (text == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(bits) << " width " << width
                                       << ": \"" << text << "\" instead of \"" << expected << '"';
}

TEST(FormatFixedAgainstTheRules, AgreesOnValuesOfEveryMagnitudeAndWidth) {
  SetFloatingPointEnvironment();
  std::mt19937_64 random(1835);
  for (int i = 0; i < 300'000; ++i) {
    // Any finite Extended from 2^-70 to the top of the range.
    const std::uint16_t exponent =
        static_cast<std::uint16_t>(16383 - 70 + random() % (32766 - 16383 + 71));
    const std::uint16_t sign = random() % 2 ? 0x8000 : 0;
    ASSERT_TRUE(
        AgreesWithTheRules({static_cast<std::uint16_t>(exponent | sign), RandomSignificand(random)},
                           static_cast<int>(random() % 30)));
  }
}

// Below about 10^28 every power of ten the scaling divides by is exact, and the digits are worked
// out another way: most of all there, and across the edge, near powers of ten and at halves.
TEST(FormatFixedAgainstTheRules, AgreesWhereThePowersOfTenAreExact) {
  SetFloatingPointEnvironment();
  std::mt19937_64 random(2027);
  for (int i = 0; i < 300'000; ++i) {
    const int binaryExponent = -70 + static_cast<int>(random() % 170);  // up to 2^99
    ASSERT_TRUE(AgreesWithTheRules(
        {static_cast<std::uint16_t>(16383 + binaryExponent), RandomSignificand(random)},
        static_cast<int>(random() % 30)));
  }
  for (int k = 0; k < 40; ++k) {
    const ExtendedBits power = ExtendedToBits(power_of_ten::Scale(extended::FromInteger(1), k));
    for (int step = -40; step <= 40; ++step) {
      ExtendedBits near = power;
      // A negative step wraps around in unsigned arithmetic and so subtracts, moving the value by
      // units in its last place.
      near.significand += static_cast<std::uint64_t>(step);
      // Leaving the range of normal significands clears the integer bit. 10^0 has only that bit
      // set, so all its negative steps are skipped.
      if (!(near.significand >> 63)) continue;
      ASSERT_TRUE(AgreesWithTheRules(near, 4));
      ASSERT_TRUE(AgreesWithTheRules(near, 40));
    }
  }
  for (std::uint64_t n = 1; n < 1'000'000'000'000'000'000u; n = n * 3 + 1) {
    // n stays below 2^60, so n + 0.5 fits the 64-bit significand and is an exact tie.
    const Extended half =
        extended::Add(extended::FromUnsigned(n), ExtendedFromBits({16382, 1ull << 63}));
    ASSERT_TRUE(AgreesWithTheRules(ExtendedToBits(half), 4));
  }
}

}  // namespace
