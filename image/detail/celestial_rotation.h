#pragma once

// The rotations that take an older equatorial frame to ICRS (J2000), given as wcslib's wcsccs
// takes a change of celestial system: where each system's pole lies in the other.

#include <optional>
#include <string_view>

namespace image::detail {

struct PoleChange {
  double newLongitudeOfOldPole;  // degrees
  double newLatitudeOfOldPole;
  double oldLongitudeOfNewPole;
};

// FK4 (with or without its E-terms) or FK5 of the given equinox, to ICRS: the IAU 1976
// precession to the standard epoch, and for FK4 the B1950 to J2000 rotation. A rotation leaves
// every distance on the sky as it was, so the focal length is the same; what it leaves out (the
// E-terms of aberration, at most 0.34", and the 0.02" between FK5 J2000 and ICRS) moves a star
// by less than a second of arc. Nothing for another system, or an equinox outside 1800 to 2200.
std::optional<PoleChange> ToIcrs(std::string_view system, double equinox);

}  // namespace image::detail
