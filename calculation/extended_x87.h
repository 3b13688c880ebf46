#pragma once

// Extended arithmetic on the x87 unit, where long double is the 80-bit format (GCC and Clang on
// x86 and x86-64). Every operation is rounded by the unit itself and reports through its status
// word.
//
// Operations are plain C++ on long double, free for the optimiser to schedule: a run that only
// looks at the flags at its end needs nothing more. `Complete` is the barrier for a run that
// checks after each operation (see checked_arithmetic.h).

#include <cfenv>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "calculation/extended_format.h"

static_assert(LDBL_MANT_DIG == 64, "the x87 backend needs long double to be the 80-bit format");

namespace extended_x87 {

struct Extended {
  long double value;
};

namespace detail {

inline void Fence(long double& value) { asm volatile("" : "+t"(value)); }
inline void Fence(double& value) { asm volatile("" : "+x"(value)); }

inline std::uint16_t StatusWord() {
  std::uint16_t status;
  // The memory clobber keeps the reading of a run's input from being hoisted above this point.
  asm volatile("fnstsw %0" : "=am"(status) : : "memory");
  return status;
}

// The unit's own examination of a value, in the condition codes of its status word: no trip
// through memory, whose partial reads of a just-stored value stall.
inline std::uint16_t Examine(long double x) {
  std::uint16_t status;
  asm("fxam\n\tfnstsw %0" : "=a"(status) : "t"(x));
  return status;
}

// 2^e, exactly, at compile time.
constexpr long double PowerOfTwo(int e) {
  long double result = 1;
  long double base = e < 0 ? 0.5L : 2.0L;
  for (unsigned n = e < 0 ? -static_cast<unsigned>(e) : static_cast<unsigned>(e); n != 0;) {
    if (n & 1) result *= base;
    n >>= 1;
    if (n != 0) base *= base;
  }
  return result;
}

}  // namespace detail

// The encoding both ways. At compile time (for the tables) every value but a NaN with a payload
// is built exactly by arithmetic; at run time the bytes are copied.
constexpr Extended FromBits(ExtendedBits bits) {
  using namespace extended_format;
  if (std::is_constant_evaluated()) {
    const bool negative = bits.signAndExponent & kSignBit;
    const int exponent = bits.signAndExponent & kExponentMask;
    long double magnitude;
    if (exponent == kExponentMask) {
      magnitude =
          (bits.significand & ~kIntegerBit) == 0 ? __builtin_huge_vall() : __builtin_nanl("");
    } else {
      const int scale = (exponent == 0 ? 1 : exponent) - kExponentBias - (kSignificandBits - 1);
      magnitude = static_cast<long double>(bits.significand) * detail::PowerOfTwo(scale);
    }
    return {negative ? -magnitude : magnitude};
  }
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &bits.significand, 8);
  std::memcpy(bytes + 8, &bits.signAndExponent, 2);
  Extended x;
  std::memcpy(&x.value, bytes, sizeof bytes);
  return x;
}

inline ExtendedBits ToBits(Extended x) {
  ExtendedBits bits;
  std::memcpy(&bits.significand, &x.value, 8);
  std::memcpy(&bits.signAndExponent, reinterpret_cast<const unsigned char*>(&x.value) + 8, 2);
  return bits;
}

inline Extended Add(Extended a, Extended b) { return {a.value + b.value}; }

inline Extended Sub(Extended a, Extended b) { return {a.value - b.value}; }

inline Extended Mul(Extended a, Extended b) { return {a.value * b.value}; }

inline Extended Div(Extended a, Extended b) { return {a.value / b.value}; }

// The unit's own instruction: the library's square root would handle errno for a negative
// operand, and its result and flags are not the unit's.
inline Extended Sqrt(Extended a) {
  asm("fsqrt" : "+t"(a.value));
  return a;
}

constexpr Extended FromInteger(std::int64_t n) { return {static_cast<long double>(n)}; }
constexpr Extended FromUnsigned(std::uint64_t n) { return {static_cast<long double>(n)}; }
inline Extended FromDouble(double d) { return {static_cast<long double>(d)}; }

// The store to a Double: rounded once, overflow past the largest Double flagged.
inline double ToDouble(Extended x) { return static_cast<double>(x.value); }

// To the nearest integer, ties to even; |x| must be below 2^63 (otherwise the invalid flag and the
// integer -2^63).
inline std::int64_t RoundToInteger(Extended x) {
  std::int64_t result;
  asm("fistpll %0" : "=m"(result) : "t"(x.value) : "st");
  return result;
}

// Comparisons are quiet: a NaN compares unequal to everything and only a signaling one raises
// the invalid flag.
inline bool Less(Extended a, Extended b) { return __builtin_isless(a.value, b.value); }

inline Extended Abs(Extended x) { return {__builtin_fabsl(x.value)}; }
inline Extended Negate(Extended x) { return {-x.value}; }

inline ExtendedClass Classify(Extended x) {
  const std::uint16_t status = detail::Examine(x.value);
  // C3, C2 and C0: 001 NaN, 010 normal, 011 infinity, 100 zero, 110 denormal; the rest (empty,
  // unsupported encodings) the calculation never makes.
  switch (((status >> 12) & 4) | ((status >> 9) & 2) | ((status >> 8) & 1)) {
    case 0b010:
      return ExtendedClass::kNormal;
    case 0b011:
      return ExtendedClass::kInfinite;
    case 0b100:
      return ExtendedClass::kZero;
    case 0b110:
      return ExtendedClass::kSubnormal;
    default:
      return ExtendedClass::kNaN;
  }
}

// The exponent field less the bias, found from the unit's examination: the field of a zero or
// a subnormal is 0, that of an infinity or NaN all ones, and a normal value's the unit extracts.
// No trip through memory, whose read of a just-computed value stalls.
inline int BinaryExponent(Extended x) {
  switch (Classify(x)) {
    case ExtendedClass::kNormal:
      break;
    case ExtendedClass::kZero:
    case ExtendedClass::kSubnormal:
      return -extended_format::kExponentBias;
    default:
      return extended_format::kExponentMask - extended_format::kExponentBias;
  }
  long double significand;
  long double exponent;
  asm("fxtract" : "=t"(significand), "=u"(exponent) : "0"(x.value));
  std::int16_t whole;
  asm("fistps %0" : "=m"(whole) : "t"(exponent) : "st");
  return whole;
}

// The failure flags raised since they were last cleared.
inline unsigned FailureFlags() { return detail::StatusWord() & extended_format::kFailureFlags; }

// Clearing is slow on some processors, reading is not, so only clear when there is something to.
inline void ClearFailureFlags() {
  if (FailureFlags()) asm volatile("fnclex" : : : "memory");
}

// A compiler barrier on a value: it exists at this point of the program, so its operation comes
// before the flags are next read, and nothing computed from it moves above. An empty asm keeps
// Extended values on the x87 stack ("t", its top) and Doubles in an SSE register ("x"): a trip
// through memory would cost a store-forwarding stall on every operation.
inline void Complete(Extended& value) { detail::Fence(value.value); }
inline void Complete(double& value) { detail::Fence(value); }

// Round to nearest, 64-bit significand precision, every exception masked (failures are found
// from the flags, never by traps) and the flags clear.
inline void SetEnvironment() {
  std::fesetround(FE_TONEAREST);  // both the x87 unit and SSE
  // x87 control word: precision control 11 (64-bit significand), rounding 00 (nearest), and all
  // six exception mask bits set, so that no toolkit code ever traps on a harmless infinity.
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<std::uint16_t>((control & ~0x0F00u) | 0x0300u | 0x003Fu);
  asm volatile("fldcw %0" : : "m"(control));
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace extended_x87
