#include "calculation/read_decimal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

#include "calculation/always_inline.h"
#include "calculation/checked_arithmetic.h"
#include "calculation/power_of_ten.h"

namespace {

// An exponent this large already saturates the scaling, and keeping it here means no later sum
// can wrap around, whatever the count of fraction digits.
constexpr std::int64_t kExponentCap = std::int64_t{1} << 40;

// Up to here one more digit still fits exactly in 64 bits, and an Extended value that small is an
// exact integer.
constexpr std::uint64_t kExactLimit = (std::numeric_limits<std::uint64_t>::max() - 9) / 10;

constexpr std::array<Extended, 10> kDigitValues = {
    extended::FromInteger(0), extended::FromInteger(1), extended::FromInteger(2),
    extended::FromInteger(3), extended::FromInteger(4), extended::FromInteger(5),
    extended::FromInteger(6), extended::FromInteger(7), extended::FromInteger(8),
    extended::FromInteger(9)};

constexpr Extended kTen = extended::FromInteger(10);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::int32_t PositionOf(std::size_t index) {
  constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::min(index + 1, kMax));
}

// Eight characters, read as one 64-bit integer.
std::uint64_t EightCharacters(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

constexpr std::uint64_t kEightZeros = 0x3030303030303030;  // "00000000"

// Below this power of ten no Extended step of an exact mantissa can overflow: 2^64 * 10^4912 is
// still six times below the largest Extended, and divisions only make the value smaller.
constexpr std::int64_t kHighestSafePower = 4912;

class DecimalReader {
 public:
  // `watch`: the reader is to tell whether its own Extended steps overflowed. Only steps that can
  // overflow need it, and they are the rarer ones: the flags are cleared just before the first of
  // them, and read at the end only when there was one.
  DecimalReader(std::string_view text, bool watch)
      : begin_(text.data()), next_(text.data()), end_(text.data() + text.size()), watch_(watch) {}

  bool Watching() const { return watching_; }

  FOCALE_ALWAYS_INLINE DecimalReading Read() {
    while (At(' ')) ++next_;
    bool negative = false;
    if (At('-') || At('+')) negative = *next_++ == '-';
    if (next_ == end_) return {kDigitValues[0], Position()};

    ReadDigits();
    std::int64_t fractionDigits = 0;
    if (At('.')) {
      ++next_;
      fractionDigits = ReadDigits();
    }
    std::int64_t exponent = 0;
    if (At('E') || At('e')) {
      ++next_;
      bool negativeExponent = false;
      if (At('-') || At('+')) negativeExponent = *next_++ == '-';
      if (!AtDigit()) return Fault();
      for (; AtDigit(); ++next_) exponent = std::min(exponent * 10 + (*next_ - '0'), kExponentCap);
      if (negativeExponent) exponent = -exponent;
    }
    if (next_ != end_) return Fault();

    const std::int64_t power = exponent - fractionDigits;
    if (power > kHighestSafePower) Watch();
    const Extended value = power_of_ten::Scale(Mantissa(), power);
    return {negative ? extended::Negate(value) : value, 0};
  }

 private:
  bool At(char c) const { return next_ != end_ && *next_ == c; }
  bool AtDigit() const { return next_ != end_ && IsDigit(*next_); }
  std::int32_t Position() const { return PositionOf(static_cast<std::size_t>(next_ - begin_)); }
  DecimalReading Fault() const { return {Mantissa(), Position()}; }

  // The digits read so far as a whole number: exact in 64 bits, or in Extended once too long.
  // While exact it is at most kExactLimit, below 2^63: the signed conversion needs no fix-up.
  FOCALE_ALWAYS_INLINE Extended Mantissa() const {
    return inExtended_ ? mantissa_ : extended::FromInteger(static_cast<std::int64_t>(exact_));
  }

  // Appends a run of digits to the mantissa (each step mantissa * 10 + d, rounded to Extended) and
  // returns how many there were. The integer digits and the fraction digits make one number.
  FOCALE_ALWAYS_INLINE std::int64_t ReadDigits() {
    const char* const first = next_;
    // Locals, not members, in the loops: the compiler keeps them in registers, where a store
    // through the text's char pointer would otherwise force them back to memory every digit.
    const char* at = next_;
    if (!inExtended_) {
      if (exact_ == 0) at = SkipZeros(at);
      std::uint64_t exact = exact_;
      for (; at != end_ && IsDigit(*at); ++at) {
        exact = exact * 10 + static_cast<unsigned>(*at - '0');
        if (exact > kExactLimit) {
          Watch();
          inExtended_ = true;
          mantissa_ = extended::FromUnsigned(exact);
          ++at;
          break;
        }
      }
      exact_ = exact;
    }
    if (inExtended_) {
      Extended mantissa = mantissa_;
      for (; at != end_ && IsDigit(*at); ++at) {
        mantissa = extended::Add(extended::Mul(mantissa, kTen), kDigitValues[*at - '0']);
      }
      mantissa_ = mantissa;
    }
    next_ = at;
    return next_ - first;
  }

  void Watch() {
    if (watch_ && !watching_) {
      checked::ClearFailureFlags();
      watching_ = true;
    }
  }

  // While the mantissa is zero a zero digit leaves it so: skip them 32, then 8 at a time.
  const char* SkipZeros(const char* at) const {
    while (end_ - at >= 32) {
      const std::uint64_t differ =
          (EightCharacters(at) ^ kEightZeros) | (EightCharacters(at + 8) ^ kEightZeros) |
          (EightCharacters(at + 16) ^ kEightZeros) | (EightCharacters(at + 24) ^ kEightZeros);
      if (differ != 0) break;
      at += 32;
    }
    while (end_ - at >= 8 && EightCharacters(at) == kEightZeros) at += 8;
    return at;
  }

  const char* begin_;
  const char* next_;
  const char* end_;
  // Below kExactLimit every Extended step mantissa * 10 + d is exact, so an integer gives its very
  // bits; past it the steps round, in Extended.
  std::uint64_t exact_ = 0;
  bool inExtended_ = false;
  Extended mantissa_ = kDigitValues[0];
  const bool watch_;
  bool watching_ = false;
};

}  // namespace

double ReadDecimalToDouble(std::string_view text) {
  return extended::ToDouble(DecimalReader(text, false).Read().value);
}

DecimalReading ReadDecimal(std::string_view text) {
  DecimalReader reader(text, true);
  DecimalReading reading = reader.Read();
  // Overflow is the only failure of a reading, and its flag is sticky: one look at the end tells.
  if (reader.Watching()) reading.value = checked::Settle(reading.value);
  return reading;
}
