/*
 * Checks the number and the error position that ReadDecimal gives for a text. A table of cases
 * goes through one parameterised test, which compares the value bit for bit; separate tests cover
 * texts that throw EOverflow and texts a megabyte long. Setting the floating point environment
 * comes first in each test, through the fixture or by a direct call.
 */
#include "calculation/read_decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "calculation/floating_point_environment.h"
#include "calculation/math_errors.h"
#include "extended_bits.h"

namespace {

const ExtendedValue kInf = kInfinityBits;
const ExtendedValue kNegativeInf = kNegativeInfinityBits;

struct ReadCase {
  std::string text;
  // Compared by its bits, so the sign of zero counts: "-." must give -0.0, but "-" must give +0.
  ExtendedValue value;
  // Counted from 1, with 0 for a text read to its end. In "3,5" the comma is character 2.
  int errorPosition;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of ReadCase.
// The cut keeps the case of 6000 zeros from filling the log.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << '"' << c.text.substr(0, 24) << (c.text.size() > 24 ? "..." : "") << '"';
}

class ReadDecimalTest : public ::testing::TestWithParam<ReadCase> {
 protected:
  void SetUp() override { SetFloatingPointEnvironment(); }
};

TEST_P(ReadDecimalTest, GivesValueBitsAndErrorPosition) {
  const ReadCase& c = GetParam();
  const DecimalReading reading = ReadDecimal(c.text);
  EXPECT_EQ(ExtendedToBits(reading.value), c.value.bits);
  EXPECT_EQ(reading.errorPosition, c.errorPosition);
}

// Expected values are exact, or the nearest Extended to the number where the reading takes a
// single rounded step (0.0074 is 74 / 10^4, 1e309 is 10^21 * 10^288).
INSTANTIATE_TEST_SUITE_P(
    WellFormed, ReadDecimalTest,
    ::testing::Values(ReadCase{"0.0074", ExtendedBits{0x3FF7, 0xF27BB2FEC56D5CFB}, 0},
                      ReadCase{"  -12.5e1", -125, 0}, ReadCase{"+.5", 0.5, 0},
                      ReadCase{"1E3", 1000, 0}, ReadCase{"1e+3", 1000, 0},
                      ReadCase{"1e-3", ExtendedBits{0x3FF5, 0x83126E978D4FDF3B}, 0},
                      ReadCase{"-.", -0.0, 0}, ReadCase{"-0", -0.0, 0}, ReadCase{"5.", 5, 0},
                      ReadCase{".", 0, 0}, ReadCase{"E3", 0, 0}, ReadCase{"007", 7, 0},
                      ReadCase{"18446744073709551615", ExtendedBits{0x403E, ~std::uint64_t{0}}, 0},
                      ReadCase{"1e309", ExtendedBits{0x4401, 0xB201833B35D63F73}, 0}));

// The fault here is the end of the text, and the position is one past it: "1.5E-" has five
// characters and gives 6.
INSTANTIATE_TEST_SUITE_P(Incomplete, ReadDecimalTest,
                         ::testing::Values(ReadCase{"", 0, 1}, ReadCase{"   ", 0, 4},
                                           ReadCase{"+", 0, 2}, ReadCase{"-", 0, 2},
                                           ReadCase{"  -", 0, 4}, ReadCase{"1e", 1, 3},
                                           ReadCase{"1e+", 1, 4}, ReadCase{"1.5E-", 15, 6}));

// On a fault the value is the mantissa read so far: no point scaling, exponent or sign.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ReadDecimalTest,
    ::testing::Values(ReadCase{"3,5", 3, 2}, ReadCase{"12,5", 12, 3}, ReadCase{"12.34 ", 1234, 6},
                      ReadCase{"0x10", 0, 2}, ReadCase{"1.5x", 15, 4}, ReadCase{"1.2.3", 12, 4},
                      ReadCase{"-3a", 3, 3}, ReadCase{"1e5x", 1, 4}, ReadCase{"7 ", 7, 2},
                      ReadCase{"abc", 0, 1}, ReadCase{"1e+x", 1, 4}, ReadCase{"+-5", 0, 2},
                      ReadCase{"\t1", 0, 1}, ReadCase{"1 2", 1, 2}, ReadCase{"1ee5", 1, 3},
                      ReadCase{std::string("1\0002", 3), 1, 2}, ReadCase{"\xC3\xA8", 0, 1}));

// From 10^5120 on the scaling saturates, whatever the mantissa; a huge exponent never wraps.
INSTANTIATE_TEST_SUITE_P(HugePowers, ReadDecimalTest,
                         ::testing::Values(ReadCase{"0e6000", kInf, 0},
                                           ReadCase{"-0e6000", kNegativeInf, 0},
                                           ReadCase{"1e5120", kInf, 0}, ReadCase{"5e-6000", 0, 0},
                                           ReadCase{"-5e-6000", -0.0, 0},
                                           ReadCase{"1e4294967296", kInf, 0},
                                           ReadCase{"1e99999999999999999999999", kInf, 0},
                                           ReadCase{"1e-99999999999999999999999", 0, 0},
                                           ReadCase{"0." + std::string(6000, '0') + "1", 0, 0}));

// 1e4933 throws, while 1e5120 above gives infinity without an exception. 5000 nines throw before
// the "x" is reported, and "0." with 5000 nines throws though its value is below 1, because the
// digits are gathered as a whole number before scaling.
TEST(ReadDecimalOverflow, RaisesBeyondTheExtendedRange) {
  SetFloatingPointEnvironment();
  for (const std::string& text :
       {std::string("1e4933"), std::string("-1e4933"), "1" + std::string(4933, '0'),
        std::string(5000, '9') + "x", "0." + std::string(5000, '9')}) {
    SCOPED_TRACE(text.substr(0, 12));
    EXPECT_THROW(ReadDecimal(text), EOverflow);
  }
}

TEST(ReadDecimalOverflow, LeavesNoFlagForTheNextReading) {
  SetFloatingPointEnvironment();
  EXPECT_THROW(ReadDecimal("1e4933"), EOverflow);
  // Floating point exception flags stay raised until cleared, so one left by the throw above could
  // make this plain 2 fail.
  EXPECT_EQ(ExtendedToBits(ReadDecimal("2").value), BitsOf(2));
}

TEST(ReadDecimalLongText, ReadsAMegabyteField) {
  SetFloatingPointEnvironment();
  const std::string zeros(1 << 20, '0');
  EXPECT_EQ(ExtendedToBits(ReadDecimal(zeros + "25").value), BitsOf(25));
  // The 1048576 zeros and two digits make 1048578 decimal places, which the exponent cancels. The
  // result is 25 only if the two are summed before the limit on powers of ten applies.
  EXPECT_EQ(ExtendedToBits(ReadDecimal("0." + zeros + "25e1048578").value), BitsOf(25));
  const DecimalReading blanks = ReadDecimal(std::string(1 << 20, ' ') + "1x");
  EXPECT_EQ(blanks.errorPosition, (1 << 20) + 2);
}

}  // namespace
