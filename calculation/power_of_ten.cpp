#include "calculation/power_of_ten.h"

namespace power_of_ten {

// The compiler rounds each decimal literal to the nearest long double; a test checks every entry
// against an exact reference.
const std::array<Extended, 32> kUnits = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
                                         1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L,
                                         1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L,
                                         1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L};

const std::array<Extended, 16> kThirtyTwos = {1e0L,   1e32L,  1e64L,  1e96L,  1e128L, 1e160L,
                                              1e192L, 1e224L, 1e256L, 1e288L, 1e320L, 1e352L,
                                              1e384L, 1e416L, 1e448L, 1e480L};

const std::array<Extended, 10> kFiveTwelves = {1e0L,    1e512L,  1e1024L, 1e1536L, 1e2048L,
                                               1e2560L, 1e3072L, 1e3584L, 1e4096L, 1e4608L};

Extended Scale(Extended x, std::int64_t power) {
  if (power == 0) return x;
  const bool up = power > 0;
  const std::uint64_t q =
      up ? static_cast<std::uint64_t>(power) : -static_cast<std::uint64_t>(power);
  if (q >= kSaturatingPower) return up ? __builtin_infl() : 0.0L;

  const auto apply = [&x, up](Extended factor) { x = up ? x * factor : x / factor; };
  apply(kUnits[q % 32]);
  if ((q / 32) % 16 != 0) apply(kThirtyTwos[(q / 32) % 16]);
  if (q / 512 != 0) apply(kFiveTwelves[q / 512]);
  return x;
}

}  // namespace power_of_ten
