#pragma once

// Extended arithmetic in plain integer code, for machines without an x87 unit. Each operation
// gives the very bits that the x87 unit gives with 64-bit precision control and every exception
// masked: results rounded to nearest even, subnormal results rounded once at their own precision,
// overflow to infinity, signed zeros, the x87 rules for NaN operands, and the same flags under the
// same conditions. Values are held as their encoding; only canonical encodings are taken (no
// pseudo-NaNs, unnormals or pseudo-infinities, which the calculation never makes).

#include <bit>
#include <cstdint>

#include "calculation/extended_format.h"

namespace extended_software {

struct Extended {
  ExtendedBits bits;
};

namespace detail {
// The sticky failure flags, per thread like the x87 status word.
inline thread_local unsigned failureFlags = 0;
}  // namespace detail

constexpr Extended FromBits(ExtendedBits bits) { return {bits}; }
constexpr ExtendedBits ToBits(Extended x) { return x.bits; }

Extended Add(Extended a, Extended b);
Extended Sub(Extended a, Extended b);
Extended Mul(Extended a, Extended b);
Extended Div(Extended a, Extended b);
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

Extended FromDouble(double d);

// The store to a Double: rounded once, overflow past the largest Double flagged.
double ToDouble(Extended x);

// To the nearest integer, ties to even; |x| must be below 2^63 (otherwise, as the x87 unit does,
// the invalid flag and the integer -2^63).
std::int64_t RoundToInteger(Extended x);

// Comparisons are quiet: a NaN compares unequal to everything and only a signaling one raises
// the invalid flag.
bool Less(Extended a, Extended b);
bool LessEqual(Extended a, Extended b);
bool Equal(Extended a, Extended b);

constexpr Extended Abs(Extended x) {
  return {{static_cast<std::uint16_t>(x.bits.signAndExponent & ~extended_format::kSignBit),
           x.bits.significand}};
}
constexpr Extended Negate(Extended x) {
  return {{static_cast<std::uint16_t>(x.bits.signAndExponent ^ extended_format::kSignBit),
           x.bits.significand}};
}
constexpr bool SignBit(Extended x) {
  return (x.bits.signAndExponent & extended_format::kSignBit) != 0;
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
