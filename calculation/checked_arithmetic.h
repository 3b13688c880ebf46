#pragma once

// Extended operations that report the three failures the moment they happen.
//
// Every operation is rounded by the x87 unit itself, and its invalid, zero-divide and overflow
// flags are read from the x87 status word right after it. The empty asm statements are compiler
// barriers: the operands pass through one before the operation and the result passes through the
// status read, so the optimiser can neither move an operation across its test nor fold it away.

#include <cmath>
#include <cstdint>

#include "calculation/extended.h"

namespace checked {

inline constexpr std::uint16_t kInvalidFlag = 0x01;
inline constexpr std::uint16_t kZeroDivideFlag = 0x04;
inline constexpr std::uint16_t kOverflowFlag = 0x08;
inline constexpr std::uint16_t kFailureFlags = kInvalidFlag | kZeroDivideFlag | kOverflowFlag;

// Clears the status flags and throws the failure they show (invalid first, then zero-divide).
[[noreturn]] void RaiseFailure(std::uint16_t status);

inline std::uint16_t StatusWord() {
  std::uint16_t status;
  // The memory clobber keeps the reading of a run's input from being hoisted above this point.
  asm volatile("fnstsw %0" : "=am"(status) : : "memory");
  return status;
}

// Status flags are sticky and may have been left set by other code: clear them before a run.
// Clearing is slow on some processors, reading is not, so only clear when there is something to.
inline void ClearStatusFlags() {
  if (StatusWord() & kFailureFlags) asm volatile("fnclex" : : : "memory");
}

// Extended values stay on the x87 stack ("t", its top) and Doubles in an SSE register ("x"): a
// trip through memory would cost a store-forwarding stall on every operation.
inline void Fence(Extended& value) { asm volatile("" : "+t"(value)); }
inline void Fence(double& value) { asm volatile("" : "+x"(value)); }

// Reads the flags once `result` exists, and throws if the operations since the last clear failed.
template <typename T>
inline T Settle(T result) {
  Fence(result);
  if (StatusWord() & kFailureFlags) [[unlikely]] {
    RaiseFailure(StatusWord());
  }
  return result;
}

inline Extended Add(Extended a, Extended b) {
  Fence(a);
  Fence(b);
  return Settle(a + b);
}

inline Extended Sub(Extended a, Extended b) {
  Fence(a);
  Fence(b);
  return Settle(a - b);
}

inline Extended Mul(Extended a, Extended b) {
  Fence(a);
  Fence(b);
  return Settle(a * b);
}

inline Extended Div(Extended a, Extended b) {
  Fence(a);
  Fence(b);
  return Settle(a / b);
}

inline Extended Sqrt(Extended a) {
  Fence(a);
  return Settle(__builtin_sqrtl(a));
}

// Absolute value only clears the sign bit: it raises nothing.
inline Extended Abs(Extended a) { return std::fabs(a); }

// Rounds to a Double as the x87 store does, reporting overflow past the largest Double.
inline double StoreDouble(Extended a) {
  Fence(a);
  return Settle(static_cast<double>(a));
}

}  // namespace checked
