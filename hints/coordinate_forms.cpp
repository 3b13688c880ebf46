/*
 * Recognises ways of writing a value that the fields do not take directly, and offers the text to
 * put in their place. RecogniseForm first normalises the input, turning typographic signs into
 * plain unit letters, then tries the forms that suit the field's role and returns at the first
 * that fits. The order matters, since one text can suit several forms. An empty result means
 * nothing was recognised, while a refusal text means an angle was recognised but its value was not
 * accepted. Plain decimals keep their typed digits where possible; sexagesimal angles are computed
 * and written with six decimals.
 */
#include "hints/coordinate_forms.h"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "calculation/angle_units.h"
#include "calculation/math_errors.h"
#include "calculation/plain_number.h"
#include "calculation/read_decimal.h"
#include "calculation/sexagesimal.h"

namespace {

// Typographic signs people paste, in UTF-8, and what they stand for here.
struct Replacement {
  // UTF-8 bytes, so a sign may take two or three chars; the replacement is a single ASCII one.
  const char* from;
  const char* to;
};
// In this order: two primes stand for seconds before one prime is taken for minutes.
constexpr Replacement kReplacements[] = {
    {"''", "s"},     {"\u2032\u2032", "s"},               // two primes typed for a double one
    {"\u2212", "-"}, {"\u2013", "-"},                     // minus, en dash
    {"\u00A0", " "}, {"\u202F", " "},       {"\t", " "},  // non-breaking spaces, tab
    {"\u00B0", "d"}, {"\u00BA", "d"},  // degree, masculine ordinal (a common stand-in)
    {"\u2032", "m"}, {"\u2019", "m"},       {"'", "m"},  // prime and the quotes typed for it
    {"\u2033", "s"}, {"\u201D", "s"},       {"\"", "s"},
    {"\u00B5", "u"}, {"\u03BC", "u"},  // micro sign, Greek mu
};

// Gives lower-case text with single-letter units and no outer blanks: " 5° 23′ 12″ " becomes "5d
// 23m 12s".
std::string Normalised(std::string_view text) {
  std::string out(text);
  for (const Replacement& r : kReplacements) {
    const std::string_view from(r.from);
    // Searches from the start after each replacement. This ends because no replacement contains
    // the text it replaces; a new table entry must keep to that.
    for (std::size_t at; (at = out.find(from)) != std::string::npos;)
      out.replace(at, from.size(), r.to);
  }
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// Whether the whole text is a number by the fields' own grammar.
bool ReadsWhole(std::string_view text) {
  try {
    // Position 0 means that no error was found.
    return !text.empty() && ReadDecimal(text).errorPosition == 0;
  } catch (const EMathError&) {
    return false;
  }
}

// The decimal text divided by 1000, digit for digit: "7.4" gives "0.0074".
std::string Thousandth(std::string number) {
  // Works on the text to avoid rounding through a double, and expects a plain decimal. For "7.4"
  // the point is at 1 and the digits are "74"; the new point falls at -2, so three zeros go in
  // front, giving "00074" with the point at 1. That splits into "0" and "0074".
  const bool negative = !number.empty() && number[0] == '-';
  if (negative || (!number.empty() && number[0] == '+')) number.erase(0, 1);
  std::size_t point = number.find('.');
  if (point == std::string::npos) point = number.size();
  std::string digits = number;
  if (point < digits.size()) digits.erase(point, 1);
  // Signed, because the point moves left of the first digit for numbers below 100.
  long shifted = static_cast<long>(point) - 3;
  while (shifted <= 0) {
    digits.insert(0, "0");
    ++shifted;
  }
  std::string whole = digits.substr(0, static_cast<std::size_t>(shifted));
  std::string fraction = digits.substr(static_cast<std::size_t>(shifted));
  // Drops leading zeros but keeps the last digit: an all-zero whole part gives npos, and the
  // minimum then leaves one "0".
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

// Returns the number before the first unit that fits, or nothing. What remains must be a plain
// decimal, so "12d 30m 5d" is not taken for degrees. A unit alone does not match either.
std::optional<std::string> StripUnit(const std::string& t,
                                     std::initializer_list<const char*> units) {
  for (const char* unit : units) {
    const std::string_view u(unit);
    if (t.size() > u.size() && t.compare(t.size() - u.size(), u.size(), u) == 0) {
      std::string number = t.substr(0, t.size() - u.size());
      while (!number.empty() && number.back() == ' ') number.pop_back();
      if (IsPlainDecimal(number)) return number;
    }
  }
  return std::nullopt;
}

FormRecognition Converted(std::string text, std::string meaning, std::string unit) {
  return {FormConversion{std::move(text), std::move(meaning), std::move(unit), std::nullopt}, ""};
}

// An AR in hours (sexagesimal) or a plain decimal in degrees, for the pair form.
std::optional<double> PairRa(const std::string& token) {
  // A plain decimal is read as degrees from 0 up to but not including 360. Anything else is read
  // as hours and multiplied into degrees: 10:30:00 is 10.5 hours, or 157.5°.
  if (IsPlainDecimal(token)) {
    const std::optional<double> degrees = ParsePlainNumber(token);
    return degrees && *degrees >= 0 && *degrees < 360 ? degrees : std::nullopt;
  }
  const auto parts = SplitSexagesimal(token, "hms");
  if (!parts || parts->negative) return std::nullopt;
  const SexagesimalAngle hours = CombineSexagesimal(*parts, AngleUnit::kHours);
  return hours.value ? std::optional<double>(*hours.value * kDegreesPerHour) : std::nullopt;
}

std::optional<double> PairDec(const std::string& token) {
  // Both forms are in degrees here, so there is no factor, and a sign is allowed.
  if (IsPlainDecimal(token)) {
    const std::optional<double> degrees = ParsePlainNumber(token);
    return degrees && std::fabs(*degrees) <= 90 ? degrees : std::nullopt;
  }
  const auto parts = SplitSexagesimal(token, "dms");
  return parts ? CombineSexagesimal(*parts, AngleUnit::kDegrees).value : std::nullopt;
}

// Reads RA and Dec pasted together, as two tokens or as six. Runs of blanks count as one
// separator. Any other number of tokens leaves both values empty and gives no result.
std::optional<FormConversion> Pair(const std::string& t) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t end = std::min(t.find(' ', i), t.size());
    if (end > i) tokens.push_back(t.substr(i, end - i));
    i = end + 1;
  }
  std::optional<double> ra, dec;
  // Each half as typed when it is already a plain decimal, else converted.
  std::optional<std::string> raText, decText;
  if (tokens.size() == 2) {
    // Two plain numbers only with a decimal point or a sign to them: "14 29" is hours and minutes.
    const bool plain = IsPlainDecimal(tokens[0]) && IsPlainDecimal(tokens[1]);
    // The point counts only in the first number and the sign only in the second. "83.82 -5.39" is
    // therefore a pair, while "14 29.5" is left to be read as one angle in hours and minutes.
    // Tokens are never empty, so looking at the first character is valid.
    const bool marked =
        tokens[0].find('.') != std::string::npos || tokens[1][0] == '-' || tokens[1][0] == '+';
    if (plain && !marked) return std::nullopt;
    ra = PairRa(tokens[0]);
    dec = PairDec(tokens[1]);
    if (IsPlainDecimal(tokens[0])) raText = tokens[0];
    if (IsPlainDecimal(tokens[1])) decText = tokens[1];
  } else if (tokens.size() == 6) {
    // Three blank-separated parts are joined with colons to be read as one angle by the same code
    // as the two-token form.
    ra = PairRa(tokens[0] + ":" + tokens[1] + ":" + tokens[2]);
    dec = PairDec(tokens[3] + ":" + tokens[4] + ":" + tokens[5]);
  }
  // Both halves must be valid; one good half is not offered alone.
  if (!ra || !dec) return std::nullopt;
  FormConversion c;
  c.text = raText.value_or(FixedText(*ra, 6));
  c.declination = decText.value_or(FixedText(*dec, 6));
  c.meaning = raText ? "AR e Dec insieme" : "AR (in ore) e Dec insieme";
  c.unit = "°";
  return c;
}

}  // namespace

FormRecognition RecogniseForm(std::string_view text, FieldRole role) {
  // A number the field already accepts needs no offer. Pixel size is the exception, because an
  // acceptable number may still be in the wrong unit.
  if (ReadsWhole(text) && role != FieldRole::kPixelSize) return {};
  const std::string t = Normalised(text);
  if (t.empty()) return {};

  if (role == FieldRole::kPixelSize) {
    if (ReadsWhole(text)) {
      // Micrometres are written as plain decimals ("5.4"), never with an exponent.
      const std::optional<double> value = IsPlainDecimal(t) ? ParsePlainNumber(t) : std::nullopt;
      // From 0.5 to 100 the number is taken as micrometres, so "5.4" is offered as "0.0054". A
      // typed "0.0054" lies below the range and is left alone.
      if (value && *value >= 0.5 && *value <= 100) {
        return Converted(Thousandth(t),
                         "dimensione in micrometri (un pixel di 0.5-100 mm non esiste)", " mm");
      }
      return {};
    }
    if (const auto um = StripUnit(t, {"um", "micron", "microns", "micrometri"})) {
      return Converted(Thousandth(*um), "dimensione in micrometri", " mm");
    }
    if (const auto mm = StripUnit(t, {"mm"}))
      return Converted(*mm, "millimetri con l'unità", " mm");
  }
  if (role == FieldRole::kPosition) {
    if (const auto px = StripUnit(t, {"px", "pixel"}))
      return Converted(*px, "pixel con l'unità", " px");
  }
  if (role == FieldRole::kRightAscension || role == FieldRole::kDeclination) {
    // Comes before the sexagesimal forms so that a degree sign in the RA field keeps its meaning:
    // "83.82°" is offered as 83.82, not multiplied as hours.
    if (const auto degrees = StripUnit(t, {"deg", "d"})) {
      const std::optional<double> value = ParsePlainNumber(*degrees);
      if (value && (role == FieldRole::kRightAscension || std::fabs(*value) <= 90)) {
        return Converted(*degrees, "gradi con l'unità", "°");
      }
    }
  }
  // One number with one decimal comma.
  if (const std::size_t comma = t.find(',');
      comma != std::string::npos && t.find(',', comma + 1) == std::string::npos) {
    std::string dotted = t;
    dotted[comma] = '.';
    // A text with a point as well, such as "1,234.5", is ambiguous and is not converted.
    if (IsPlainDecimal(dotted) && t.find('.') == std::string::npos) {
      return Converted(dotted, "numero con la virgola decimale", "");
    }
  }
  if (role == FieldRole::kRightAscension) {
    // The pair is tried before a single angle, and only in the RA field; its conversion carries
    // the declination too.
    if (auto pair = Pair(t)) return {std::move(pair), ""};
    if (const auto parts = SplitSexagesimal(t, "hms");
        parts && !parts->negative && (parts->values.size() >= 2 || parts->unitGiven)) {
      const SexagesimalAngle hours = CombineSexagesimal(*parts, AngleUnit::kHours);
      // The text was clearly meant as an angle, so the reason for refusing it is passed on instead
      // of trying further forms.
      if (!hours.value) return {std::nullopt, hours.refusal};
      return Converted(FixedText(*hours.value * kDegreesPerHour, 6), "AR in ore", "°");
    }
  }
  if (role == FieldRole::kDeclination) {
    // One bare number is not enough to be an angle: it needs a second part or a unit. Unlike in
    // RA, a negative sign is accepted.
    if (const auto parts = SplitSexagesimal(t, "dms");
        parts && (parts->values.size() >= 2 || parts->unitGiven)) {
      const SexagesimalAngle degrees = CombineSexagesimal(*parts, AngleUnit::kDegrees);
      if (!degrees.value) return {std::nullopt, degrees.refusal};
      return Converted(FixedText(*degrees.value, 6), "Dec in gradi, primi e secondi", "°");
    }
  }
  // Blanks around a number alone.
  if (t != std::string(text) && ReadsWhole(t)) return Converted(t, "numero tra spazi", "");
  return {};
}
