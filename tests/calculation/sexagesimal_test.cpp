#include "calculation/sexagesimal.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// One reading for the fields' offers and the headers' pointing: spaces or colons, unit letters,
// the sign on the whole angle, minutes and seconds below 60, hours below 24, |Dec| to 90.
TEST(Sexagesimal, ReadsWhatPeopleAndCaptureProgramsWrite) {
  struct Case {
    const char* text;
    AngleUnit unit;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"14 29 56.2", AngleUnit::kHours, 14 + 29 / 60.0 + 56.2 / 3600},
      {" 14:29:56.2 ", AngleUnit::kHours, 14 + 29 / 60.0 + 56.2 / 3600},
      {"14h29m56.2s", AngleUnit::kHours, 14 + 29 / 60.0 + 56.2 / 3600},
      {"-0:30:00", AngleUnit::kDegrees, -0.5},
      {"+62:41", AngleUnit::kDegrees, 62 + 41 / 60.0},
      {"-62d41m05s", AngleUnit::kDegrees, -(62 + 41 / 60.0 + 5 / 3600.0)},
      {"14:75:00", AngleUnit::kHours, std::nullopt},
      {"25:00:00", AngleUnit::kHours, std::nullopt},
      {"-91 00 00", AngleUnit::kDegrees, std::nullopt},
      {"14h29d", AngleUnit::kHours, std::nullopt},  // a unit of another kind
      {"abc", AngleUnit::kHours, std::nullopt},
      {"", AngleUnit::kDegrees, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> read = ReadSexagesimal(c.text, c.unit);
    ASSERT_EQ(read.has_value(), c.value.has_value()) << c.text;
    if (read) {
      EXPECT_NEAR(*read, *c.value, 1e-12) << c.text;
    }
  }
  const auto parts = SplitSexagesimal("14:75:00", "hms");
  ASSERT_TRUE(parts);
  EXPECT_EQ(CombineSexagesimal(*parts, AngleUnit::kHours).refusal, "i minuti arrivano a 60 o più");
}

}  // namespace
