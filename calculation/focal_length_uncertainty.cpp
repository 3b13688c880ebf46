/*
 * Projects each centre's pixel error onto the baseline, joins the two projections as a root sum of
 * squares and divides by the baseline's length to get the focal length's relative error.
 */
#include "calculation/focal_length_uncertainty.h"

#include <algorithm>
#include <cmath>
#include <limits>

double ErrorAlongBaseline(double dx, double dy, CentreError error) {
  const double length = std::hypot(dx, dy);
  if (length == 0) return std::max(error.x, error.y);
  const double c = dx / length, s = dy / length;
  return std::sqrt(error.x * error.x * c * c + error.y * error.y * s * s);
}

FocalLengthUncertainty PropagateCentreErrors(double dx, double dy, CentreError first,
                                             CentreError second, double f) {
  const double length = std::hypot(dx, dy);
  if (length == 0) {
    return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  }
  // Baseline (3, 4) with all errors 0.3: 0.3 * sqrt(2) / 5, about 0.085.
  const double relative =
      std::hypot(ErrorAlongBaseline(dx, dy, first), ErrorAlongBaseline(dx, dy, second)) / length;
  return {relative, std::fabs(f) * relative};
}
