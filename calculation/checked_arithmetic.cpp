/*
 * The slow path of Settle, which turns failure flags into one exception.
 */
#include "calculation/checked_arithmetic.h"

#include "calculation/math_errors.h"

namespace checked {

void RaiseFailure(unsigned flags) {
  // Flags left set would make the next Settle throw too.
  extended::ClearFailureFlags();
  if (flags & extended_format::kInvalidFlag) throw EInvalidOp();
  if (flags & extended_format::kZeroDivideFlag) throw EZeroDivide();
  throw EOverflow();
}

}  // namespace checked
