#include "hints/coordinate_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/italian_locale.h"

namespace {

constexpr FieldRole kRa = FieldRole::kRightAscension;
constexpr FieldRole kDec = FieldRole::kDeclination;
constexpr FieldRole kX = FieldRole::kPosition;
constexpr FieldRole kPixel = FieldRole::kPixelSize;

struct Case {
  const char* text;
  FieldRole role;
  const char* converted;    // nullptr: no conversion
  const char* declination;  // for a pair
  const char* refusal;      // a part of the reason, when refused
};

TEST(RecogniseForm, ConvertsTheFormsPeoplePaste) {
  const Case cases[] = {
      // AR in hours, every way it is written.
      {"14:29:56.2", kRa, "217.484167", nullptr, nullptr},
      {"14 29 56.2", kRa, "217.484167", nullptr, nullptr},
      {"14h29m56.2s", kRa, "217.484167", nullptr, nullptr},
      {"14h 29m 56.2s", kRa, "217.484167", nullptr, nullptr},
      {"14h29.9m", kRa, "217.475000", nullptr, nullptr},
      // Dec, the sign on the whole angle.
      {"-62:41:05", kDec, "-62.684722", nullptr, nullptr},
      {"\u221262\u00B0 41\u2032 05\u2033", kDec, "-62.684722", nullptr, nullptr},
      {"-62 41 05.3", kDec, "-62.684806", nullptr, nullptr},
      {"+62d41m05s", kDec, "62.684722", nullptr, nullptr},
      {"-0:30:00", kDec, "-0.500000", nullptr, nullptr},
      {"-62\u00B041.1'", kDec, "-62.685000", nullptr, nullptr},
      {"62\u00B0 41' 05\"", kDec, "62.684722", nullptr, nullptr},
      // Any field: a decimal comma, a unit, blanks.
      {"20,5", kDec, "20.5", nullptr, nullptr},
      {"586.5 px", kX, "586.5", nullptr, nullptr},
      {"83.6331\u00B0", kRa, "83.6331", nullptr, nullptr},
      {"83.6331 deg", kRa, "83.6331", nullptr, nullptr},
      {"0.0074 mm", kPixel, "0.0074", nullptr, nullptr},
      {"10.1 ", kRa, "10.1", nullptr, nullptr},
      {"\u00A0586.5\u00A0", kX, "586.5", nullptr, nullptr},
      // The pixel size in micrometres.
      {"7.4 \u00B5m", kPixel, "0.0074", nullptr, nullptr},
      {"7.4um", kPixel, "0.0074", nullptr, nullptr},
      {"7.4 micron", kPixel, "0.0074", nullptr, nullptr},
      {"5.4", kPixel, "0.0054", nullptr, nullptr},
      {"12", kPixel, "0.012", nullptr, nullptr},
      // AR and Dec pasted together.
      {"217.4842 -62.6847", kRa, "217.4842", "-62.6847", nullptr},
      {"14 29 56.2 -62 41 05", kRa, "217.484167", "-62.684722", nullptr},
      {"217.4842 -62:41:05", kRa, "217.4842", "-62.684722", nullptr},  // each half in its form
      // Near misses: not converted, and why where the form is known.
      {"14:75:00", kRa, nullptr, nullptr, "minuti"},
      {"25:00:00", kRa, nullptr, nullptr, "24"},
      {"-91:00:00", kDec, nullptr, nullptr, "90"},
      {"1.2.3", kRa, nullptr, nullptr, nullptr},
      {"", kRa, nullptr, nullptr, nullptr},
      {"217.4842", kRa, nullptr, nullptr, nullptr},  // a plain number: nothing to offer
      {"0.0074", kPixel, nullptr, nullptr, nullptr},
      {"abc", kX, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const FormRecognition r = RecogniseForm(c.text, c.role);
    if (!c.converted) {
      EXPECT_FALSE(r.conversion) << c.text << " gave " << r.conversion->text;
      if (c.refusal) {
        EXPECT_NE(r.refusal.find(c.refusal), std::string::npos) << c.text << ": " << r.refusal;
      }
      continue;
    }
    ASSERT_TRUE(r.conversion) << c.text;
    EXPECT_EQ(r.conversion->text, c.converted) << c.text;
    EXPECT_FALSE(r.conversion->meaning.empty()) << c.text;
    if (c.declination) {
      ASSERT_TRUE(r.conversion->declination) << c.text;
      EXPECT_EQ(*r.conversion->declination, c.declination) << c.text;
    } else {
      EXPECT_FALSE(r.conversion->declination) << c.text;
    }
  }
}

// Numbers far beyond a double, in every place a form reads one, are no form: never a throw. The
// conversions keep their full stop on a desktop whose locale writes a decimal comma.
TEST(RecogniseForm, TakesAnyTextAndWritesAFullStopInAnyLocale) {
  const std::string nines(400, '9');
  const std::string texts[] = {
      nines + " 20", "20 " + nines,  nines + ":00:00",    "10:" + nines,
      nines + "d",   nines + " deg", nines + " -20",      "1e400",
      "1e400 mm",    nines + " um",  nines + "," + nines,
  };
  for (const FieldRole role : {kRa, kDec, kX, kPixel}) {
    for (const std::string& text : texts) {
      EXPECT_NO_THROW(RecogniseForm(text, role)) << text.substr(0, 12);
    }
  }
  const ItalianNumbers italian;
  EXPECT_EQ(RecogniseForm("14:29:56.2", kRa).conversion->text, "217.484167");
  EXPECT_EQ(*RecogniseForm("14 29 56.2 -62 41 05", kRa).conversion->declination, "-62.684722");
  EXPECT_EQ(RecogniseForm("5.4", kPixel).conversion->text, "0.0054");
}

}  // namespace
