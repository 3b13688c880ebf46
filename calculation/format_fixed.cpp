#include "calculation/format_fixed.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "calculation/always_inline.h"
#include "calculation/exact_power_of_ten.h"
#include "calculation/power_of_ten.h"
#include "calculation/power_of_ten_below.h"

namespace {

constexpr int kMaxText = 255;
constexpr int kDigitCount = 18;
constexpr int kLastFixedExponent = 35;
constexpr Extended kSixteen = extended::FromInteger(16);

// 10^0 to 10^18 as 64-bit integers, made at compile time by repeated multiplication.
constexpr std::array<std::uint64_t, 19> kIntegerPowers = [] {
  std::array<std::uint64_t, 19> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// "00" to "99", so that digits are written two at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// x / 10^n, by a constant for each n: the compiler turns each into a multiplication, where a
// division by a number read from a table takes tens of cycles.
FOCALE_ALWAYS_INLINE std::uint64_t DivideByPowerOfTen(std::uint64_t x, int n) {
  switch (n) {
    case 0:
      return x / kIntegerPowers[0];
    case 1:
      return x / kIntegerPowers[1];
    case 2:
      return x / kIntegerPowers[2];
    case 3:
      return x / kIntegerPowers[3];
    case 4:
      return x / kIntegerPowers[4];
    case 5:
      return x / kIntegerPowers[5];
    case 6:
      return x / kIntegerPowers[6];
    case 7:
      return x / kIntegerPowers[7];
    case 8:
      return x / kIntegerPowers[8];
    case 9:
      return x / kIntegerPowers[9];
    case 10:
      return x / kIntegerPowers[10];
    case 11:
      return x / kIntegerPowers[11];
    case 12:
      return x / kIntegerPowers[12];
    case 13:
      return x / kIntegerPowers[13];
    case 14:
      return x / kIntegerPowers[14];
    case 15:
      return x / kIntegerPowers[15];
    case 16:
      return x / kIntegerPowers[16];
    case 17:
      return x / kIntegerPowers[17];
    default:
      return x / kIntegerPowers[18];
  }
}

// Writes `value` as `count` digits, with leading zeros, ending just before `end`.
void WriteDigits(char* end, std::uint64_t value, int count) {
  for (; count >= 2; count -= 2, value /= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value % 100)], 2);
  }
  if (count == 1) *--end = static_cast<char>('0' + value % 10);
}

// |v| and its decimal exponent e: |v| scaled into [1, 16) when it was 10 or more, and the
// scaled value times 10^17, rounded to an Extended and then to an integer (ties to even). Its 18
// digits, 19 with a leading carry "1", are those the text is cut from.
struct ScaledDigits {
  int exponent;
  std::uint64_t whole;
};

// The scaling with Extended operations, for every finite magnitude.
ScaledDigits ScaleWithExtended(Extended magnitude) {
  int exponent = 0;
  if (!extended::Less(magnitude, power_of_ten::kUnits[1])) {
    int k = PowerOfTenBelow(extended::BinaryExponent(magnitude));
    while (k != 0) {
      magnitude = power_of_ten::Scale(magnitude, -k);
      exponent += k;
      // Below 16 the binary exponent is 3 at most, which makes k 0: a comparison tells as much
      // without reading the exponent back from the value.
      if (extended::Less(magnitude, kSixteen)) break;
      k = PowerOfTenBelow(extended::BinaryExponent(magnitude));
    }
  }
  const Extended product = extended::Mul(magnitude, power_of_ten::kUnits[17]);
  return {exponent, static_cast<std::uint64_t>(extended::RoundToInteger(product))};
}

// The same in integers, where every power of ten it divides by is exact (normal values below
// about 10^28, the usual case); false elsewhere.
FOCALE_ALWAYS_INLINE bool ScaleWithExactPowers(ExtendedBits magnitude, ScaledDigits& digits) {
  namespace exact = exact_power_of_ten;
  exact::Normal x = extended_steps::UnpackNormal(magnitude);
  int exponent = 0;
  const bool belowTen =
      x.exponent < 3 || (x.exponent == 3 && x.significand < exact::kUnpackedPowers[1].significand);
  if (!belowTen) {
    int k = PowerOfTenBelow(x.exponent);
    if (k > exact::kLast) return false;
    while (k != 0) {
      x = exact::Divide(x, k);
      exponent += k;
      if (x.exponent < 4) break;  // below 16
      k = PowerOfTenBelow(x.exponent);
    }
  }
  digits = {exponent, extended_steps::RoundToInteger(exact::Multiply(x, 17))};
  return true;
}

// The first `wanted` significant digits of the 18-digit `whole`, themselves rounded at the digit
// after them (5 and more round up), after an optional leading carry digit "1". This is the
// 18-digit string rounded digit by digit, in integer arithmetic.
struct RoundedDigits {
  bool carry;
  std::uint64_t digits;  // min(wanted, 18) of them, leading zeros included
};

FOCALE_ALWAYS_INLINE RoundedDigits RoundDigits(std::uint64_t whole, int wanted) {
  bool carry = whole >= kIntegerPowers[kDigitCount];
  if (carry) whole -= kIntegerPowers[kDigitCount];
  if (wanted >= kDigitCount) return {carry, whole};
  // The wanted digits and the one after them; a rounding up past the first digit goes into the
  // carry (only when there was none: a carry leaves at most 6 as the first digit).
  const std::uint64_t withNext = DivideByPowerOfTen(whole, kDigitCount - 1 - wanted);
  std::uint64_t digits = withNext / 10 + (withNext % 10 >= 5 ? 1 : 0);
  if (digits == kIntegerPowers[wanted]) {
    digits = 0;
    carry = true;
  }
  return {carry, digits};
}

// The text, written backwards into a buffer from its end, blanks included, so that the string is
// made once.
class Text {
 public:
  void Prepend(char c) { *--begin_ = c; }
  void Prepend(std::string_view word) {
    begin_ -= word.size();
    std::memcpy(begin_, word.data(), word.size());
  }
  void PrependDigits(std::uint64_t value, int count) {
    WriteDigits(begin_, value, count);
    begin_ -= count;
  }
  void PrependZeros(int count) { PrependRun('0', count); }
  std::string Padded(int width) {
    PrependRun(' ', width - static_cast<int>(end() - begin_));
    return std::string(begin_, static_cast<std::size_t>(end() - begin_));
  }

 private:
  // A few characters as a rule: a loop, not a call.
  void PrependRun(char c, int count) {
    for (; count > 0; --count) *--begin_ = c;
  }
  const char* end() const { return buffer_.data() + buffer_.size(); }

  std::array<char, kMaxText + 64>
      buffer_;  // the width, or the longest text: sign, carry, 36 digits
  char* begin_ = buffer_.data() + buffer_.size();
};

FOCALE_ALWAYS_INLINE std::string FixedForm(bool negative, ScaledDigits scaled, int width) {
  const int wanted = scaled.exponent + 1;
  const RoundedDigits d = RoundDigits(scaled.whole, wanted);
  Text text;
  if (wanted > kDigitCount) text.PrependZeros(wanted - kDigitCount);
  text.PrependDigits(d.digits, std::min(wanted, kDigitCount));
  if (d.carry) text.Prepend('1');
  if (negative) text.Prepend('-');
  return text.Padded(width);
}

FOCALE_ALWAYS_INLINE std::string ExponentForm(bool negative, ScaledDigits scaled, int width) {
  const int wanted = std::clamp(width - 8, 2, kDigitCount);
  const RoundedDigits d = RoundDigits(scaled.whole, wanted);
  int exponent = scaled.exponent;
  // With a carry the rounded last digit falls off the end: the shown digits are one place higher.
  const std::uint64_t shown = d.carry ? kIntegerPowers[wanted - 1] + d.digits / 10 : d.digits;
  if (d.carry) ++exponent;

  Text text;
  const int absExponent = exponent < 0 ? -exponent : exponent;
  text.PrependDigits(static_cast<std::uint64_t>(absExponent), 4);
  text.Prepend(exponent < 0 ? '-' : '+');
  text.Prepend('E');
  text.PrependDigits(shown % kIntegerPowers[wanted - 1], wanted - 1);
  text.Prepend('.');
  text.Prepend(static_cast<char>('0' + shown / kIntegerPowers[wanted - 1]));
  text.Prepend(negative ? '-' : ' ');
  return text.Padded(width);
}

std::string PaddedWord(std::string_view word, int width) {
  Text text;
  text.Prepend(word);
  return text.Padded(width);
}

}  // namespace

std::string FormatFixed(const Extended& value, int width, int decimals) {
  if (decimals != 0) throw std::invalid_argument("FormatFixed supports 0 decimals only");
  width = std::clamp(width, 0, kMaxText);

  const ExtendedBits bits = ExtendedToBits(value);
  const ExtendedClass kind = extended_format::Classify(bits);
  if (kind == ExtendedClass::kNaN) return PaddedWord("Nan", width);
  const bool negative = bits.signAndExponent & extended_format::kSignBit;
  if (kind == ExtendedClass::kInfinite) return PaddedWord(negative ? "-Inf" : "+Inf", width);

  ScaledDigits scaled;
  const ExtendedBits magnitude = {
      static_cast<std::uint16_t>(bits.signAndExponent & extended_format::kExponentMask),
      bits.significand};
  if (kind != ExtendedClass::kNormal || !ScaleWithExactPowers(magnitude, scaled)) {
    scaled = ScaleWithExtended(extended::Abs(value));
  }
  if (scaled.exponent > kLastFixedExponent) return ExponentForm(negative, scaled, width);
  return FixedForm(negative, scaled, width);
}
