#include "calculation/checked_arithmetic.h"

#include "calculation/math_errors.h"

namespace checked {

void RaiseFailure(std::uint16_t status) {
  asm volatile("fnclex");
  if (status & kInvalidFlag) throw EInvalidOp();
  if (status & kZeroDivideFlag) throw EZeroDivide();
  throw EOverflow();
}

}  // namespace checked
