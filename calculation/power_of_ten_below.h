#pragma once

#include "calculation/always_inline.h"

// The decimal step of the formatter's scaling, k = floor(E * 19728 / 65536) for a value's binary
// exponent E, exactly as the format's rule writes it; its results depend on this very k.
//
// 19728 / 65536 = 0.301025390625 lies below log10(2) = 0.30102999566..., so k is not always
// floor(E * log10(2)): over 0 <= E <= 16384, the whole range of a finite Extended value's
// exponent, it is that floor or one less (one less for E = 681, for example, where the floor is
// 205). The scaling relies only on the lower bound: 10^k <= 2^E <= |v|, so dividing by 10^k never
// takes a value of 10 or more below 1, and k >= 1 from E = 4 on, so the loop ends. A test checks
// both bounds over that whole range against exact powers.
FOCALE_ALWAYS_INLINE constexpr int PowerOfTenBelow(int binaryExponent) {
  return (binaryExponent * 19728) >> 16;
}
