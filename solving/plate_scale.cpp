#include "solving/plate_scale.h"

#include <cmath>

#include "calculation/angle_units.h"
#include "calculation/sky_distance.h"

namespace solving {

namespace {

// Offsets on the sky from `from` to `to`, arcseconds, on the plane that touches the sky at
// `at`: east along the first, north the second. Good to a part in 10^9 over a few pixels.
struct Tangent {
  double east, north;
};
Tangent Offset(const image::SkyPosition& at, const image::SkyPosition& from,
               const image::SkyPosition& to) {
  double dra = to.ra - from.ra;
  if (dra > 180) dra -= 360;
  if (dra < -180) dra += 360;
  return {dra * std::cos(at.dec * kRadiansPerDegree) * kArcsecondsPerDegree,
          (to.dec - from.dec) * kArcsecondsPerDegree};
}

}  // namespace

std::optional<double> LocalScale(const image::WorldCoordinates& world, double x, double y) {
  // Central differences over a pixel either way: the WCS is smooth on that scale, and the step
  // is large enough that rounding of the degrees does not show.
  const auto left = world.PixelToSky(x - 1, y), right = world.PixelToSky(x + 1, y);
  const auto down = world.PixelToSky(x, y - 1), up = world.PixelToSky(x, y + 1);
  const auto centre = world.PixelToSky(x, y);
  if (!left || !right || !down || !up || !centre) return std::nullopt;
  const Tangent a = Offset(*centre, *left, *right), b = Offset(*centre, *down, *up);
  const double area = std::abs(a.east * b.north - a.north * b.east) / 4;
  return std::sqrt(area);
}

std::optional<double> ScaleAlong(const image::WorldCoordinates& world, double x1, double y1,
                                 double x2, double y2) {
  const double pixels = std::hypot(x2 - x1, y2 - y1);
  const auto a = world.PixelToSky(x1, y1), b = world.PixelToSky(x2, y2);
  if (!(pixels > 0) || !a || !b) return std::nullopt;
  return GreatCircleArcseconds(a->ra, a->dec, b->ra, b->dec) / pixels;
}

std::optional<FieldGeometry> DescribeField(const image::WorldCoordinates& world, int width,
                                           int height, image::PixelConvention convention) {
  const double cx = (width + 1) / 2.0, cy = (height + 1) / 2.0;
  const double upward = convention == image::PixelConvention::kFits ? 1 : -1;
  const auto scale = LocalScale(world, cx, cy);
  const auto centre = world.PixelToSky(cx, cy);
  const auto up = world.PixelToSky(cx, cy + upward), right = world.PixelToSky(cx + 1, cy);
  if (!scale || !centre || !up || !right) return std::nullopt;
  const Tangent u = Offset(*centre, *centre, *up), r = Offset(*centre, *centre, *right);
  FieldGeometry g;
  g.scale = *scale;
  g.rotation = std::atan2(u.east, u.north) * kDegreesPerRadian;
  // With north up and east left (as on the sky seen from below), +X points west.
  g.mirrored = u.north * r.east - u.east * r.north > 0;
  g.widthDeg = *scale * width / kArcsecondsPerDegree;
  g.heightDeg = *scale * height / kArcsecondsPerDegree;
  return g;
}

}  // namespace solving
