#pragma once

// Extended arithmetic in plain integer code, for machines without an x87 unit (only the square
// root takes a first estimate from the Double one, which integer checks make exact). Each operation
// gives the very bits that the x87 unit gives with 64-bit precision control and every exception
// masked: results rounded to nearest even, subnormal results rounded once at their own precision,
// overflow to infinity, signed zeros, the x87 rules for NaN operands, and the same flags under the
// same conditions. Values are held as their encoding; only canonical encodings are taken (no
// pseudo-NaNs, unnormals or pseudo-infinities, which the calculation never makes).

#include <bit>
#include <cstdint>

#include "calculation/always_inline.h"
#include "calculation/extended_format.h"
#include "calculation/extended_integer_steps.h"

namespace extended_software {

struct Extended {
  ExtendedBits bits;
};

constexpr Extended FromBits(ExtendedBits bits) { return {bits}; }
constexpr ExtendedBits ToBits(Extended x) { return x.bits; }

namespace detail {

// The sticky failure flags, per thread like the x87 status word.
inline thread_local unsigned failureFlags = 0;

// The whole operations. The inline ones below take the common case, normal operands with a normal
// result, where they need no classification and no call; they leave every other case to these.
Extended AddInFull(Extended a, Extended b);
Extended SubInFull(Extended a, Extended b);
Extended MulInFull(Extended a, Extended b);
Extended DivInFull(Extended a, Extended b);
Extended FromDoubleInFull(double d);
double ToDoubleInFull(Extended x);

inline constexpr int kMaxBiasedExponent = extended_format::kExponentMask - 1;

constexpr bool IsNormal(ExtendedBits x) {
  return static_cast<unsigned>((x.signAndExponent & extended_format::kExponentMask) - 1) <
         kMaxBiasedExponent;
}

// The rounded result encoded, when it is normal; false otherwise, for the whole operation.
FOCALE_ALWAYS_INLINE bool PackNormal(extended_steps::Unrounded x, Extended& result) {
  const extended_steps::Unpacked rounded = extended_steps::Round(x);
  const int biased = rounded.exponent + extended_format::kExponentBias;
  if (static_cast<unsigned>(biased - 1) >= kMaxBiasedExponent) return false;
  result = {
      {static_cast<std::uint16_t>((rounded.negative ? extended_format::kSignBit : 0) | biased),
       rounded.significand}};
  return true;
}

FOCALE_ALWAYS_INLINE Extended AddOrSub(Extended a, Extended b, bool subtract) {
  Extended result;
  if (IsNormal(a.bits) && IsNormal(b.bits)) [[likely]] {
    extended_steps::Unpacked y = extended_steps::UnpackNormal(b.bits);
    y.negative = y.negative != subtract;
    extended_steps::Unrounded sum;
    if (extended_steps::NearSum(extended_steps::UnpackNormal(a.bits), y, sum) &&
        PackNormal(sum, result)) [[likely]] {
      return result;
    }
  }
  return subtract ? SubInFull(a, b) : AddInFull(a, b);
}

}  // namespace detail

FOCALE_ALWAYS_INLINE Extended Add(Extended a, Extended b) { return detail::AddOrSub(a, b, false); }
FOCALE_ALWAYS_INLINE Extended Sub(Extended a, Extended b) { return detail::AddOrSub(a, b, true); }

FOCALE_ALWAYS_INLINE Extended Mul(Extended a, Extended b) {
  Extended result;
  if (detail::IsNormal(a.bits) && detail::IsNormal(b.bits) &&
      detail::PackNormal(extended_steps::Product(extended_steps::UnpackNormal(a.bits),
                                                 extended_steps::UnpackNormal(b.bits)),
                         result)) [[likely]] {
    return result;
  }
  return detail::MulInFull(a, b);
}

FOCALE_ALWAYS_INLINE Extended Div(Extended a, Extended b) {
  Extended result;
  std::uint64_t remainder;
  if (detail::IsNormal(a.bits) && detail::IsNormal(b.bits) &&
      detail::PackNormal(extended_steps::Quotient(extended_steps::UnpackNormal(a.bits),
                                                  extended_steps::UnpackNormal(b.bits), remainder),
                         result)) [[likely]] {
    return result;
  }
  return detail::DivInFull(a, b);
}
Extended Sqrt(Extended a);

constexpr Extended Negate(Extended x);

constexpr Extended FromUnsigned(std::uint64_t n) {
  if (n == 0) return {{0, 0}};
  const int shift = std::countl_zero(n);
  return {{static_cast<std::uint16_t>(extended_format::kExponentBias + 63 - shift), n << shift}};
}

constexpr Extended FromInteger(std::int64_t n) {
  if (n >= 0) return FromUnsigned(static_cast<std::uint64_t>(n));
  return Negate(FromUnsigned(0 - static_cast<std::uint64_t>(n)));
}

inline Extended FromDouble(double d) {
  using namespace extended_format;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  const unsigned field = static_cast<unsigned>((bits >> 52) & 0x7FF);
  if (field - 1 < 0x7FE) [[likely]] {  // a normal Double
    return {{static_cast<std::uint16_t>(((bits >> 48) & kSignBit) | (field - 1023 + kExponentBias)),
             kIntegerBit | (bits << 11)}};
  }
  return detail::FromDoubleInFull(d);
}

// The store to a Double: rounded once, overflow past the largest Double flagged.
inline double ToDouble(Extended x) {
  using namespace extended_format;
  const int biasedDouble = (x.bits.signAndExponent & kExponentMask) - kExponentBias + 1023;
  if (static_cast<unsigned>(biasedDouble - 1) < 0x7FD) [[likely]] {
    // Well inside the Double range: round the 64 bits to 53; a carry may add one to the exponent.
    std::uint64_t kept = x.bits.significand >> 11;
    const std::uint64_t lost = x.bits.significand << 53;
    if (extended_steps::RoundsUp(kept, lost)) ++kept;
    const std::uint64_t sign = static_cast<std::uint64_t>(x.bits.signAndExponent & kSignBit) << 48;
    return std::bit_cast<double>(sign + (std::uint64_t(biasedDouble - 1) << 52) + kept);
  }
  return detail::ToDoubleInFull(x);
}

// To the nearest integer, ties to even; |x| must be below 2^63 (otherwise, as the x87 unit does,
// the invalid flag and the integer -2^63).
std::int64_t RoundToInteger(Extended x);

// Comparisons are quiet: a NaN compares unequal to everything and only a signaling one raises
// the invalid flag.
bool Less(Extended a, Extended b);

constexpr Extended Abs(Extended x) {
  return {{static_cast<std::uint16_t>(x.bits.signAndExponent & ~extended_format::kSignBit),
           x.bits.significand}};
}
constexpr Extended Negate(Extended x) {
  return {{static_cast<std::uint16_t>(x.bits.signAndExponent ^ extended_format::kSignBit),
           x.bits.significand}};
}

// The exponent field less the bias.
constexpr int BinaryExponent(Extended x) {
  return (x.bits.signAndExponent & extended_format::kExponentMask) - extended_format::kExponentBias;
}

constexpr ExtendedClass Classify(Extended x) { return extended_format::Classify(x.bits); }

// The failure flags raised since they were last cleared.
inline unsigned FailureFlags() { return detail::failureFlags; }
inline void ClearFailureFlags() { detail::failureFlags = 0; }

// Flags are written by the operation itself, in program order: every value is complete when it is
// returned.
inline void Complete(Extended&) {}
inline void Complete(double&) {}

// Round to nearest for the hardware's own Double arithmetic, and the flags clear.
void SetEnvironment();

}  // namespace extended_software
