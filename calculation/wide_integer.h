#pragma once

// The 128-bit unsigned integer that software Extended arithmetic works in: the compiler's own
// where it has one, otherwise a small portable struct with the same names and operators.
// FOCALE_PORTABLE_UINT128 forces the struct, so that it can be tested where both exist.

#include <bit>
#include <cstdint>

namespace wide_integer {

#if defined(__SIZEOF_INT128__) && !defined(FOCALE_PORTABLE_UINT128)

__extension__ typedef unsigned __int128 UInt128;

constexpr UInt128 Make(std::uint64_t high, std::uint64_t low) {
  return (static_cast<UInt128>(high) << 64) | low;
}
constexpr std::uint64_t High(UInt128 x) { return static_cast<std::uint64_t>(x >> 64); }
constexpr std::uint64_t Low(UInt128 x) { return static_cast<std::uint64_t>(x); }

constexpr UInt128 Multiply(std::uint64_t a, std::uint64_t b) { return static_cast<UInt128>(a) * b; }

// x / d, for x below d * 2^64 so that the quotient fits in 64 bits; the remainder goes to `rest`.
inline std::uint64_t Divide(UInt128 x, std::uint64_t d, std::uint64_t& rest) {
#if defined(__x86_64__)
  // One hardware division: the library routine for a 128-bit quotient would take several.
  std::uint64_t quotient;
  asm("divq %[d]" : "=a"(quotient), "=d"(rest) : [d] "r"(d), "a"(Low(x)), "d"(High(x)));
  return quotient;
#else
  const std::uint64_t quotient = static_cast<std::uint64_t>(x / d);
  rest = Low(x) - quotient * d;
  return quotient;
#endif
}

#else

struct UInt128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  constexpr UInt128() = default;
  constexpr UInt128(std::uint64_t value) : low(value) {}  // NOLINT: converts like the built-in
  constexpr UInt128(std::uint64_t h, std::uint64_t l) : high(h), low(l) {}

  friend constexpr bool operator==(UInt128, UInt128) = default;
  friend constexpr bool operator<(UInt128 a, UInt128 b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }
  friend constexpr bool operator>(UInt128 a, UInt128 b) { return b < a; }
  friend constexpr bool operator<=(UInt128 a, UInt128 b) { return !(b < a); }
  friend constexpr bool operator>=(UInt128 a, UInt128 b) { return !(a < b); }
  friend constexpr UInt128 operator+(UInt128 a, UInt128 b) {
    const std::uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low), low};
  }
  friend constexpr UInt128 operator-(UInt128 a, UInt128 b) {
    return {a.high - b.high - (a.low < b.low), a.low - b.low};
  }
  friend constexpr UInt128 operator|(UInt128 a, UInt128 b) {
    return {a.high | b.high, a.low | b.low};
  }
  friend constexpr UInt128 operator&(UInt128 a, UInt128 b) {
    return {a.high & b.high, a.low & b.low};
  }
  friend constexpr UInt128 operator<<(UInt128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {a.low << (n - 64), 0};
    return {(a.high << n) | (a.low >> (64 - n)), a.low << n};
  }
  friend constexpr UInt128 operator>>(UInt128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {0, a.high >> (n - 64)};
    return {a.high >> n, (a.low >> n) | (a.high << (64 - n))};
  }
  explicit constexpr operator bool() const { return (high | low) != 0; }
  explicit constexpr operator std::uint64_t() const { return low; }
};

constexpr UInt128 Make(std::uint64_t high, std::uint64_t low) { return {high, low}; }
constexpr std::uint64_t High(UInt128 x) { return x.high; }
constexpr std::uint64_t Low(UInt128 x) { return x.low; }

constexpr UInt128 Multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFF)};
}

// x / d, for x below d * 2^64 so that the quotient fits in 64 bits; the remainder goes to `rest`.
// Restoring division, one quotient bit a step.
constexpr std::uint64_t Divide(UInt128 x, std::uint64_t d, std::uint64_t& rest) {
  std::uint64_t remainder = x.high;
  std::uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    const bool carry = remainder >> 63;
    remainder = (remainder << 1) | ((x.low >> bit) & 1);
    quotient <<= 1;
    if (carry || remainder >= d) {
      remainder -= d;
      quotient |= 1;
    }
  }
  rest = remainder;
  return quotient;
}

#endif

// The count of leading zero bits; 128 for 0.
constexpr int CountLeadingZeros(UInt128 x) {
  return High(x) != 0 ? std::countl_zero(High(x)) : 64 + std::countl_zero(Low(x));
}

// x >> n, with a 1 in the lowest bit when any bit shifted out was 1 ("jamming"), for any n >= 0.
constexpr UInt128 ShiftRightJamming(UInt128 x, int n) {
  if (n == 0) return x;
  if (n >= 128) return UInt128(x ? 1u : 0u);
  const UInt128 lost = x & ((UInt128(1) << n) - UInt128(1));
  return (x >> n) | UInt128(lost ? 1u : 0u);
}

}  // namespace wide_integer
