#pragma once

// What a sensor's photons can add to a pixel's variance, as the sky's noise shows it.

#include <cmath>

namespace image {

// A camera's read noise, in photons (electrons), is at least this: no camera an amateur images
// with reads under half of one.
inline constexpr double kLeastReadNoise = 0.5;

// The most variance a unit of signal can add, on a sky of noise `skyNoise`: one photon adds k
// units, and the read noise r photons r k units, which the sky's whole noise holds; stacking or
// binning frames only lowers k against the noise. So k <= 2 sigma. Unbounded where the sky
// measured no noise at all, as one a stretch clipped to one value.
inline double MostPerSignalOfSky(double skyNoise) {
  return skyNoise > 0 ? skyNoise / kLeastReadNoise : HUGE_VAL;
}

}  // namespace image
