#include "calculation/extended_software.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "calculation/always_inline.h"
#include "calculation/wide_integer.h"

namespace extended_software {

namespace {

using namespace extended_format;
using extended_steps::kHalf;
using extended_steps::Unpacked;
using extended_steps::Unrounded;
using wide_integer::UInt128;

using detail::kMaxBiasedExponent;

void Raise(unsigned flag) { detail::failureFlags |= flag; }

constexpr bool IsNegative(ExtendedBits x) { return x.signAndExponent & kSignBit; }
constexpr std::uint16_t SignOf(bool negative) { return negative ? kSignBit : 0; }

constexpr Extended Zero(bool negative) { return {{SignOf(negative), 0}}; }
constexpr Extended Infinity(bool negative) {
  return {{static_cast<std::uint16_t>(SignOf(negative) | kExponentMask), kIntegerBit}};
}

constexpr bool IsSignalingNaN(ExtendedBits x) {
  return extended_format::Classify(x) == ExtendedClass::kNaN && (x.significand & kQuietBit) == 0;
}

Extended InvalidOperation() {
  Raise(kInvalidFlag);
  return {kDefaultNaN};
}

Extended Quieted(ExtendedBits nan) {
  if (IsSignalingNaN(nan)) Raise(kInvalidFlag);
  return {{nan.signAndExponent, nan.significand | kQuietBit}};
}

// A NaN operand's result, by the x87 rules: a quiet NaN wins over a signaling one, between two of
// a kind the larger significand wins (the positive one on a tie), and the result is quiet.
Extended PropagateNaN(ExtendedBits a, ExtendedBits b) {
  const bool aNaN = extended_format::Classify(a) == ExtendedClass::kNaN;
  const bool bNaN = extended_format::Classify(b) == ExtendedClass::kNaN;
  if (aNaN && bNaN) {
    if (IsSignalingNaN(a) || IsSignalingNaN(b)) Raise(kInvalidFlag);
    if (IsSignalingNaN(a) != IsSignalingNaN(b)) return Quieted(IsSignalingNaN(a) ? b : a);
    if (a.significand != b.significand) return Quieted(b.significand > a.significand ? b : a);
    return Quieted(IsNegative(a) ? b : a);
  }
  return Quieted(aNaN ? a : b);
}

constexpr Unpacked Unpack(ExtendedBits x) {
  const int field = x.signAndExponent & kExponentMask;
  if (field != 0) return {IsNegative(x), field - kExponentBias, x.significand};
  const int shift = std::countl_zero(x.significand);
  return {IsNegative(x), 1 - kExponentBias - shift, x.significand << shift};
}

// Rounds to nearest even and encodes. Results below the normal range are rounded once at their
// own, coarser place; results beyond it overflow to infinity.
Extended RoundAndPack(Unrounded x) {
  Extended result;
  if (detail::PackNormal(x, result)) [[likely]]
    return result;
  int biased = x.exponent + kExponentBias;
  if (biased < 1) {
    // Shift into the subnormal place, folding whatever falls off into the sticky bit.
    const UInt128 shifted =
        wide_integer::ShiftRightJamming(wide_integer::Make(x.significand, x.rest), 1 - biased);
    const Unpacked rounded = extended_steps::Round(
        {x.negative, 0, wide_integer::High(shifted), wide_integer::Low(shifted)});
    // Rounding up into the smallest normal value sets its integer bit, and that is its encoding.
    const int field = rounded.significand >> 63 ? 1 : 0;
    return {{static_cast<std::uint16_t>(SignOf(x.negative) | field), rounded.significand}};
  }
  const Unpacked rounded = extended_steps::Round(x);
  if (rounded.exponent + kExponentBias > kMaxBiasedExponent) {
    Raise(kOverflowFlag);
    return Infinity(x.negative);
  }
  return {{static_cast<std::uint16_t>(SignOf(x.negative) | (rounded.exponent + kExponentBias)),
           rounded.significand}};
}

// The same for a 128-bit significand whose top bit is set.
Extended RoundAndPack(bool negative, int exponent, UInt128 significand) {
  return RoundAndPack(
      {negative, exponent, wide_integer::High(significand), wide_integer::Low(significand)});
}

// The sum of two finite nonzero values.
Extended AddNonzero(Unpacked x, Unpacked y) {
  Unrounded sum;
  if (extended_steps::NearSum(x, y, sum)) return RoundAndPack(sum);
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) {
    std::swap(x, y);
  }
  // Both in a 128-bit window, the larger one's top bit at 126 to leave room for a carry; the
  // smaller one's bits below the window are folded into a sticky bit.
  const UInt128 larger = UInt128(x.significand) << 63;
  const UInt128 smaller =
      wide_integer::ShiftRightJamming(UInt128(y.significand) << 63, x.exponent - y.exponent);
  UInt128 total;
  if (x.negative == y.negative) {
    total = larger + smaller;
  } else {
    total = larger - smaller;
    if (!total) return Zero(false);  // exact cancellation gives +0 when rounding to nearest
  }
  const int leadingZeros = wide_integer::CountLeadingZeros(total);
  return RoundAndPack(x.negative, x.exponent + 1 - leadingZeros, total << leadingZeros);
}

Extended AddMagnitudes(ExtendedBits a, ExtendedBits b, bool subtract) {
  const bool bNegative = IsNegative(b) != subtract;
  const ExtendedClass aClass = extended_format::Classify(a);
  const ExtendedClass bClass = extended_format::Classify(b);
  if (aClass == ExtendedClass::kNaN || bClass == ExtendedClass::kNaN) return PropagateNaN(a, b);
  if (aClass == ExtendedClass::kInfinite) {
    if (bClass == ExtendedClass::kInfinite && IsNegative(a) != bNegative) return InvalidOperation();
    return {a};
  }
  if (bClass == ExtendedClass::kInfinite) return Infinity(bNegative);
  if (bClass == ExtendedClass::kZero) {
    if (aClass == ExtendedClass::kZero) return Zero(IsNegative(a) && bNegative);
    return {a};
  }
  if (aClass == ExtendedClass::kZero) {
    return {{static_cast<std::uint16_t>((b.signAndExponent & kExponentMask) | SignOf(bNegative)),
             b.significand}};
  }

  Unpacked y = Unpack(b);
  y.negative = bNegative;
  return AddNonzero(Unpack(a), y);
}

// floor(sqrt(n)) and n - floor(sqrt(n))^2, for n in [2^62, 2^64). The Double square root is
// within one of it whatever the rounding (its error is far below one), and two comparisons settle
// it: much sooner than integer refining steps, each with a division.
std::uint64_t SquareRoot64(std::uint64_t n, std::uint64_t& remainder) {
  constexpr std::uint64_t kLargest = 0xFFFFFFFF;  // the largest root of a 64-bit number
  std::uint64_t root =
      std::min(static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n))), kLargest);
  if (root * root > n) --root;
  if (root < kLargest && (root + 1) * (root + 1) <= n) ++root;
  remainder = n - root * root;
  return root;
}

// floor(sqrt(n)) for n in [2^126, 2^128), with `above` telling whether sqrt(n) exceeds it by more
// than a half and `exact` whether it is the exact root. The root of the top 64 bits, then one
// step of Zimmermann's Karatsuba square root for the low 64, with a single division.
std::uint64_t SquareRoot128(UInt128 n, bool& above, bool& exact) {
  std::uint64_t topRemainder;
  const std::uint64_t top = SquareRoot64(wide_integer::High(n), topRemainder);
  const std::uint64_t low = wide_integer::Low(n);
  // (topRemainder * 2^32 + the next 32 bits) divided by 2 * top; below 2^66 / 2^32.
  const UInt128 numerator = (UInt128(topRemainder) << 32) | UInt128(low >> 32);
  std::uint64_t divided;
  const std::uint64_t quotient = wide_integer::Divide(numerator, 2 * top, divided);
  UInt128 root = (UInt128(top) << 32) + UInt128(quotient);
  const UInt128 partial = (UInt128(divided) << 32) | UInt128(low & 0xFFFFFFFF);
  const UInt128 square = wide_integer::Multiply(quotient, quotient);
  UInt128 remainder;
  if (partial >= square) {
    remainder = partial - square;
  } else {
    remainder = partial + (root << 1) - UInt128(1) - square;
    root = root - UInt128(1);
  }
  exact = !remainder;
  above = remainder > root;
  return wide_integer::Low(root);
}

}  // namespace

Extended detail::AddInFull(Extended a, Extended b) { return AddMagnitudes(a.bits, b.bits, false); }
Extended detail::SubInFull(Extended a, Extended b) { return AddMagnitudes(a.bits, b.bits, true); }

Extended detail::MulInFull(Extended a, Extended b) {
  const bool negative = IsNegative(a.bits) != IsNegative(b.bits);
  const ExtendedClass aClass = extended_format::Classify(a.bits);
  const ExtendedClass bClass = extended_format::Classify(b.bits);
  if (aClass == ExtendedClass::kNaN || bClass == ExtendedClass::kNaN) {
    return PropagateNaN(a.bits, b.bits);
  }
  if (aClass == ExtendedClass::kInfinite || bClass == ExtendedClass::kInfinite) {
    if (aClass == ExtendedClass::kZero || bClass == ExtendedClass::kZero) {
      return InvalidOperation();
    }
    return Infinity(negative);
  }
  if (aClass == ExtendedClass::kZero || bClass == ExtendedClass::kZero) return Zero(negative);

  return RoundAndPack(extended_steps::Product(Unpack(a.bits), Unpack(b.bits)));
}

Extended detail::DivInFull(Extended a, Extended b) {
  const ExtendedClass aClass = extended_format::Classify(a.bits);
  const ExtendedClass bClass = extended_format::Classify(b.bits);
  if (aClass == ExtendedClass::kNaN || bClass == ExtendedClass::kNaN) {
    return PropagateNaN(a.bits, b.bits);
  }
  const bool negative = IsNegative(a.bits) != IsNegative(b.bits);
  if (aClass == ExtendedClass::kInfinite) {
    return bClass == ExtendedClass::kInfinite ? InvalidOperation() : Infinity(negative);
  }
  if (bClass == ExtendedClass::kInfinite) return Zero(negative);
  if (bClass == ExtendedClass::kZero) {
    if (aClass == ExtendedClass::kZero) return InvalidOperation();
    Raise(kZeroDivideFlag);
    return Infinity(negative);
  }
  if (aClass == ExtendedClass::kZero) return Zero(negative);

  const Unpacked y = Unpack(b.bits);
  std::uint64_t remainder;
  Unrounded quotient = extended_steps::Quotient(Unpack(a.bits), y, remainder);
  if (quotient.exponent + kExponentBias < 1) {
    // A subnormal result rounds further up, where the next 64 quotient bits count.
    quotient.rest = wide_integer::Divide(UInt128(remainder) << 64, y.significand, remainder);
    if (remainder != 0) quotient.rest |= 1;
  }
  return RoundAndPack(quotient);
}

Extended Sqrt(Extended a) {
  switch (extended_format::Classify(a.bits)) {
    case ExtendedClass::kNaN:
      return Quieted(a.bits);
    case ExtendedClass::kZero:
      return a;
    default:
      break;
  }
  if (IsNegative(a.bits)) return InvalidOperation();
  if (extended_format::Classify(a.bits) == ExtendedClass::kInfinite) return a;

  const Unpacked x = Unpack(a.bits);
  // An even power of two comes out of the root whole: sqrt(m * 2^e) = sqrt(m * 2^(e - odd)) ...
  const bool odd = x.exponent & 1;
  const UInt128 n = UInt128(x.significand) << (odd ? 64 : 63);
  bool above = false;
  bool exact = false;
  const std::uint64_t root = SquareRoot128(n, above, exact);
  // The exact root is never a tie, so `above` and `exact` are all that rounding needs to know.
  const std::uint64_t rest = exact ? 0 : above ? kHalf | 1 : 1;
  return RoundAndPack({false, (x.exponent - (odd ? 1 : 0)) / 2, root, rest});
}

Extended detail::FromDoubleInFull(double d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  const bool negative = bits >> 63;
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (field == 0x7FF) {
    if (fraction == 0) return Infinity(negative);
    return Quieted({static_cast<std::uint16_t>(SignOf(negative) | kExponentMask),
                    kIntegerBit | (fraction << 11)});
  }
  if (field == 0) {
    if (fraction == 0) return Zero(negative);
    const int shift = std::countl_zero(fraction);  // a subnormal Double is a normal Extended
    return {{static_cast<std::uint16_t>(SignOf(negative) | (kExponentBias - 1074 + 63 - shift)),
             fraction << shift}};
  }
  return {{static_cast<std::uint16_t>(SignOf(negative) | (field - 1023 + kExponentBias)),
           kIntegerBit | (fraction << 11)}};
}

double detail::ToDoubleInFull(Extended x) {
  const std::uint64_t sign = std::uint64_t{IsNegative(x.bits)} << 63;
  constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7FF} << 52;
  switch (extended_format::Classify(x.bits)) {
    case ExtendedClass::kNaN: {
      const ExtendedBits quiet = Quieted(x.bits).bits;
      return std::bit_cast<double>(sign | kInfinityBits |
                                   ((quiet.significand & ~kIntegerBit) >> 11));
    }
    case ExtendedClass::kInfinite:
      return std::bit_cast<double>(sign | kInfinityBits);
    case ExtendedClass::kZero:
      return std::bit_cast<double>(sign);
    default:
      break;
  }
  const Unpacked u = Unpack(x.bits);
  int biased = u.exponent + 1023;
  // 53 bits stay: normally the top ones; below the normal range as many as the place leaves.
  const int dropped = biased >= 1 ? 11 : 11 + 1 - biased;
  if (dropped > 64) return std::bit_cast<double>(sign);  // below half the smallest subnormal
  std::uint64_t kept = dropped == 64 ? 0 : u.significand >> dropped;
  const std::uint64_t lost = dropped == 64 ? u.significand : u.significand << (64 - dropped);
  if (extended_steps::RoundsUp(kept, lost)) ++kept;
  if (biased < 1) return std::bit_cast<double>(sign | kept);  // rounding up may make it normal
  if (kept >> 53) {
    kept >>= 1;
    ++biased;
  }
  if (biased >= 0x7FF) {
    Raise(kOverflowFlag);
    return std::bit_cast<double>(sign | kInfinityBits);
  }
  return std::bit_cast<double>(sign | (std::uint64_t(biased) << 52) |
                               (kept & ((std::uint64_t{1} << 52) - 1)));
}

std::int64_t RoundToInteger(Extended x) {
  constexpr std::int64_t kIndefinite = std::numeric_limits<std::int64_t>::min();
  switch (extended_format::Classify(x.bits)) {
    case ExtendedClass::kZero:
      return 0;
    case ExtendedClass::kNaN:
    case ExtendedClass::kInfinite:
      Raise(kInvalidFlag);
      return kIndefinite;
    default:
      break;
  }
  const Unpacked u = Unpack(x.bits);
  if (u.exponent > 63) {
    Raise(kInvalidFlag);
    return kIndefinite;
  }
  const std::uint64_t kept = extended_steps::RoundToInteger(u);
  if (kept > kHalf || (kept == kHalf && !u.negative)) {
    Raise(kInvalidFlag);
    return kIndefinite;
  }
  return u.negative ? static_cast<std::int64_t>(0 - kept) : static_cast<std::int64_t>(kept);
}

namespace {

// Quiet comparisons still flag a signaling NaN, as the x87 unit's do.
bool Unordered(ExtendedBits a, ExtendedBits b) {
  if (IsSignalingNaN(a) || IsSignalingNaN(b)) Raise(kInvalidFlag);
  return extended_format::Classify(a) == ExtendedClass::kNaN ||
         extended_format::Classify(b) == ExtendedClass::kNaN;
}

}  // namespace

bool Less(Extended a, Extended b) {
  if (Unordered(a.bits, b.bits)) return false;
  const ExtendedClass aClass = extended_format::Classify(a.bits);
  const ExtendedClass bClass = extended_format::Classify(b.bits);
  if (aClass == ExtendedClass::kZero && bClass == ExtendedClass::kZero) return false;
  const bool aNegative = IsNegative(a.bits);
  if (aNegative != IsNegative(b.bits)) return aNegative;
  // Canonical encodings of one sign order as their exponent field, then their significand.
  const UInt128 aMagnitude =
      wide_integer::Make(a.bits.signAndExponent & kExponentMask, a.bits.significand);
  const UInt128 bMagnitude =
      wide_integer::Make(b.bits.signAndExponent & kExponentMask, b.bits.significand);
  return aNegative ? bMagnitude < aMagnitude : aMagnitude < bMagnitude;
}

void SetEnvironment() {
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);
  ClearFailureFlags();
}

}  // namespace extended_software
