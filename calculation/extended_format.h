#pragma once

// Every fact of the 80-bit Extended format in one place, shared by both arithmetic backends: the
// encoding, its fields, the classes of value, and the three failure flags the calculation reports.

#include <cstdint>

// An Extended value's 80 bits: sign and 15-bit biased exponent, and the 64-bit significand with
// its explicit integer bit.
struct ExtendedBits {
  std::uint16_t signAndExponent;
  std::uint64_t significand;

  friend bool operator==(const ExtendedBits&, const ExtendedBits&) = default;
};

enum class ExtendedClass { kZero, kSubnormal, kNormal, kInfinite, kNaN };

namespace extended_format {

inline constexpr int kSignificandBits = 64;
inline constexpr int kExponentBias = 16383;
inline constexpr std::uint16_t kSignBit = 0x8000;
inline constexpr std::uint16_t kExponentMask = 0x7FFF;  // all ones: infinity or NaN
inline constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
inline constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;

// The sticky failure flags, with the bit values of the x87 status word.
inline constexpr unsigned kInvalidFlag = 0x01;
inline constexpr unsigned kZeroDivideFlag = 0x04;
inline constexpr unsigned kOverflowFlag = 0x08;
inline constexpr unsigned kFailureFlags = kInvalidFlag | kZeroDivideFlag | kOverflowFlag;

inline constexpr ExtendedBits kInfinity = {kExponentMask, kIntegerBit};

// What an invalid operation gives: the negative quiet NaN with no payload.
inline constexpr ExtendedBits kDefaultNaN = {kSignBit | kExponentMask, kIntegerBit | kQuietBit};

constexpr ExtendedClass Classify(ExtendedBits x) {
  const unsigned exponent = x.signAndExponent & kExponentMask;
  if (exponent == kExponentMask) {
    return (x.significand & ~kIntegerBit) == 0 ? ExtendedClass::kInfinite : ExtendedClass::kNaN;
  }
  if (exponent != 0) return ExtendedClass::kNormal;
  return x.significand == 0 ? ExtendedClass::kZero : ExtendedClass::kSubnormal;
}

}  // namespace extended_format
