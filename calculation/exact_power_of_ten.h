#pragma once

// Scaling by the powers of ten that the Extended format holds exactly (10^0 to 10^27), in
// integers on the significand. Each operation is one correctly rounded step, nearest even, so it
// gives the bits of the Extended operation with the table value; it needs no trip of the value
// through the x87 unit, and no general case: operands are normal and results stay normal.

#include <array>
#include <bit>
#include <cstdint>

#include "calculation/always_inline.h"
#include "calculation/extended_format.h"
#include "calculation/wide_integer.h"

namespace exact_power_of_ten {

// A positive normal value: significand * 2^(exponent - 63), with the significand's top bit set.
struct Normal {
  std::uint64_t significand;
  int exponent;

  friend bool operator==(const Normal&, const Normal&) = default;
};

inline constexpr int kLast = 27;

// 10^k = 5^k * 2^k, and 5^k fits in 64 bits up to k = 27.
inline constexpr std::array<Normal, kLast + 1> kPowers = [] {
  std::array<Normal, kLast + 1> powers{};
  std::uint64_t five = 1;
  for (int k = 0; k <= kLast; ++k, five *= 5) {
    const int shift = std::countl_zero(five);
    powers[k] = {five << shift, k + 63 - shift};
  }
  return powers;
}();

namespace detail {

inline constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;

// `kept` rounded on what was cut off below it (`rest`, in 2^-64 of its last place), nearest even;
// rounding up past 2^64 - 1 gives 2^63 one place higher.
FOCALE_ALWAYS_INLINE Normal Round(std::uint64_t kept, std::uint64_t rest, int exponent) {
  if (rest > kHalf || (rest == kHalf && (kept & 1))) {
    if (++kept == 0) return {kHalf, exponent + 1};
  }
  return {kept, exponent};
}

}  // namespace detail

inline Normal FromBits(ExtendedBits bits) {
  return {bits.significand,
          (bits.signAndExponent & extended_format::kExponentMask) - extended_format::kExponentBias};
}

// x / 10^k, 0 <= k <= kLast.
FOCALE_ALWAYS_INLINE Normal Divide(Normal x, int k) {
  const Normal d = kPowers[k];
  // The dividend shifted so that the quotient's top bit is bit 63.
  const bool smaller = x.significand < d.significand;
  const wide_integer::UInt128 dividend =
      smaller ? wide_integer::Make(x.significand, 0)
              : wide_integer::Make(x.significand >> 1, x.significand << 63);
  std::uint64_t remainder;
  const std::uint64_t quotient = wide_integer::Divide(dividend, d.significand, remainder);
  // Rounding only needs how the remainder compares with half the divisor.
  const std::uint64_t beyondHalf = d.significand - remainder;
  const std::uint64_t rest = remainder == 0            ? 0
                             : remainder > beyondHalf  ? detail::kHalf | 1
                             : remainder == beyondHalf ? detail::kHalf
                                                       : 1;
  return detail::Round(quotient, rest, x.exponent - d.exponent - (smaller ? 1 : 0));
}

// x * 10^k, 0 <= k <= kLast.
FOCALE_ALWAYS_INLINE Normal Multiply(Normal x, int k) {
  const Normal f = kPowers[k];
  wide_integer::UInt128 product = wide_integer::Multiply(x.significand, f.significand);
  const bool topBitSet = wide_integer::High(product) >> 63;
  if (!topBitSet) product = product << 1;
  return detail::Round(wide_integer::High(product), wide_integer::Low(product),
                       x.exponent + f.exponent + (topBitSet ? 1 : 0));
}

// To the nearest integer, ties to even; x must be below 2^63.
FOCALE_ALWAYS_INLINE std::uint64_t RoundToInteger(Normal x) {
  if (x.exponent < -1) return 0;
  const int dropped = 63 - x.exponent;  // 1 to 64 fraction bits
  std::uint64_t kept = dropped == 64 ? 0 : x.significand >> dropped;
  const std::uint64_t lost = x.significand << (64 - dropped);
  if (lost > detail::kHalf || (lost == detail::kHalf && (kept & 1))) ++kept;
  return kept;
}

}  // namespace exact_power_of_ten
