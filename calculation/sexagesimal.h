#pragma once

// Sexagesimal angles as people write them: up to three numbers (whole units, minutes, seconds),
// each with an optional unit letter, separated by blanks or colons, the sign on the whole angle:
// "14 29 56.2", "14:29:56.2", "14h29m56.2s", "-62 41 05". One reading for the fields' offers and
// for the headers' OBJCTRA and OBJCTDEC.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SexagesimalParts {
  bool negative = false;
  std::vector<double> values;
  std::vector<std::string> texts;
  bool unitGiven = false;
  bool colon = false;
};

// `units`: the letters allowed for the three places, in order ("hms", "dms"). Nothing for a text
// that is not of this form. Expects lower-case, blank-separated text.
std::optional<SexagesimalParts> SplitSexagesimal(std::string_view text, std::string_view units);

// Hours of AR (below 24) or degrees of Dec (90 at most in magnitude).
enum class AngleUnit { kHours, kDegrees };

// The angle in its first unit, or the reason, in Italian, that a part is out of range.
struct SexagesimalAngle {
  std::optional<double> value;
  std::string refusal;
};
SexagesimalAngle CombineSexagesimal(const SexagesimalParts& parts, AngleUnit unit);

// Both steps, for a text with no unit letters or with the unit's own.
std::optional<double> ReadSexagesimal(std::string_view text, AngleUnit unit);
