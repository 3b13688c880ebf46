#pragma once

// Extended operations that report the three failures the moment they happen: each one reads the
// failure flags right after it, so that failures come in the order of the formula. Operands and
// result pass through extended::Complete, so that the optimiser can neither move an operation
// across its check nor fold it away.

#include "calculation/extended.h"

namespace checked {

// Clears the flags and throws the failure they show (invalid first, then zero-divide).
[[noreturn]] void RaiseFailure(unsigned flags);

// Flags are sticky and may have been left set by other code: clear them before a run.
inline void ClearFailureFlags() { extended::ClearFailureFlags(); }

// Throws if the operations since the last clear failed, once `result` exists.
template <typename T>
inline T Settle(T result) {
  extended::Complete(result);
  if (const unsigned flags = extended::FailureFlags()) [[unlikely]] {
    RaiseFailure(flags);
  }
  return result;
}

// The operands exist before the operation, so that it cannot move above the previous check.
template <typename... T>
inline void Operands(T&... operands) {
  (extended::Complete(operands), ...);
}

inline Extended Add(Extended a, Extended b) {
  Operands(a, b);
  return Settle(extended::Add(a, b));
}
inline Extended Sub(Extended a, Extended b) {
  Operands(a, b);
  return Settle(extended::Sub(a, b));
}
inline Extended Mul(Extended a, Extended b) {
  Operands(a, b);
  return Settle(extended::Mul(a, b));
}
inline Extended Div(Extended a, Extended b) {
  Operands(a, b);
  return Settle(extended::Div(a, b));
}
inline Extended Sqrt(Extended a) {
  Operands(a);
  return Settle(extended::Sqrt(a));
}

// Rounds to a Double as the store does, reporting overflow past the largest Double.
inline double StoreDouble(Extended a) {
  Operands(a);
  return Settle(extended::ToDouble(a));
}

}  // namespace checked
