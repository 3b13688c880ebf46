#include "calculation/floating_point_environment.h"

#include <cfenv>
#include <cstdint>

void SetFloatingPointEnvironment() {
  std::fesetround(FE_TONEAREST);  // both the x87 unit and SSE

  // x87 control word: precision control 11 (64-bit significand), rounding 00 (nearest), and all six
  // exception mask bits set, so that no toolkit code ever traps on a harmless infinity.
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  control = static_cast<std::uint16_t>((control & ~0x0F00u) | 0x0300u | 0x003Fu);
  asm volatile("fldcw %0" : : "m"(control));

  std::feclearexcept(FE_ALL_EXCEPT);
}
