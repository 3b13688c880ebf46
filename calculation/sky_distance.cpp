/*
 * Derives focal length and image scale from an angular distance. ComputeResultDetails measures the
 * two stars' distance on the sphere once and uses it for both the focal length and sphereScale.
 * Positions come in degrees, while the trigonometry works in radians.
 */
#include "calculation/sky_distance.h"

#include "calculation/angle_units.h"
#include "calculation/arcseconds_per_radian.h"

#include <cmath>

double GreatCircleArcseconds(double ar1, double dec1, double ar2, double dec2) {
  // Around 0/360, 359.95 and 0.05 are 0.1 apart.
  const double arDifference = std::remainder(ar2 - ar1, 360.0);
  const double dl = arDifference * kRadiansPerDegree;
  const double p1 = dec1 * kRadiansPerDegree;
  const double p2 = dec2 * kRadiansPerDegree;
  const double across = std::cos(p2) * std::sin(dl);
  const double along = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  const double towards = std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl);
  // The hypotenuse of across and along is the sine of the separation and towards its cosine, so
  // atan2 stays precise near 0° and 180° alike.
  return std::atan2(std::hypot(across, along), towards) * kArcsecondsPerRadian;
}

double SphereFocalLength(double sphereArcseconds, double sensorMillimetres) {
  // For example, 2062.65 arcseconds over 10 mm are 206.265 per mm, which gives 1000 mm.
  return kRoundedArcsecondsPerRadian / (sphereArcseconds / sensorMillimetres);
}

double FocalLengthFromScale(double pixelSizeMm, double arcsecondsPerPixel) {
  return kArcsecondsPerRadian * pixelSizeMm / arcsecondsPerPixel;
}

ResultDetails ComputeResultDetails(const FocalLengthQuantities& q, double ar1, double dec1,
                                   double ar2, double dec2) {
  const double pixels = std::hypot(q.deltaX, q.deltaY);
  ResultDetails details;
  details.scale = q.s / pixels;
  details.sphereDistance = GreatCircleArcseconds(ar1, dec1, ar2, dec2);
  details.sphereFocalLength = SphereFocalLength(details.sphereDistance, q.l);
  details.sphereScale = details.sphereDistance / pixels;
  return details;
}
