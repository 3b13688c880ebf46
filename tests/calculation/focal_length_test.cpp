/*
 * Runs the focal length calculation on nine field texts and pins down its stored quantities,
 * result text, failures and handling of floating point flags. Most rows replace one or two fields
 * of the first example by index with With: 0 to 3 hold one star's AR, Dec, X and Y, 4 to 7 the
 * other's, and 8 the pixel size. The text and failure tests go through Compute, while the tests of
 * the quantities pass the same texts through examples::Fields. The fixture sets the floating point
 * environment before each test, so none depends on what ran earlier.
 */
#include "calculation/focal_length.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "calculation/extended.h"
#include "calculation/floating_point_environment.h"
#include "calculation/math_errors.h"
#include "tests/examples/focal_length_examples.h"

namespace {

using examples::FieldTexts;
using examples::With;

const FieldTexts& kFirstExample = examples::kFirst;

// Through the nine-text entry point, which the others stand behind.
std::string Compute(const FieldTexts& f) {
  return ComputeFocalLength(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
}

class FocalLengthTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFloatingPointEnvironment(); }
};

// The comparisons are exact, so rounding a quantity at another step, or once more, shows here.
// 10.1 has no exact binary form, which is why deltaA falls just short of 360. The text then rounds
// F from 2062.707 to 2063.
TEST_F(FocalLengthTest, StoresEachQuantityRoundedToADouble) {
  const FocalLengthResult result = ComputeFocalLengthResult(examples::Fields(kFirstExample));
  EXPECT_EQ(result.text, examples::kFirstResult);
  const FocalLengthQuantities& q = result.quantities;
  EXPECT_EQ(q.deltaA, 359.99999999999875);
  EXPECT_EQ(q.deltaD, 0.0);
  EXPECT_EQ(q.s, 359.99999999999875);
  EXPECT_EQ(q.deltaX, 486.5);
  EXPECT_EQ(q.deltaY, 0.0);
  EXPECT_EQ(q.l, 3.6001000000000003);
  EXPECT_EQ(q.f, 2062.7072958333406);
}

struct ResultCase {
  const char* what;
  FieldTexts fields;
  std::string result;
};

TEST_F(FocalLengthTest, GivesTheResultText) {
  // Swapping the stars leaves the result positive, so its sign comes from the pixel size alone.
  // Misread texts still count: "586.5 " read as 5865 makes the X difference 5765 instead of 486.5,
  // and F grows in proportion to 24443. An infinite S is no failure and gives a zero, which keeps
  // the sign of L.
  const ResultCase cases[] = {
      {"first example", kFirstExample, "2063"},
      {"second example", examples::kSecond, examples::kSecondResult},
      {"stars swapped", {"10.1", "20", "586.5", "100", "10", "20", "100", "100", "0.0074"}, "2063"},
      {"negative pixel", With(kFirstExample, 8, "-0.0074"), "-2063"},
      {"larger pixel", With(kFirstExample, 8, "0.009"), "2509"},
      {"decimal comma in Dec reads 20", With(kFirstExample, 5, "20,5"), "2063"},
      {"trailing blank reads 5865", With(kFirstExample, 6, "586.5 "), "24443"},
      {"infinite S", With(kFirstExample, 0, "1e6000"), "   0"},
      {"infinite S over L = 0", With(With(kFirstExample, 0, "1e6000"), 6, "100"), "   0"},
      {"infinite S over L = -0",
       With(With(With(kFirstExample, 0, "1e6000"), 6, "100"), 8, "-0.0074"), "  -0"},
  };
  for (const ResultCase& c : cases) {
    EXPECT_EQ(Compute(c.fields), c.result) << c.what;
  }
}

struct FailureCase {
  const char* what;
  FieldTexts fields;
  std::string message;
};

TEST_F(FocalLengthTest, RaisesTheFirstFailureWithItsMessage) {
  const std::string kZero = "Floating point division by zero";
  const std::string kInvalid = "Invalid floating point operation";
  const std::string kOverflow = "Floating point overflow";
  // S / L is itself a divisor, so a zero L fails in the first division, while a zero S or an
  // infinite L fails in the second. The size of an input matters too: 1e309 fits an Extended but
  // not a Double, 1e4933 fits neither, yet 1e6000 reads as infinity without an overflow.
  const FailureCase cases[] = {
      {"decimal comma in the pixel size", With(kFirstExample, 8, "0,0074"), kZero},
      {"pixel size 0", With(kFirstExample, 8, "0"), kZero},
      {"same X and Y", With(kFirstExample, 6, "100"), kZero},
      {"same AR and Dec", With(kFirstExample, 4, "10"), kZero},
      {"infinite L", With(kFirstExample, 8, "1e6000"), kZero},
      {"every field empty", FieldTexts{}, kInvalid},
      {"infinity minus infinity", With(With(kFirstExample, 2, "1e6000"), 6, "1e6000"), kInvalid},
      {"zero times infinity", With(With(kFirstExample, 6, "100"), 8, "1e6000"), kInvalid},
      {"infinite S and L", With(With(kFirstExample, 0, "1e6000"), 8, "1e6000"), kInvalid},
      {"input beyond a Double", With(kFirstExample, 0, "1e309"), kOverflow},
      {"input beyond an Extended", With(kFirstExample, 3, "1e4933"), kOverflow},
      {"difference beyond a Double", With(With(kFirstExample, 2, "1e308"), 6, "-1e308"), kOverflow},
      {"F beyond a Double", {"0", "0", "0", "0", "1e-320", "0", "1e300", "0", "0.0074"}, kOverflow},
      {"overflow in step 1 comes before the zero pixel",
       With(With(kFirstExample, 4, "1e309"), 8, "0"), kOverflow},
      {"invalid in step 4 comes before S = L = 0",
       {"1", "1", "1e6000", "1", "1", "1", "1e6000", "1", "0"},
       kInvalid},
  };
  for (const FailureCase& c : cases) {
    try {
      Compute(c.fields);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const EMathError& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
    // A failure must also leave the flags clear after it has been thrown.
    EXPECT_EQ(extended::FailureFlags(), 0u) << c.what;
  }
}

// The table above catches the common base EMathError, so only this test tells the derived types
// apart.
TEST_F(FocalLengthTest, EachFailureHasItsOwnType) {
  EXPECT_THROW(Compute(With(kFirstExample, 8, "0")), EZeroDivide);
  EXPECT_THROW(Compute(FieldTexts{}), EInvalidOp);
  EXPECT_THROW(Compute(With(kFirstExample, 0, "1e309")), EOverflow);
}

// Runs an operation for its flags alone, on operands the compiler cannot see through.
template <typename Operation, typename... Operands>
void RaiseFlagsBy(Operation operation, Operands... operands) {
  (extended::Complete(operands), ...);
  auto result = operation(operands...);
  // Using the result as well keeps the operation from being dropped as dead code.
  extended::Complete(result);
}

TEST_F(FocalLengthTest, IgnoresFlagsLeftSetByOtherCode) {
  std::feraiseexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
  const Extended zero = extended::FromInteger(0);
  RaiseFlagsBy(extended::Div, extended::FromInteger(1), zero);
  RaiseFlagsBy(extended::Div, zero, zero);
  // This operand is the largest finite Extended, so narrowing it to a Double overflows.
  RaiseFlagsBy(extended::ToDouble, ExtendedFromBits({0x7FFE, ~std::uint64_t{0}}));
  // Without this check the test could pass with no flag set at all.
  ASSERT_EQ(extended::FailureFlags(), extended_format::kFailureFlags);
  EXPECT_EQ(Compute(kFirstExample), "2063");
}

// The run that reads the flags once against the run checked at each step, on fields of every
// kind: plain numbers, malformed ones, and ones that overflow or read as infinity.
TEST_F(FocalLengthTest, OneLookAtTheFlagsGivesWhatEveryStepGives) {
  const std::string kinds[] = {"10",     "10.1",    "-3a",  "0",      "",      "1e309",  "1e4933",
                               "1e6000", "-1e6000", "20,5", "1e-320", "1e308", "-1e308", "0.0074"};
  std::mt19937_64 random(206265);
  auto run = [](auto compute, const FieldTexts& f) {
    try {
      const FocalLengthQuantities q = compute(examples::Fields(f));
      // Comparing the raw bytes tells -0 from 0 and lets identical NaNs match, which == on doubles
      // would not.
      return std::string(reinterpret_cast<const char*>(&q), sizeof q);
    } catch (const EMathError& failure) {
      return std::string(failure.what());
    }
  };
  for (int i = 0; i < 100'000; ++i) {
    FieldTexts f = kFirstExample;
    // Up to three replacements are made, and they may hit the same field twice; with none, the
    // plain example runs.
    for (int n = random() % 4; n > 0; --n) f[random() % 9] = kinds[random() % std::size(kinds)];
    ASSERT_EQ(run(ComputeFocalLengthQuantities, f), run(ComputeFocalLengthQuantitiesStepByStep, f))
        << f[0] << "|" << f[1] << "|" << f[2] << "|" << f[3] << "|" << f[4] << "|" << f[5] << "|"
        << f[6] << "|" << f[7] << "|" << f[8];
  }
}

}  // namespace
