/*
 * Turns an angle's text into one signed number in two stages. SplitSexagesimal cuts the text into
 * unsigned parts and keeps the sign apart; CombineSexagesimal checks their ranges, sums them in
 * the first unit and puts the sign on last. ReadSexagesimal trims the blanks, runs both and drops
 * the reason for a refusal.
 */
#include "calculation/sexagesimal.h"

#include <cctype>

#include "calculation/plain_number.h"

std::optional<SexagesimalParts> SplitSexagesimal(std::string_view t, std::string_view units) {
  SexagesimalParts parts;
  std::size_t i = 0;
  // Only the very first character can be the sign, so leading blanks must be gone before the call.
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) parts.negative = t[i++] == '-';
  std::size_t place = 0;
  while (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == ':')) parts.colon |= t[i++] == ':';
    if (i == t.size()) break;
    const std::size_t start = i;
    while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
    const std::string_view number = t.substr(start, i - start);
    if (!IsPlainDecimal(number)) return std::nullopt;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i]))) {
      const std::size_t unit = units.find(t[i]);
      if (unit == std::string_view::npos || unit < place) return std::nullopt;
      place = unit;
      parts.unitGiven = true;
      ++i;
    }
    // The place is 3 once the seconds are read, with or without letters, so a further number
    // refuses the text.
    if (place >= 3) return std::nullopt;
    // A part too long for a double is no angle anyone meant.
    const std::optional<double> value = ParsePlainNumber(number);
    if (!value) return std::nullopt;
    parts.values.push_back(*value);
    parts.texts.emplace_back(number);
    ++place;
  }
  if (parts.values.empty() || parts.values.size() > 3) return std::nullopt;
  return parts;
}

SexagesimalAngle CombineSexagesimal(const SexagesimalParts& parts, AngleUnit unit) {
  constexpr double kBase = 60;  // minutes in a unit, seconds in a minute
  for (std::size_t k = 1; k < parts.values.size(); ++k) {
    if (parts.values[k] >= kBase) {
      return {std::nullopt,
              k == 1 ? "i minuti arrivano a 60 o più" : "i secondi arrivano a 60 o più"};
    }
  }
  double value = parts.values[0];
  if (parts.values.size() > 1) value += parts.values[1] / kBase;
  if (parts.values.size() > 2) value += parts.values[2] / (kBase * kBase);
  if (unit == AngleUnit::kHours && value >= 24) {
    return {std::nullopt, "le ore di AR arrivano a 24 o più"};
  }
  // The limit is on the whole sum, fractions included: 90 0 1 gives 90 + 1/3600 and is refused,
  // while 90 passes.
  if (unit == AngleUnit::kDegrees && value > 90) {
    return {std::nullopt, "la declinazione supera 90° in valore assoluto"};
  }
  // Signing the sum keeps the minus of a zero first part: "-0 30" gives 0 + 30/60, then -0.5.
  return {parts.negative ? -value : value, ""};
}

std::optional<double> ReadSexagesimal(std::string_view text, AngleUnit unit) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const auto parts = SplitSexagesimal(text, unit == AngleUnit::kHours ? "hms" : "dms");
  return parts ? CombineSexagesimal(*parts, unit).value : std::nullopt;
}
