#pragma once

// How far the focal length moves for given errors in the two stars' centres. F is proportional
// to the distance L between the centres, so its relative error is L's: the two centres' errors
// are independent, and only their parts along the baseline change L (to first order).

struct CentreError {
  double x;  // standard error along X, pixels
  double y;  // along Y
};

struct FocalLengthUncertainty {
  double relative;  // of F, a fraction
  double absolute;  // millimetres
};

// dx, dy: the baseline in pixels (x2 - x1, y2 - y1; signs do not matter); f: the focal length.
// For a baseline of length 0 the relative error is infinite.
FocalLengthUncertainty PropagateCentreErrors(double dx, double dy, CentreError first,
                                             CentreError second, double f);
