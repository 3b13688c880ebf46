#pragma once

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <random>

#include "calculation/extended.h"

// Extended results are compared by their 80 bits, so that -0, infinities and the last bit of the
// significand all count; failures print them in hexadecimal.
inline void PrintTo(const ExtendedBits& x, std::ostream* out) {
  *out << std::hex << std::setfill('0') << "[" << std::setw(4) << x.signAndExponent << " "
       << std::setw(16) << x.significand << "]" << std::dec;
}

// The encoding of a Double, which every Extended holds exactly.
inline ExtendedBits BitsOf(double d) { return ExtendedToBits(extended::FromDouble(d)); }

// A value in a table of cases: a Double stands for its exact Extended value; any other value is
// written by its encoding.
struct ExtendedValue {
  ExtendedValue(double d) : bits(BitsOf(d)) {}  // NOLINT: tables read best with plain numbers
  constexpr ExtendedValue(ExtendedBits b) : bits(b) {}
  Extended Get() const { return ExtendedFromBits(bits); }
  ExtendedBits bits;
};

inline constexpr ExtendedBits kInfinityBits = extended_format::kInfinity;
inline constexpr ExtendedBits kNegativeInfinityBits = {
    extended_format::kSignBit | extended_format::kExponentMask, extended_format::kIntegerBit};

// A significand with its integer bit and, half of the time, a random number of trailing zeros:
// with the right number, a product lands exactly halfway between two Extended values, and a
// short one stands for a short decimal or an exact power of ten.
inline std::uint64_t RandomSignificand(std::mt19937_64& random) {
  std::uint64_t significand = random() | extended_format::kIntegerBit;
  if (random() % 2) significand &= ~std::uint64_t{0} << (random() % 64);
  return significand;
}
