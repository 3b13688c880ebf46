#pragma once

// The integer steps of Extended arithmetic on finite nonzero values, exact up to one final
// rounding to nearest even: the software backend builds its operations from them, and the
// formatter its scaling by exact powers of ten. Each result before rounding is its significand
// and `rest`, the part below the last place in 2^-64 of it, whose lowest bit is sticky (it stands
// for every bit further down).

#include <bit>
#include <cstdint>
#include <utility>

#include "calculation/always_inline.h"
#include "calculation/extended_format.h"
#include "calculation/wide_integer.h"

namespace extended_steps {

inline constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;  // half of the last place, in `rest`

// Round to nearest, ties to even: whether `kept` goes up by one, given `lost`, the bits dropped
// below its last place as a fraction of it (kHalf is exactly a half). The one rounding decision
// of every operation, conversion and formatting step.
FOCALE_ALWAYS_INLINE constexpr bool RoundsUp(std::uint64_t kept, std::uint64_t lost) {
  return lost > kHalf || (lost == kHalf && (kept & 1));
}

// A finite nonzero value: significand * 2^(exponent - 63), the significand's top bit set.
struct Unpacked {
  bool negative;
  int exponent;
  std::uint64_t significand;

  friend bool operator==(const Unpacked&, const Unpacked&) = default;
};

struct Unrounded {
  bool negative;
  int exponent;
  std::uint64_t significand;  // top bit set, but for a result shifted to its subnormal place
  std::uint64_t rest;
};

// A normal value's fields (no subnormal, infinity or NaN).
constexpr Unpacked UnpackNormal(ExtendedBits x) {
  return {(x.signAndExponent & extended_format::kSignBit) != 0,
          (x.signAndExponent & extended_format::kExponentMask) - extended_format::kExponentBias,
          x.significand};
}

// To nearest, ties to even, at the significand's last place; a carry out of the top gives 2^63
// one place up. No range check: the caller packs the exponent.
FOCALE_ALWAYS_INLINE Unpacked Round(Unrounded x) {
  if (RoundsUp(x.significand, x.rest)) {
    if (++x.significand == 0) return {x.negative, x.exponent + 1, extended_format::kIntegerBit};
  }
  return {x.negative, x.exponent, x.significand};
}

FOCALE_ALWAYS_INLINE Unrounded Product(Unpacked x, Unpacked y) {
  const wide_integer::UInt128 product = wide_integer::Multiply(x.significand, y.significand);
  std::uint64_t high = wide_integer::High(product);
  std::uint64_t low = wide_integer::Low(product);
  const bool topBitSet = high >> 63;
  if (!topBitSet) {
    high = (high << 1) | (low >> 63);
    low <<= 1;
  }
  return {x.negative != y.negative, x.exponent + y.exponent + (topBitSet ? 1 : 0), high, low};
}

// The quotient to its last place, one hardware division; `remainder` is what is left of it, for
// a caller that needs the bits further down. A quotient is never a tie, so the rest only tells
// below, above or at zero from half the last place.
FOCALE_ALWAYS_INLINE Unrounded Quotient(Unpacked x, Unpacked y, std::uint64_t& remainder) {
  // The dividend shifted so that the quotient's top bit is bit 63.
  const bool smaller = x.significand < y.significand;
  const wide_integer::UInt128 dividend =
      smaller ? wide_integer::Make(x.significand, 0)
              : wide_integer::Make(x.significand >> 1, x.significand << 63);
  const std::uint64_t quotient = wide_integer::Divide(dividend, y.significand, remainder);
  const std::uint64_t rest = remainder == 0                          ? 0
                             : remainder > y.significand - remainder ? kHalf | 1
                                                                     : 1;
  return {x.negative != y.negative, x.exponent - y.exponent - (smaller ? 1 : 0), quotient, rest};
}

// x + y when they are less than 64 places apart and the sum keeps a nonzero top word: the
// smaller one, aligned, fits whole in two words below the larger one's top, so the sum is exact
// before rounding. False in the other cases, which need a wider window.
FOCALE_ALWAYS_INLINE bool NearSum(Unpacked x, Unpacked y, Unrounded& sum) {
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) {
    std::swap(x, y);
  }
  const int distance = x.exponent - y.exponent;
  if (distance >= 64) return false;
  const std::uint64_t high = distance == 0 ? y.significand : y.significand >> distance;
  const std::uint64_t low = distance == 0 ? 0 : y.significand << (64 - distance);
  if (x.negative == y.negative) {
    const std::uint64_t total = x.significand + high;
    if (total >= x.significand) {
      sum = {x.negative, x.exponent, total, low};
    } else {
      // A carry out of the top: one place up, the bit shifted out folded into the sticky bit.
      sum = {x.negative, x.exponent + 1, extended_format::kIntegerBit | (total >> 1),
             (total << 63) | (low >> 1) | (low & 1)};
    }
    return true;
  }
  const std::uint64_t restLow = 0 - low;
  const std::uint64_t restHigh = x.significand - high - (low != 0 ? 1 : 0);
  if (restHigh == 0) return false;
  const int shift = std::countl_zero(restHigh);
  const std::uint64_t significand =
      shift == 0 ? restHigh : (restHigh << shift) | (restLow >> (64 - shift));
  sum = {x.negative, x.exponent - shift, significand, restLow << shift};
  return true;
}

// To the nearest integer, ties to even, for a value below 2^64 in magnitude (the sign is left to
// the caller).
FOCALE_ALWAYS_INLINE std::uint64_t RoundToInteger(Unpacked x) {
  if (x.exponent < -1) return 0;        // below a half
  const int dropped = 63 - x.exponent;  // 0 to 64 fraction bits
  std::uint64_t kept = dropped == 64 ? 0 : x.significand >> dropped;
  const std::uint64_t lost = dropped == 0 ? 0 : x.significand << (64 - dropped);
  if (RoundsUp(kept, lost)) ++kept;
  return kept;
}

}  // namespace extended_steps
