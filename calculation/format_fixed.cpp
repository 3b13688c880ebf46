#include "calculation/format_fixed.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "calculation/power_of_ten.h"

namespace {

constexpr int kMaxText = 255;
constexpr int kDigitCount = 18;
constexpr int kLastFixedExponent = 35;
constexpr std::uint64_t kCarryThreshold = 1'000'000'000'000'000'000;  // 10^18

// The significand's digits: an optional leading carry "1" and 18 digits after it.
struct Digits {
  bool carry = false;
  char digits[kDigitCount];
};

// The decimal exponent e of |v|, leaving |v| scaled into [1, 16) when it was 10 or more.
int ScaleIntoRange(Extended& magnitude) {
  int exponent = 0;
  if (extended::Less(magnitude, power_of_ten::kUnits[1])) return 0;
  for (;;) {
    // floor(E * log10(2)), with log10(2) taken as 19728 / 65536.
    const int k = (extended::BinaryExponent(magnitude) * 19728) >> 16;
    if (k == 0) return exponent;
    magnitude = power_of_ten::Scale(magnitude, -k);
    exponent += k;
  }
}

// Digits of magnitude * 10^17, rounded so that the first `wanted` of them (with the carry) are the
// rounded value: the digit after them decides, 5 and more rounding up.
Digits MakeDigits(Extended magnitude, int wanted) {
  std::uint64_t whole = static_cast<std::uint64_t>(
      extended::RoundToInteger(extended::Mul(magnitude, power_of_ten::kUnits[17])));
  Digits d;
  if (whole >= kCarryThreshold) {
    whole -= kCarryThreshold;
    d.carry = true;
  }
  for (int i = kDigitCount - 1; i >= 0; --i, whole /= 10) d.digits[i] = char('0' + whole % 10);

  if (wanted < kDigitCount && d.digits[wanted] >= '5') {
    int i = wanted - 1;
    for (; i >= 0 && d.digits[i] == '9'; --i) d.digits[i] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.carry = true;
    }
  }
  return d;
}

std::string PadLeft(std::string text, int width) {
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string FixedForm(bool negative, Extended magnitude, int exponent) {
  const int wanted = exponent + 1;
  const Digits d = MakeDigits(magnitude, wanted);
  std::string text = negative ? "-" : "";
  if (d.carry) text += '1';
  text.append(d.digits, std::min(wanted, kDigitCount));
  if (wanted > kDigitCount) text.append(wanted - kDigitCount, '0');
  return text;
}

std::string ExponentForm(bool negative, Extended magnitude, int exponent, int width) {
  const int wanted = std::clamp(width - 8, 2, kDigitCount);
  const Digits d = MakeDigits(magnitude, wanted);
  // With a carry the rounded last digit falls off the end: the shown digits are one place higher.
  std::string shown = d.carry ? "1" : "";
  shown.append(d.digits, wanted - shown.size());
  if (d.carry) ++exponent;

  std::string text = negative ? "-" : " ";
  text += shown[0];
  text += '.';
  text.append(shown, 1);
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  const int absExponent = std::abs(exponent);
  for (int divisor : {1000, 100, 10, 1}) text += char('0' + absExponent / divisor % 10);
  return text;
}

}  // namespace

std::string FormatFixed(Extended value, int width, int decimals) {
  if (decimals != 0) throw std::invalid_argument("FormatFixed supports 0 decimals only");
  width = std::clamp(width, 0, kMaxText);

  const ExtendedClass kind = extended::Classify(value);
  if (kind == ExtendedClass::kNaN) return PadLeft("Nan", width);
  const bool negative = extended::SignBit(value);
  if (kind == ExtendedClass::kInfinite) return PadLeft(negative ? "-Inf" : "+Inf", width);

  Extended magnitude = extended::Abs(value);
  const int exponent = ScaleIntoRange(magnitude);
  if (exponent > kLastFixedExponent) {
    return PadLeft(ExponentForm(negative, magnitude, exponent, width), width);
  }
  return PadLeft(FixedForm(negative, magnitude, exponent), width);
}
