#pragma once

// Scaling by the powers of ten that the Extended format holds exactly (10^0 to 10^27), in
// integers on the significand. Each operation is one correctly rounded step, so it gives the bits
// of the Extended operation with the table's power of ten, and it needs no trip of the value
// through the x87 unit. Operands are positive and normal, and results must stay normal.

#include <array>
#include <bit>
#include <cstdint>

#include "calculation/always_inline.h"
#include "calculation/extended_integer_steps.h"

namespace exact_power_of_ten {

using Normal = extended_steps::Unpacked;

inline constexpr int kLast = 27;

// 10^0 to 10^27, exact and unpacked, made at compile time: 10^k = 5^k * 2^k, and 5^k fits in
// 64 bits up to k = 27.
inline constexpr std::array<Normal, kLast + 1> kUnpackedPowers = [] {
  std::array<Normal, kLast + 1> powers{};
  std::uint64_t five = 1;
  for (int k = 0; k <= kLast; ++k, five *= 5) {
    const int shift = std::countl_zero(five);
    powers[k] = {false, k + 63 - shift, five << shift};
  }
  return powers;
}();

// x / 10^k, 0 <= k <= kLast.
FOCALE_ALWAYS_INLINE Normal Divide(Normal x, int k) {
  std::uint64_t remainder;
  return extended_steps::Round(extended_steps::Quotient(x, kUnpackedPowers[k], remainder));
}

// x * 10^k, 0 <= k <= kLast.
FOCALE_ALWAYS_INLINE Normal Multiply(Normal x, int k) {
  return extended_steps::Round(extended_steps::Product(x, kUnpackedPowers[k]));
}

}  // namespace exact_power_of_ten
