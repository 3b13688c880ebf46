#pragma once

#include <array>
#include <cstdint>

#include "calculation/extended.h"

// Powers of ten rounded to the nearest Extended value, in the three steps the scaling uses.
namespace power_of_ten {

extern const std::array<Extended, 32> kUnits;        // 10^0 .. 10^31
extern const std::array<Extended, 16> kThirtyTwos;   // 10^(32 i), i = 0 .. 15
extern const std::array<Extended, 10> kFiveTwelves;  // 10^(512 i), i = 0 .. 9

// From this magnitude of the power on, the result is infinity or zero whatever x is.
inline constexpr std::int64_t kSaturatingPower = 5120;

// x scaled by 10^power with up to three rounded Extended multiplications (power > 0) or divisions
// (power < 0). It checks nothing: callers that can overflow read the failure flags afterwards.
Extended Scale(Extended x, std::int64_t power);

}  // namespace power_of_ten
