/*
 * Holds ParsePlainNumber, FixedText and RoundTripText to one set of answers, run once at the start
 * and again with ItalianNumbers active. Without that locale the test is reported as skipped, but
 * the first run has already counted.
 */
#include "calculation/plain_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "tests/italian_locale.h"

namespace {

// An empty value means that the text must be refused.
struct ParseCase {
  const char* text;
  std::optional<double> value;
};

// The same answers in the C locale and in one that writes a decimal comma.
void ExpectLocaleFreeAnswers() {
  const ParseCase cases[] = {
      {"3.76", 3.76}, {"-1.5E+03", -1500}, {"+.5", 0.5},  {"5.", 5},      {"1e-5", 1e-5},
      {"0", 0},       {"3,76", {}},        {"", {}},      {"+", {}},      {"-", {}},
      {".", {}},      {"+-5", {}},         {"inf", {}},   {"-nan", {}},   {"0x10", {}},
      {" 1", {}},     {"1 ", {}},          {"1e400", {}}, {"1e-400", {}}, {"1.2.3", {}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ParsePlainNumber(c.text), c.value) << '"' << c.text << '"';
  }
  // Far too many digits for a double: refused, not thrown.
  EXPECT_EQ(ParsePlainNumber(std::string(400, '9')), std::nullopt);

  EXPECT_EQ(FixedText(217.4841666666, 6), "217.484167");
  EXPECT_EQ(FixedText(-0.5, 1), "-0.5");
  EXPECT_EQ(FixedText(1950, 1), "1950.0");
  // 1e300 has 301 digits before the point, and none may be cut off.
  EXPECT_EQ(FixedText(1e300, 0).size(), 301u);
  EXPECT_EQ(RoundTripText(0.1), "0.1");
  EXPECT_EQ(RoundTripText(1.5e-5), "1.5e-05");
  // The double next to 1 differs in its last bit only, so the text must carry enough digits to
  // bring it back.
  EXPECT_EQ(ParsePlainNumber(RoundTripText(std::nextafter(1.0, 2.0))), std::nextafter(1.0, 2.0));
}

TEST(PlainNumber, ReadsAndWritesAFullStopWhateverTheLocale) {
  ExpectLocaleFreeAnswers();
  const ItalianNumbers italian;
  if (!italian.active()) GTEST_SKIP() << "no it_IT.UTF-8 locale: checked in the C locale only";
  ExpectLocaleFreeAnswers();
}

}  // namespace
