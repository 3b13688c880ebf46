#include "calculation/focal_length_uncertainty.h"

#include <cmath>
#include <limits>

FocalLengthUncertainty PropagateCentreErrors(double dx, double dy, CentreError first,
                                             CentreError second, double f) {
  const double length = std::hypot(dx, dy);
  if (length == 0) {
    return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  }
  const double c = dx / length, s = dy / length;
  // Each centre's error projected on the baseline's direction: sigma^2 = (ex c)^2 + (ey s)^2.
  auto along = [&](CentreError e) { return e.x * e.x * c * c + e.y * e.y * s * s; };
  const double relative = std::sqrt(along(first) + along(second)) / length;
  return {relative, std::fabs(f) * relative};
}
