/*
 * Converts between decimal text and doubles through from_chars and to_chars, which ignore the
 * locale. Failures come back as values, not exceptions: the parser returns nullopt, and the three
 * writers return an empty string when to_chars reports an error. The syntax check stands apart
 * from the parser: it accepts no exponent and tests no range, so "1e5" parses but is no plain
 * decimal.
 */
#include "calculation/plain_number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

std::optional<double> ParsePlainNumber(std::string_view text) {
  // from_chars takes no plus sign, and would take "inf" and "nan": after the sign, a digit or
  // the point.
  const std::size_t first = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Also turns away empty text and a lone sign, so text[0] exists below.
  if (first >= text.size() || !(text[first] == '.' || (text[first] >= '0' && text[first] <= '9'))) {
    return std::nullopt;
  }
  if (text[0] == '+') text.remove_prefix(1);
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Stopping before the end means trailing characters, as in "3.76mm" or "3,76".
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool IsPlainDecimal(std::string_view t) {
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  bool digit = false, point = false;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) {
      digit = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A sign or a point alone has no digit and fails here.
  return digit;
}

std::string FixedText(double value, int decimals) {
  // Room for 309 integer digits, the point and the decimals asked for.
  std::string text(320 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals), '\0');
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                          std::chars_format::fixed, decimals);
  if (error != std::errc()) return {};
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

// A text longer than the 64 characters gives an empty string.
std::string GeneralText(double value, int significant) {
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, significant);
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::string RoundTripText(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}
