#pragma once

#include <array>
#include <cstdint>

#include "calculation/always_inline.h"
#include "calculation/extended.h"

// Powers of ten rounded to the nearest Extended value, in the three steps the scaling uses.
namespace power_of_ten {

extern const std::array<Extended, 32> kUnits;        // 10^0 .. 10^31
extern const std::array<Extended, 16> kThirtyTwos;   // 10^(32 i), i = 0 .. 15
extern const std::array<Extended, 10> kFiveTwelves;  // 10^(512 i), i = 0 .. 9

// From this magnitude of the power on, the result is infinity or zero whatever x is.
inline constexpr std::int64_t kSaturatingPower = 5120;
inline constexpr Extended kInfinity = ExtendedFromBits(extended_format::kInfinity);

// x scaled by 10^power with up to three rounded Extended multiplications (power > 0) or divisions
// (power < 0). It checks nothing: callers that can overflow read the failure flags afterwards.
FOCALE_ALWAYS_INLINE Extended Scale(Extended x, std::int64_t power) {
  if (power == 0) return x;
  const bool up = power > 0;
  const std::uint64_t q =
      up ? static_cast<std::uint64_t>(power) : -static_cast<std::uint64_t>(power);
  if (q >= kSaturatingPower) {
    return up ? kInfinity : extended::FromInteger(0);
  }

  const auto apply = [up](Extended value, Extended factor) FOCALE_ALWAYS_INLINE_LAMBDA {
    return up ? extended::Mul(value, factor) : extended::Div(value, factor);
  };
  x = apply(x, kUnits[q % 32]);
  if ((q / 32) % 16 != 0) x = apply(x, kThirtyTwos[(q / 32) % 16]);
  if (q / 512 != 0) x = apply(x, kFiveTwelves[q / 512]);
  return x;
}

}  // namespace power_of_ten
